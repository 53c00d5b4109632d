#pragma once

// The writer's pages: the temporary file they go to, data pages being filled
// with rows, and usage maps.
//
// Invariants of the temporary file (checked by assertState() in debug builds):
//  1. Pages are numbered in allocation order and the file only grows; every
//     allocated page is written exactly once before commit.
//  2. OUT is never opened for writing: the database is written to a new file
//     beside it (beside the file a symbolic link at OUT names), synced, and
//     renamed over it only by commit(), which holds OUT's exclusive lock and
//     has rolled back (or refused) a journal an interrupted update left.
//  3. The new file keeps the mode of the file it replaces; OUT must be a
//     regular file or nothing.
//  4. A writer that is destroyed without commit() removes its file, so a
//     failed build leaves no file, or the old OUT untouched. A build that
//     dies (a kill, a power cut) cannot: its file holds an flock until it is
//     in place, and the next build of OUT removes every unlocked one.
//  5. Every call that changes the disk goes through FileCalls, and each
//     one's failure is reported, the directory sync after the rename too.
// States: Open (pages being allocated and written) -> Committed, or
//         Open -> Abandoned (destructor without commit).

#include "jet/base/journal_files.h"
#include "jet/format/data_page.h"
#include "jet/format/usage_map.h"
#include "jet/format/writer_format.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace jet {

class PageFile {
  public:
    PageFile(const std::filesystem::path& out, const WriterFormat& wf,
             FileCalls& calls = FileCalls::system());
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // The next page number; throws Error when the file would outgrow the format.
    std::uint32_t allocate();
    std::uint32_t pageCount() const { return allocated_; }
    void write(std::uint32_t page, std::span<const std::uint8_t> bytes);
    // Syncs the file, renames it over OUT and syncs the directory.
    void commit();

  private:
    void assertState() const;
    [[noreturn]] void fail(const std::string& what) const;

    std::string name_;
    std::filesystem::path target_; // OUT with its symbolic links resolved
    std::filesystem::path temp_;
    FileCalls& calls_;
    const WriterFormat* wf_;
    int fd_ = -1;
    std::uint32_t allocated_ = 0;
    std::vector<bool> written_;
    bool committed_ = false;
};

// A data page (table rows, long values or usage maps) being filled: rows
// from the end of the page downward, their slots from the header upward.
class PageBuilder {
  public:
    // `owner` is the owning TDEF page; `lval` marks a long-value page instead.
    PageBuilder(const WriterFormat& wf, std::uint32_t number, std::uint32_t owner,
                bool lval = false);

    std::uint32_t number() const { return number_; }
    std::uint16_t rowCount() const { return rows_; }
    std::uint16_t freeSpace() const { return free_; }
    bool fits(std::size_t rowLength) const;
    // Returns the row number. The caller checks fits() first.
    std::uint8_t add(std::span<const std::uint8_t> row);
    const std::vector<std::uint8_t>& bytes() const { return page_; }

  private:
    const WriterFormat* wf_;
    std::uint32_t number_;
    std::vector<std::uint8_t> page_;
    std::uint16_t rows_ = 0;
    std::uint16_t free_ = 0;
    std::size_t lowest_; // start of the last row added
};

// A row pointer: row number in the low byte, page in the upper three.
inline std::uint32_t rowPointer(std::uint32_t page, std::uint8_t row) {
    return RowPointer{page, row}.raw();
}

// Usage maps, laid out by format::UsageMap. `bit(p)` says whether page p's
// bit is set: for a table map the page belongs to the table, for the global
// map the page is free.
using PageBit = format::PageBit;

// An inline (type 0) map row covering [start, start + capacity); `start` is a
// multiple of 8. `rowLength` 0 is the length Access gives a new map; an
// existing map keeps its own.
inline std::vector<std::uint8_t> inlineUsageMapRow(const WriterFormat& wf, std::uint32_t start,
                                                   const PageBit& bit, std::size_t rowLength = 0) {
    return format::UsageMap::inlineRow(rowLength != 0 ? rowLength : wf.usageMapRowLength, start,
                                       bit);
}

// A reference (type 1) map row: entry i names the 0x05 page that covers
// [i*N, (i+1)*N), or 0 for none.
inline std::vector<std::uint8_t> referenceUsageMapRow(const WriterFormat& wf,
                                                      std::span<const std::uint32_t> entryPages,
                                                      std::size_t rowLength = 0) {
    return format::UsageMap::referenceRow(rowLength != 0 ? rowLength : wf.usageMapRowLength,
                                          entryPages);
}

// One 0x05 bitmap page covering [first, first + N).
inline std::vector<std::uint8_t> usageBitmapPage(const WriterFormat& wf, std::uint32_t first,
                                                 const PageBit& bit) {
    return format::UsageMap::bitmapPage(wf.read->pageSize, first, bit);
}

} // namespace jet

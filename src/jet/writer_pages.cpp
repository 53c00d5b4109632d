/*
 * Builds a new database file page by page and puts it in place only when it is complete. PageFile
 * hands out page numbers, takes the bytes of each page once and in whatever order they come, and
 * writes them to a temporary file that commit renames to the target. If commit is not reached or
 * fails before the rename, the destructor removes that file and the target is left alone.
 * PageBuilder fills a data page with rows, and the usage-map functions turn a yes-or-no test on
 * page numbers into bitmaps.
 */
#include "writer_pages.h"

#include "error.h"
#include "writer_table.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace jet {

PageFile::PageFile(const std::filesystem::path& out, const WriterFormat& wf) : out_(out), wf_(&wf) {
    std::filesystem::path dir = out.parent_path();
    // A bare file name has no parent path. The temporary file has to sit in the target's own
    // directory, because a rename works only within one file system.
    if (dir.empty())
        dir = ".";
    std::string pattern = (dir / ("." + out.filename().string() + ".XXXXXX")).string();
    // mkstemp replaces the X characters in its argument, so it needs a writable, null-terminated
    // copy; the name it chose is read back into temp_.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd_ = ::mkstemp(buf.data());
    if (fd_ < 0)
        throw Error(out.string() +
                    ": cannot create a temporary file beside it: " + std::strerror(errno));
    temp_ = buf.data();
    ::fchmod(fd_, 0644);
}

PageFile::~PageFile() {
    if (fd_ >= 0)
        ::close(fd_);
    // After a commit the temporary name no longer exists, so there is nothing to remove.
    if (!committed_)
        ::unlink(temp_.c_str());
}

void PageFile::fail(const std::string& what) const {
    throw Error(out_.filename().string() + ": " + what);
}

std::uint32_t PageFile::allocate() {
    if (allocated_ >= wf_->maxPages)
        fail(std::string("the database would grow past ") +
             (wf_->read->pageSize == 2048 ? "1 GiB, the limit of a Jet3 file"
                                          : "2 GiB, the limit of a Jet4 file"));
    // written_ gains an entry with each page handed out, so write and commit can track pages by
    // number.
    written_.push_back(false);
    return allocated_++;
}

void PageFile::write(std::uint32_t page, std::span<const std::uint8_t> bytes) {
    assert(page < allocated_ && bytes.size() == wf_->read->pageSize && !written_[page]);
    // Both factors are widened before multiplying. Page 3 of a file with 4096-byte pages starts at
    // 12288.
    const auto offset = static_cast<off_t>(page) * static_cast<off_t>(bytes.size());
    std::size_t done = 0;
    // pwrite may store only part of the page, so the loop goes on from the first byte not yet
    // written.
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                   offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, as retrying without progress could loop forever.
        if (n <= 0)
            fail(std::string("writing page ") + std::to_string(page) +
                 " failed: " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    written_[page] = true;
}

void PageFile::assertState() const {
#ifndef NDEBUG
    assert(!committed_ && fd_ >= 0);
    assert(std::all_of(written_.begin(), written_.end(), [](bool w) { return w; }));
#endif
}

void PageFile::commit() {
    assertState();
    // Repeats the test from assertState because that one disappears in builds with NDEBUG. A page
    // never written would leave a hole or a short file.
    if (std::find(written_.begin(), written_.end(), false) != written_.end())
        fail("internal error: a page was allocated but never written");
    // The contents must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    if (::fsync(fd_) != 0)
        fail(std::string("syncing the new file failed: ") + std::strerror(errno));
    if (::close(fd_) != 0) {
        // Cleared before fail throws, so the destructor does not close the same descriptor again.
        fd_ = -1;
        fail(std::string("closing the new file failed: ") + std::strerror(errno));
    }
    fd_ = -1;
    std::error_code ec;
    std::filesystem::rename(temp_, out_, ec);
    if (ec)
        fail("cannot move the new file into place: " + ec.message());
    // Set only once the rename has worked; until then the destructor still has a temporary file to
    // delete.
    committed_ = true;
    // The rename itself must survive a crash.
    std::filesystem::path dir = out_.parent_path();
    if (dir.empty())
        dir = ".";
    // A directory that cannot be opened is not an error here, since the new file is already in
    // place.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

PageBuilder::PageBuilder(const WriterFormat& wf, std::uint32_t number, std::uint32_t owner,
                         bool lval)
    : wf_(&wf), number_(number), page_(wf.read->pageSize, 0), free_(wf.emptyPageFreeSpace),
      lowest_(wf.read->pageSize) {
    // Rows fill the page from its end downward while their slots grow upward from the header.
    // lowest_ marks where the last row begins, and free_ is what remains between the two.
    page_[0] = format::kPageData;
    page_[1] = 0x01;
    putU16(page_, format::kPageFreeSpaceOffset, free_);
    // A long-value page carries this mark where other data pages name their owner, so `owner` is
    // ignored for it.
    if (lval)
        std::copy(std::begin(kLvalMark), std::end(kLvalMark),
                  page_.begin() + format::kPageOwnerOffset);
    else
        putU32(page_, format::kPageOwnerOffset, owner);
}

bool PageBuilder::fits(std::size_t rowLength) const {
    // A row number is one byte in a row pointer.
    return rows_ < 255 && rowLength + 2 <= free_;
}

std::uint8_t PageBuilder::add(std::span<const std::uint8_t> row) {
    assert(fits(row.size()));
    // On an empty 4096-byte page a row of 100 bytes starts at 3996, and a following one of 50 at
    // 3946.
    lowest_ -= row.size();
    std::copy(row.begin(), row.end(), page_.begin() + static_cast<std::ptrdiff_t>(lowest_));
    putU16(page_, wf_->read->dataRowSlotsOffset + 2u * rows_, static_cast<std::uint16_t>(lowest_));
    // Taken before the count goes up, so the first row is number 0.
    const auto number = static_cast<std::uint8_t>(rows_);
    ++rows_;
    free_ = static_cast<std::uint16_t>(free_ - row.size() - 2);
    putU16(page_, format::kPageFreeSpaceOffset, free_);
    putU16(page_, wf_->read->dataRowCountOffset, rows_);
    return number;
}

std::vector<std::uint8_t> inlineUsageMapRow(const WriterFormat& wf, std::uint32_t start,
                                            const PageBit& bit) {
    std::vector<std::uint8_t> row(wf.usageMapRowLength, 0);
    row[0] = format::kUsageMapInline;
    putU32(row, format::kUsageMapInlineStartOffset, start);
    const std::uint32_t capacity = wf.inlineMapCapacity();
    for (std::uint32_t i = 0; i < capacity; ++i) {
        // The test gets the absolute page number, while the bitmap is relative to `start`. Page
        // start + 10 is bit 2 of the second bitmap byte.
        if (bit(start + i))
            row[format::kUsageMapInlineBitmapOffset + i / 8] |=
                static_cast<std::uint8_t>(1u << (i % 8));
    }
    return row;
}

std::vector<std::uint8_t> referenceUsageMapRow(const WriterFormat& wf,
                                               std::span<const std::uint32_t> entryPages) {
    std::vector<std::uint8_t> row(wf.usageMapRowLength, 0);
    row[0] = format::kUsageMapReference;
    assert(entryPages.size() <= wf.referenceMapEntries());
    // Entries beyond those given stay 0 from the initial fill.
    for (std::size_t i = 0; i < entryPages.size(); ++i)
        putU32(row, format::kUsageMapReferenceEntriesOffset + 4 * i, entryPages[i]);
    return row;
}

std::vector<std::uint8_t> usageBitmapPage(const WriterFormat& wf, std::uint32_t first,
                                          const PageBit& bit) {
    std::vector<std::uint8_t> page(wf.read->pageSize, 0);
    page[0] = format::kPageUsageBitmap;
    page[1] = 0x01;
    const std::uint32_t n = wf.pagesPerBitmapPage();
    // Laid out like the inline bitmap, but `first` is not stored in the page, so its range has to
    // follow from where the page is referenced.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (bit(first + i))
            page[format::kUsageBitmapPageDataOffset + i / 8] |=
                static_cast<std::uint8_t>(1u << (i % 8));
    }
    return page;
}

} // namespace jet

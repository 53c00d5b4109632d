#pragma once

// The slot table of a data page (table rows, long-value rows, usage-map
// rows), read through SlotTable and written only through the write*
// functions below:
//
//   [type 0x01][0x01][free space u16][owner u32 or "LVAL"]...[row count u16][slot u16]...
//
// A slot holds its row's offset in the low 13 bits and the row's flags in the
// top two. Rows are packed downward from the page end in slot order: row i
// runs from its offset to the offset of row i - 1, row 0 to the page end. The
// free-space count is the gap between the end of the slot table and the
// lowest row.

#include "jet/base/endian.h"
#include "jet/format/format.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace jet::format {

inline constexpr std::uint16_t kRowFlagsMask = kRowDeletedFlag | kRowOverflowFlag;
// A row pointer holds the row number in one byte.
inline constexpr std::size_t kMaxRowsPerPage = 256;
// The builder and the updater stop one short of that, as Access does.
inline constexpr std::uint16_t kMaxRowsWritten = 255;

struct Slot {
    std::uint16_t raw = 0;

    constexpr std::size_t offset() const { return raw & kRowOffsetMask; }
    constexpr std::uint16_t flags() const { return raw & kRowFlagsMask; }
    constexpr bool deleted() const { return (raw & kRowDeletedFlag) != 0; }
    constexpr bool overflow() const { return (raw & kRowOverflowFlag) != 0; }
};

// A view of a page's slot table. It trusts nothing: fits() says whether the
// table lies inside the page, placed() whether a row lies where the rows
// before it end; the other calls assume fits() and a row below rowCount().
class SlotTable {
  public:
    SlotTable(std::span<const std::uint8_t> page, const Format& fmt)
        : page_(page), slots_(fmt.dataRowSlotsOffset),
          count_(le::u16(page.data() + fmt.dataRowCountOffset)) {}

    std::uint16_t rowCount() const { return count_; }
    // The first byte after the table.
    std::size_t end() const { return slots_ + 2 * std::size_t{count_}; }
    bool fits() const { return end() <= page_.size(); }
    std::uint16_t freeSpace() const { return le::u16(page_.data() + kPageFreeSpaceOffset); }

    Slot slot(std::uint16_t row) const {
        return Slot{le::u16(page_.data() + slots_ + 2 * std::size_t{row})};
    }
    std::size_t rowStart(std::uint16_t row) const { return slot(row).offset(); }
    std::size_t rowEnd(std::uint16_t row) const {
        return row == 0 ? page_.size() : rowStart(static_cast<std::uint16_t>(row - 1));
    }
    // Whether the row starts after the table and ends inside the page, not
    // before it starts.
    bool placed(std::uint16_t row) const {
        const std::size_t start = rowStart(row);
        const std::size_t stop = rowEnd(row);
        return start >= end() && start <= stop && stop <= page_.size();
    }
    // The free-space count the rows leave when every one is placed.
    std::size_t gap() const {
        return (count_ == 0 ? page_.size() : rowStart(static_cast<std::uint16_t>(count_ - 1))) -
               end();
    }

  private:
    std::span<const std::uint8_t> page_;
    std::size_t slots_;
    std::uint16_t count_;
};

// The free-space count of a page with no rows yet.
inline std::uint16_t emptyPageFreeSpace(const Format& fmt) {
    return static_cast<std::uint16_t>(fmt.pageSize - fmt.dataRowSlotsOffset);
}

inline void writeRowCount(std::span<std::uint8_t> page, const Format& fmt, std::uint16_t count) {
    le::put16(page.data() + fmt.dataRowCountOffset, count);
}

inline void writeSlot(std::span<std::uint8_t> page, const Format& fmt, std::uint16_t row,
                      std::size_t offset, std::uint16_t flags) {
    le::put16(page.data() + fmt.dataRowSlotsOffset + 2 * std::size_t{row},
              static_cast<std::uint16_t>(offset | flags));
}

inline void writeFreeSpace(std::span<std::uint8_t> page, std::uint16_t free) {
    le::put16(page.data() + kPageFreeSpaceOffset, free);
}

// Lays out the header of a data page with no rows: `owner` is the owning
// table's definition page, or 0 with `longValues` for a long-value page.
void startDataPage(std::span<std::uint8_t> page, const Format& fmt, std::uint32_t owner,
                   bool longValues);

// Whether a data page holds long values rather than a table's rows.
bool isLongValuePage(std::span<const std::uint8_t> page);

// The table definition a data page names as its owner (a long-value page
// holds its mark there instead).
inline std::uint32_t pageOwner(std::span<const std::uint8_t> page) {
    return le::u32(page.data() + kPageOwnerOffset);
}

// Whether a page holds rows of the table whose definition starts at `tdef`,
// or long values. A map or a pointer may name any page; only these may take
// such rows.
bool holdsRowsOf(std::span<const std::uint8_t> page, std::uint32_t tdef);
bool holdsLongValues(std::span<const std::uint8_t> page);

} // namespace jet::format

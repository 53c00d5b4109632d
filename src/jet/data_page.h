#pragma once

// Rows on data pages (table rows, long-value rows, usage-map rows): the slot
// table after the page header, and each row's span, which runs from its start
// to the start of the row before it (row 0 ends at the page end).

#include "format.h"
#include "page_gate.h"

#include <cstdint>
#include <span>

namespace jet {

class DataPage {
  public:
    static constexpr std::uint16_t kMaxRowsPerPage = 256;

    DataPage(const PageView& page, const Format& fmt) : page_(page), fmt_(&fmt) {
        rowCount_ = page.u16(fmt.dataRowCountOffset, "the row count");
        // A row pointer holds the row number in one byte.
        if (rowCount_ > kMaxRowsPerPage)
            page.fail("claims " + std::to_string(rowCount_) + " rows, more than a page can hold");
        page.slice(fmt.dataRowSlotsOffset, std::size_t{rowCount_} * 2, "the row table");
    }

    const PageView& page() const { return page_; }
    std::uint16_t rowCount() const { return rowCount_; }

    std::uint16_t slot(std::uint16_t row) const {
        return le::u16(page_.bytes().data() + fmt_->dataRowSlotsOffset + 2 * std::size_t{row});
    }

    // The bytes of `row`; throws when the row does not exist or its span is
    // outside the page.
    std::span<const std::uint8_t> row(std::uint16_t row) const {
        if (row >= rowCount_)
            page_.fail("row " + std::to_string(row) + " does not exist (the page has " +
                       std::to_string(rowCount_) + " rows)");
        const std::size_t tableEnd = fmt_->dataRowSlotsOffset + std::size_t{rowCount_} * 2;
        const std::size_t start = slot(row) & format::kRowOffsetMask;
        const std::size_t end = row == 0 ? page_.size()
                                         : std::size_t{slot(static_cast<std::uint16_t>(row - 1))} &
                                               format::kRowOffsetMask;
        if (start > page_.size() || end > page_.size())
            page_.fail("row " + std::to_string(row) + " runs past the end of the page");
        if (start < tableEnd || start > end)
            page_.fail("row " + std::to_string(row) +
                       " overlaps the row table or the row before it");
        return page_.bytes().subspan(start, end - start);
    }

  private:
    PageView page_;
    const Format* fmt_;
    std::uint16_t rowCount_ = 0;
};

// A row pointer: row number in the low byte, page in the upper three.
struct RowPointer {
    std::uint32_t page = 0;
    std::uint16_t row = 0;
    static constexpr RowPointer from(std::uint32_t raw) {
        return {raw >> 8, static_cast<std::uint16_t>(raw & 0xFF)};
    }
    constexpr std::uint32_t raw() const { return (page << 8) | (row & 0xFFu); }
};

// The global page map: row 0 of page 1. A set bit marks a free page.
inline constexpr RowPointer kGlobalMapRow{1, 0};

} // namespace jet

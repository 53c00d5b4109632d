#pragma once

// Rows on data pages (table rows, long-value rows, usage-map rows), read
// through the slot table of format/slot_table.h; a row that lies outside its
// place is an error.

#include "jet/base/page_gate.h"
#include "jet/format/format.h"
#include "jet/format/slot_table.h"

#include <cstdint>
#include <span>

namespace jet {

class DataPage {
  public:
    static constexpr std::uint16_t kMaxRowsPerPage = format::kMaxRowsPerPage;

    DataPage(const PageView& page, const Format& fmt) : page_(page), slots_(page.bytes(), fmt) {
        if (slots_.rowCount() > kMaxRowsPerPage)
            page.fail("claims " + std::to_string(slots_.rowCount()) +
                      " rows, more than a page can hold");
        if (!slots_.fits())
            page.fail("the row table runs past the end of the page");
    }

    const PageView& page() const { return page_; }
    std::uint16_t rowCount() const { return slots_.rowCount(); }
    format::Slot slot(std::uint16_t row) const { return slots_.slot(row); }

    // The bytes of `row`; throws when the row does not exist or its span is
    // outside the page.
    std::span<const std::uint8_t> row(std::uint16_t row) const {
        if (row >= rowCount())
            page_.fail("row " + std::to_string(row) + " does not exist (the page has " +
                       std::to_string(rowCount()) + " rows)");
        const std::size_t start = slots_.rowStart(row);
        const std::size_t end = slots_.rowEnd(row);
        if (start > page_.size() || end > page_.size())
            page_.fail("row " + std::to_string(row) + " runs past the end of the page");
        if (start < slots_.end() || start > end)
            page_.fail("row " + std::to_string(row) +
                       " overlaps the row table or the row before it");
        return page_.bytes().subspan(start, end - start);
    }

  private:
    PageView page_;
    format::SlotTable slots_;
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

#pragma once

// The rows of a file that a pointer has reached, one bit a row. A long
// value's rows belong to the one cell that names them, and a moved row's data
// to the one header that points at it; a row reached twice is shared, and a
// save through either owner changes, or drops, what the other holds.
//
// Only the pages pointers lead to get bits, as many as the page has rows, so
// the whole file costs four bytes a page and a bit a reached row.

#include "jet/format/data_page.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jet {

class ReachedRows {
  public:
    explicit ReachedRows(std::uint32_t pages = 0) : firstBit_(pages, kNoBits) {}

    // Marks `at`, a row of a page of `rowsOnPage` rows (the same count at
    // every call for one page); false when it was marked before. A row
    // outside the file or past its page's rows is not marked and gives true:
    // what is wrong with such a pointer is reported where it is followed.
    bool mark(RowPointer at, std::size_t rowsOnPage);

  private:
    static constexpr std::uint32_t kNoBits = UINT32_MAX;

    std::vector<std::uint32_t> firstBit_; // by page: its row 0's bit in bits_
    std::vector<bool> bits_;
};

} // namespace jet

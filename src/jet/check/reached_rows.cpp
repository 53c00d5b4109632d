/*
 * Gives a page its run of bits when a row on it is first marked, then tells a first mark from a
 * repeat.
 */
#include "jet/check/reached_rows.h"

namespace jet {

bool ReachedRows::mark(RowPointer at, std::size_t rowsOnPage) {
    if (at.page >= firstBit_.size() || at.row >= rowsOnPage)
        return true;
    std::uint32_t& first = firstBit_[at.page];
    if (first == kNoBits) {
        first = static_cast<std::uint32_t>(bits_.size());
        // Runs follow first use: if page 7 with 3 rows came first, page 2's row 1 is bit 4.
        bits_.resize(bits_.size() + rowsOnPage, false);
    }
    const std::size_t bit = std::size_t{first} + at.row;
    if (bits_[bit])
        return false;
    bits_[bit] = true;
    return true;
}

} // namespace jet

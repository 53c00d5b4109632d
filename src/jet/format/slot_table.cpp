/*
 * Lays out an empty data page and tells table pages from long-value pages by the bytes at the
 * owner offset, which hold either a definition page number or the long-value mark.
 */
#include "jet/format/slot_table.h"

#include <algorithm>

namespace jet::format {

void startDataPage(std::span<std::uint8_t> page, const Format& fmt, std::uint32_t owner,
                   bool longValues) {
    // Clearing the page also sets its row count to zero, which is not written separately.
    std::fill(page.begin(), page.end(), std::uint8_t{0});
    page[0] = kPageData;
    page[1] = 0x01;
    writeFreeSpace(page, emptyPageFreeSpace(fmt));
    if (longValues)
        std::copy(std::begin(kLvalMark), std::end(kLvalMark), page.begin() + kPageOwnerOffset);
    else
        le::put32(page.data() + kPageOwnerOffset, owner);
}

bool isLongValuePage(std::span<const std::uint8_t> page) {
    return page.size() >= kPageOwnerOffset + sizeof kLvalMark &&
           std::equal(std::begin(kLvalMark), std::end(kLvalMark), page.begin() + kPageOwnerOffset);
}

bool holdsRowsOf(std::span<const std::uint8_t> page, std::uint32_t tdef) {
    // The mark is ruled out first, because its bytes would otherwise be compared as an owner
    // number.
    return page.size() >= kPageOwnerOffset + 4 && page[0] == kPageData && !isLongValuePage(page) &&
           pageOwner(page) == tdef;
}

bool holdsLongValues(std::span<const std::uint8_t> page) {
    return !page.empty() && page[0] == kPageData && isLongValuePage(page);
}

} // namespace jet::format

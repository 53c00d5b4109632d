#pragma once

// Usage maps, read through visitUsageMap and laid out by the builders in
// writer_pages.h. A map is one row on a data page:
//   inline (type 0): the first page (u32), then a bitmap, one bit a page;
//   reference (type 1): u32 numbers of 0x05 pages; entry i's bitmap, after
//   the page's 4-byte header, covers pages [i * N, (i + 1) * N).
// For the global map (page 1, row 0) a set bit marks a free page; for every
// other map it marks a page that belongs.

#include "jet/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace jet::format {

// What is wrong with a map row, in words that follow the map's name.
class UsageMapFault : public Error {
  public:
    using Error::Error;
};

// How many pages one 0x05 bitmap page covers.
std::uint32_t pagesPerBitmapPage(std::size_t pageSize);

// Hands `run` each stretch of bitmap the row speaks for: its first page and
// its bits. A reference map's entries name bitmap pages; `bitmapPage(entry,
// page)` returns that page's bytes, or an empty span to pass it over (a
// caller that reports a bad entry and goes on). Entries of 0 are no page.
// Throws UsageMapFault for a row too short or of unknown kind.
void visitUsageMap(
    std::span<const std::uint8_t> row, std::size_t pageSize,
    const std::function<std::span<const std::uint8_t>(std::size_t entry, std::uint32_t page)>&
        bitmapPage,
    const std::function<void(std::uint64_t firstPage, std::span<const std::uint8_t> bits)>& run);

// Calls `page` for every set bit of a stretch.
template <typename Visit>
void forEachSetBit(std::uint64_t firstPage, std::span<const std::uint8_t> bits, Visit&& page) {
    for (std::size_t byte = 0; byte < bits.size(); ++byte) {
        if (bits[byte] == 0)
            continue;
        for (unsigned bit = 0; bit < 8; ++bit)
            if ((bits[byte] >> bit & 1) != 0)
                page(firstPage + byte * 8 + bit);
    }
}

inline void setUsageBit(std::uint8_t* bits, std::uint64_t i, bool on) {
    const auto mask = static_cast<std::uint8_t>(1u << (i % 8));
    bits[i / 8] = on ? static_cast<std::uint8_t>(bits[i / 8] | mask)
                     : static_cast<std::uint8_t>(bits[i / 8] & ~mask);
}

} // namespace jet::format

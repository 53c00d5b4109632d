#pragma once

// Usage maps, read through visitUsageMap, changed a bit at a time through
// findUsageBit and setUsageBit, and laid out whole by the builders in
// writer_pages.h. A map is one row on a data page:
//   inline (type 0): the first page (u32), then a bitmap, one bit a page;
//   reference (type 1): u32 numbers of 0x05 pages; entry i's bitmap, after
//   the page's 4-byte header, covers pages [i * N, (i + 1) * N).
// For the global map (page 1, row 0) a set bit marks a free page; for every
// other map it marks a page that belongs.
//
// A writer trusts neither where a map lies nor what it names: a row that is
// not a map's, or a bitmap page that is not one, would have its bits flipped
// in place. mayHoldUsageMap and isUsageBitmapPage say which pages may be.

#include "jet/base/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace jet::format {

// What is wrong with a map row, in words that follow the map's name.
class UsageMapFault : public Error {
  public:
    using Error::Error;
};

// Whether page `number` may hold a map's row: a data page of neither long
// values nor the catalog's rows, and page 1 only for the global map, which
// is its row 0.
bool mayHoldUsageMap(std::span<const std::uint8_t> page, std::uint32_t number, bool globalMap);

// Whether a page is a 0x05 bitmap page, the only kind a reference map names.
bool isUsageBitmapPage(std::span<const std::uint8_t> page);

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

// The number of pages an inline map row of `rowLength` bytes covers, and
// the number of entries a reference map row of that length holds.
std::uint64_t inlineMapCapacity(std::size_t rowLength);
std::size_t referenceMapEntries(std::size_t rowLength);

// Where one page's bit lies, for a writer that changes it. In an inline map
// it is bit `bit` of the row's own bitmap; in a reference map it is bit `bit`
// of the bitmap on the page entry `entry` names (`bitmapPage`, 0 for none yet).
struct UsageBitPlace {
    bool inRow = true;
    std::size_t entry = 0;
    std::uint32_t bitmapPage = 0;
    std::uint64_t bit = 0;
};

// Finds `page`'s bit in a map row; nullopt when the map cannot reach it
// (outside an inline map's window, past a reference map's last entry).
// Throws UsageMapFault as visitUsageMap does.
std::optional<UsageBitPlace> findUsageBit(std::span<const std::uint8_t> row, std::size_t pageSize,
                                          std::uint64_t page);

// Reads, sets or clears a bit findUsageBit found: `bytes` is the map row
// for an inline map, the whole bitmap page for a reference map.
bool usageBit(std::span<const std::uint8_t> bytes, const UsageBitPlace& at);
void setUsageBit(std::span<std::uint8_t> bytes, const UsageBitPlace& at, bool on);

// Sets or clears bit `i` of a bitmap.
inline void setBitmapBit(std::uint8_t* bits, std::uint64_t i, bool on) {
    const auto mask = static_cast<std::uint8_t>(1u << (i % 8));
    bits[i / 8] = on ? static_cast<std::uint8_t>(bits[i / 8] | mask)
                     : static_cast<std::uint8_t>(bits[i / 8] & ~mask);
}

// Names the bitmap page of a reference map's entry.
void setUsageMapEntry(std::span<std::uint8_t> row, std::size_t entry, std::uint32_t bitmapPage);

} // namespace jet::format

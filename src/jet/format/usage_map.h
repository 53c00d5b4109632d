#pragma once

// Usage maps: which pages a table, the long values of one of its columns, or
// the file as a whole keeps. A map is one row on a data page:
//   inline (type 0): the first page (u32), then a bitmap, one bit a page;
//   reference (type 1): u32 numbers of 0x05 pages; entry i's bitmap, after
//   the page's 4-byte header, covers pages [i * N, (i + 1) * N).
// For the global map (page 1, row 0) a set bit marks a free page; for every
// other map it marks a page that belongs.
//
// UsageMap is the one place these rules live: it lays a new map out, reads
// one, and changes one bit at a time, moving an inline map's window or
// turning it into a reference map when a page falls outside. It works on
// bytes only; whoever holds the map reads and writes its pages.
//
// A writer trusts neither where a map lies nor what it names: a row that is
// not a map's, or a bitmap page that is not one, would have its bits flipped
// in place. mayHoldUsageMap and isUsageBitmapPage say which pages may be.

#include "jet/base/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace jet::format {

// What is wrong with a map row, in words that follow the map's name.
class UsageMapFault : public Error {
  public:
    using Error::Error;
};

// A page a map cannot be made to cover: one past a reference map's last
// entry. The holder names the map and the page.
class UsageMapOutOfReach : public UsageMapFault {
  public:
    explicit UsageMapOutOfReach(std::uint32_t p)
        : UsageMapFault("cannot reach page " + std::to_string(p)), page(p) {}
    std::uint32_t page;
};

// Whether page `number` may hold a map's row: a data page of neither long
// values nor the catalog's rows, and page 1 only for the global map, which
// is its row 0.
bool mayHoldUsageMap(std::span<const std::uint8_t> page, std::uint32_t number, bool globalMap);

// Whether a page is a 0x05 bitmap page, the only kind a reference map names.
bool isUsageBitmapPage(std::span<const std::uint8_t> page);

// How many pages one 0x05 bitmap page covers.
std::uint32_t pagesPerBitmapPage(std::size_t pageSize);

// The number of pages an inline map row of `rowLength` bytes covers, and
// the number of entries a reference map row of that length holds.
std::uint64_t inlineMapCapacity(std::size_t rowLength);
std::size_t referenceMapEntries(std::size_t rowLength);

// Whether page p's bit is to be set in a map being laid out.
using PageBit = std::function<bool(std::uint32_t)>;

// The bytes of the bitmap page a reference map's entry `entry` names, or an
// empty span to pass it over (a caller that reports a bad entry and goes on).
using BitmapSource =
    std::function<std::span<const std::uint8_t>(std::size_t entry, std::uint32_t page)>;

// One stretch of bitmap: the page its first bit stands for, and its bits.
using BitmapRun = std::function<void(std::uint64_t firstPage, std::span<const std::uint8_t> bits)>;

// The bitmap pages of a map being changed, as its holder keeps them. Each
// may refuse a page (by throwing) that is not what the map says it is.
class BitmapPages {
  public:
    virtual ~BitmapPages() = default;
    virtual std::span<const std::uint8_t> read(std::uint32_t number) = 0;
    virtual std::span<std::uint8_t> edit(std::uint32_t number) = 0;
    // Stores a new bitmap page and returns its number.
    virtual std::uint32_t add(std::vector<std::uint8_t> page) = 0;
};

class UsageMap {
  public:
    // A new inline map row covering [start, start + capacity); `start` is a
    // multiple of 8.
    static std::vector<std::uint8_t> inlineRow(std::size_t rowLength, std::uint32_t start,
                                               const PageBit& bit);
    // A new reference map row: entry i names the 0x05 page that covers
    // [i * N, (i + 1) * N), or 0 for none.
    static std::vector<std::uint8_t> referenceRow(std::size_t rowLength,
                                                  std::span<const std::uint32_t> entryPages);
    // A new 0x05 bitmap page covering [first, first + N).
    static std::vector<std::uint8_t> bitmapPage(std::size_t pageSize, std::uint32_t first,
                                                const PageBit& bit);

    // A map row as stored; throws UsageMapFault for a row too short to say
    // its kind, or of a kind there is none of.
    UsageMap(std::span<const std::uint8_t> row, std::size_t pageSize);

    // The row, with every change made so far.
    std::span<const std::uint8_t> row() const { return row_; }

    // Hands `run` each stretch of bitmap the map speaks for. Entries of 0
    // are no page.
    void visit(const BitmapSource& bitmapPage, const BitmapRun& run) const;

    // Every page the map lists, in the order of its bits.
    template <typename Visit> void forEachPage(const BitmapSource& bitmapPage, Visit&& page) const;

    // Every page the map lists.
    std::set<std::uint32_t> pages(BitmapPages& bitmaps) const;

    // Whether the map lists `page`, from its one bit.
    bool has(std::uint32_t page, BitmapPages& bitmaps) const;

    // What set() changed: nothing, since the map does not reach the page and
    // may not grow; the row (its bit, a new entry, or a new layout); or only
    // a bitmap page.
    enum class Change { None, Row, BitmapPage };

    // Sets or clears the bit of `page`. With `mayGrow` a page outside the
    // map is taken in: an inline map moves its window or, when its pages
    // span more than one window, becomes a reference map; a reference map
    // gets a new bitmap page for an entry of 0. Throws UsageMapOutOfReach
    // for a page past a reference map's last entry.
    Change set(std::uint32_t page, bool on, bool mayGrow, BitmapPages& bitmaps);

  private:
    // Where one page's bit lies: bit `bit` of the row's own bitmap, or of
    // the bitmap on the page entry `entry` names (`bitmapPage`, 0 for none).
    struct BitPlace {
        bool inRow = true;
        std::size_t entry = 0;
        std::uint32_t bitmapPage = 0;
        std::uint64_t bit = 0;
    };

    // nullopt when the map does not reach `page` as it is laid out now.
    std::optional<BitPlace> find(std::uint64_t page) const;
    Change setInBitmapPage(BitPlace at, bool on, bool mayGrow, BitmapPages& bitmaps);
    void relayout(std::uint32_t page, bool on, BitmapPages& bitmaps);
    void setEntry(std::size_t entry, std::uint32_t bitmapPage);

    std::vector<std::uint8_t> row_;
    std::size_t pageSize_;
};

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

template <typename Visit>
void UsageMap::forEachPage(const BitmapSource& bitmapPage, Visit&& page) const {
    visit(bitmapPage, [&](std::uint64_t first, std::span<const std::uint8_t> bits) {
        forEachSetBit(first, bits, page);
    });
}

// Sets or clears bit `i` of a bitmap.
inline void setBitmapBit(std::uint8_t* bits, std::uint64_t i, bool on) {
    const auto mask = static_cast<std::uint8_t>(1u << (i % 8));
    bits[i / 8] = on ? static_cast<std::uint8_t>(bits[i / 8] | mask)
                     : static_cast<std::uint8_t>(bits[i / 8] & ~mask);
}

} // namespace jet::format

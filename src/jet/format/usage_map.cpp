/*
 * Lays out, reads and changes usage maps, the page bitmaps kept either inside a row or on separate
 * bitmap pages that the row names. Whole-map reads go through visit, which turns either form into
 * stretches of bits with a first page; single-page work goes through find, which turns a page
 * number into the place of its bit. set changes that bit and, when allowed to grow, moves or
 * converts the row held in row_. Bitmap pages are reached through the caller's BitmapPages or
 * BitmapSource, and the returned Change tells the caller what was altered.
 */
#include "jet/format/usage_map.h"

#include "jet/base/endian.h"
#include "jet/format/data_page.h"
#include "jet/format/format.h"
#include "jet/format/slot_table.h"

#include <cassert>
#include <string>

namespace jet::format {

bool mayHoldUsageMap(std::span<const std::uint8_t> page, std::uint32_t number, bool globalMap) {
    if (page.size() < kPageOwnerOffset + 4 || page[0] != kPageData || isLongValuePage(page))
        return false;
    if (globalMap)
        return number == kGlobalMapRow.page;
    // A page owned by the catalog holds the catalog's own rows, where a flipped bit would damage
    // them.
    return number != kGlobalMapRow.page && pageOwner(page) != kCatalogPage;
}

bool isUsageBitmapPage(std::span<const std::uint8_t> page) {
    return page.size() > kUsageBitmapPageDataOffset && page[0] == kPageUsageBitmap;
}

std::uint32_t pagesPerBitmapPage(std::size_t pageSize) {
    // With the 4-byte header, a 4096-byte page covers (4096 - 4) * 8 = 32736 pages and a 2048-byte
    // one 16352.
    return static_cast<std::uint32_t>((pageSize - kUsageBitmapPageDataOffset) * 8);
}

// A row shorter than its head covers 0 pages instead of letting the unsigned subtraction wrap to a
// huge count.
std::uint64_t inlineMapCapacity(std::size_t rowLength) {
    return rowLength < kUsageMapInlineBitmapOffset
               ? 0
               : std::uint64_t{rowLength - kUsageMapInlineBitmapOffset} * 8;
}

std::size_t referenceMapEntries(std::size_t rowLength) {
    return rowLength < kUsageMapReferenceEntriesOffset
               ? 0
               : (rowLength - kUsageMapReferenceEntriesOffset) / 4;
}

namespace {

std::uint32_t referenceEntry(std::span<const std::uint8_t> row, std::size_t e) {
    return le::u32(row.data() + kUsageMapReferenceEntriesOffset + 4 * e);
}

// Checks that the row says which kind of map it is.
void checkKind(std::span<const std::uint8_t> row) {
    if (row.empty())
        throw UsageMapFault("is empty");
    if (row[0] == kUsageMapInline) {
        if (row.size() < kUsageMapInlineBitmapOffset)
            throw UsageMapFault("is too short for an inline map");
        return;
    }
    if (row[0] != kUsageMapReference)
        throw UsageMapFault("is a map of unknown kind " + std::to_string(row[0]));
}

// Sets the bits of the pages `bit` picks among [first, first + count).
void fillBitmap(std::uint8_t* bits, std::uint32_t first, std::uint64_t count, const PageBit& bit) {
    // Bits are only set here, not cleared, so the buffer must arrive zeroed.
    for (std::uint32_t i = 0; i < count; ++i)
        if (bit(first + i))
            setBitmapBit(bits, i, true);
}

// Where the bitmap that holds the bit starts in `bytes`: the map row for an
// inline map, the whole bitmap page for a reference map.
std::size_t bitmapStart(std::span<const std::uint8_t> bytes, bool inRow, std::uint64_t bit) {
    const std::size_t bitmap = inRow ? kUsageMapInlineBitmapOffset : kUsageBitmapPageDataOffset;
    // find has already kept a row's bit inside the row, so this guards against a bitmap page that
    // came back shorter than pageSize_ implies.
    if (bitmap + bit / 8 >= bytes.size())
        throw UsageMapFault("cannot hold the bit of a page it covers");
    return bitmap;
}

bool bitAt(std::span<const std::uint8_t> bytes, bool inRow, std::uint64_t bit) {
    // Bits run from the lowest up: bit 10 is in byte 1 under mask 0x04.
    return (bytes[bitmapStart(bytes, inRow, bit) + bit / 8] >> (bit % 8) & 1) != 0;
}

void setBitAt(std::span<std::uint8_t> bytes, bool inRow, std::uint64_t bit, bool on) {
    setBitmapBit(bytes.data() + bitmapStart(bytes, inRow, bit), bit, on);
}

} // namespace

std::vector<std::uint8_t> UsageMap::inlineRow(std::size_t rowLength, std::uint32_t start,
                                              const PageBit& bit) {
    std::vector<std::uint8_t> row(rowLength, 0);
    row[0] = kUsageMapInline;
    le::put32(row.data() + kUsageMapInlineStartOffset, start);
    fillBitmap(row.data() + kUsageMapInlineBitmapOffset, start, inlineMapCapacity(row.size()), bit);
    return row;
}

std::vector<std::uint8_t> UsageMap::referenceRow(std::size_t rowLength,
                                                 std::span<const std::uint32_t> entryPages) {
    std::vector<std::uint8_t> row(rowLength, 0);
    row[0] = kUsageMapReference;
    assert(entryPages.size() <= referenceMapEntries(row.size()));
    for (std::size_t i = 0; i < entryPages.size(); ++i)
        le::put32(row.data() + kUsageMapReferenceEntriesOffset + 4 * i, entryPages[i]);
    return row;
}

std::vector<std::uint8_t> UsageMap::bitmapPage(std::size_t pageSize, std::uint32_t first,
                                               const PageBit& bit) {
    std::vector<std::uint8_t> page(pageSize, 0);
    page[0] = kPageUsageBitmap;
    page[1] = 0x01;
    fillBitmap(page.data() + kUsageBitmapPageDataOffset, first, pagesPerBitmapPage(pageSize), bit);
    return page;
}

UsageMap::UsageMap(std::span<const std::uint8_t> row, std::size_t pageSize)
    : row_(row.begin(), row.end()), pageSize_(pageSize) {
    // Later calls read row_[0], and the window start of an inline row, without a check, so a bad
    // row must be refused here.
    checkKind(row);
}

void UsageMap::visit(const BitmapSource& bitmapPage, const BitmapRun& run) const {
    const std::span<const std::uint8_t> row = row_;
    if (row[0] == kUsageMapInline) {
        run(le::u32(row.data() + kUsageMapInlineStartOffset),
            row.subspan(kUsageMapInlineBitmapOffset));
        return;
    }
    const std::uint32_t per = pagesPerBitmapPage(pageSize_);
    for (std::size_t e = 0; e < referenceMapEntries(row.size()); ++e) {
        const std::uint32_t page = referenceEntry(row, e);
        if (page == 0)
            continue;
        const std::span<const std::uint8_t> bitmap = bitmapPage(e, page);
        if (bitmap.size() <= kUsageBitmapPageDataOffset)
            continue;
        // Entry 2 of a map with 32736 pages an entry starts at page 65472; the product is taken in
        // 64 bits so that a high entry cannot wrap.
        run(std::uint64_t{e} * per, bitmap.subspan(kUsageBitmapPageDataOffset));
    }
}

std::set<std::uint32_t> UsageMap::pages(BitmapPages& bitmaps) const {
    std::set<std::uint32_t> out;
    forEachPage([&](std::size_t, std::uint32_t n) { return bitmaps.read(n); },
                [&](std::uint64_t p) { out.insert(static_cast<std::uint32_t>(p)); });
    return out;
}

bool UsageMap::has(std::uint32_t page, BitmapPages& bitmaps) const {
    const std::optional<BitPlace> at = find(page);
    if (!at || (!at->inRow && at->bitmapPage == 0))
        return false;
    return bitAt(at->inRow ? std::span<const std::uint8_t>(row_) : bitmaps.read(at->bitmapPage),
                 at->inRow, at->bit);
}

UsageMap::Change UsageMap::set(std::uint32_t page, bool on, bool mayGrow, BitmapPages& bitmaps) {
    const std::optional<BitPlace> at = find(page);
    if (!at) {
        if (!mayGrow)
            return Change::None;
        if (row_[0] != kUsageMapInline)
            throw UsageMapOutOfReach(page);
        relayout(page, on, bitmaps);
        return Change::Row;
    }
    if (at->inRow) {
        setBitAt(row_, true, at->bit, on);
        return Change::Row;
    }
    return setInBitmapPage(*at, on, mayGrow, bitmaps);
}

std::optional<UsageMap::BitPlace> UsageMap::find(std::uint64_t page) const {
    if (row_[0] == kUsageMapInline) {
        const std::uint32_t first = le::u32(row_.data() + kUsageMapInlineStartOffset);
        // The order matters: page - first is unsigned and would wrap for a page before the window.
        // With first 800 and 512 pages covered, page 810 gives bit 10 and page 1312 is out of
        // reach.
        if (page < first || page - first >= inlineMapCapacity(row_.size()))
            return std::nullopt;
        return BitPlace{true, 0, 0, page - first};
    }
    const std::uint32_t per = pagesPerBitmapPage(pageSize_);
    // At 32736 pages an entry, page 70000 falls in entry 2, at bit 70000 - 65472 = 4528.
    const std::size_t e = page / per;
    if (e >= referenceMapEntries(row_.size()))
        return std::nullopt;
    return BitPlace{false, e, referenceEntry(row_, e), page - std::uint64_t{e} * per};
}

// An entry of 0 gets its bitmap page first: a new, empty one.
UsageMap::Change UsageMap::setInBitmapPage(BitPlace at, bool on, bool mayGrow,
                                           BitmapPages& bitmaps) {
    Change change = Change::BitmapPage;
    if (at.bitmapPage == 0) {
        if (!mayGrow)
            return Change::None;
        const auto first = static_cast<std::uint32_t>(at.entry * pagesPerBitmapPage(pageSize_));
        // The number goes into the local copy, for the edit below, and into the row; the result
        // becomes Change::Row because the row now has to be stored too.
        at.bitmapPage =
            bitmaps.add(bitmapPage(pageSize_, first, [](std::uint32_t) { return false; }));
        setEntry(at.entry, at.bitmapPage);
        change = Change::Row;
    }
    setBitAt(bitmaps.edit(at.bitmapPage), false, at.bit, on);
    return change;
}

// An inline map whose window no longer covers its pages: a new window where
// one covers them all, else the reference form with bitmap pages. The row
// keeps its length.
void UsageMap::relayout(std::uint32_t page, bool on, BitmapPages& bitmaps) {
    // The pages are collected before row_ is replaced, because the old window is the only record
    // of them.
    std::set<std::uint32_t> all = pages(bitmaps);
    if (on)
        all.insert(page);
    else
        all.erase(page);
    const std::uint64_t capacity = inlineMapCapacity(row_.size());
    // Rounding down to a multiple of 8 can cost up to 7 pages of reach. With a capacity of 512,
    // pages 807 and 1315 are only 508 apart, but the window starts at 800, 1315 - 800 = 515 does
    // not fit, and the map becomes a reference map.
    const std::uint32_t first = all.empty() ? 0 : (*all.begin() & ~7u);
    if (all.empty() || *all.rbegin() - first < capacity) {
        row_ = inlineRow(row_.size(), first, [&all](std::uint32_t p) { return all.count(p) != 0; });
        return;
    }
    row_ = referenceRow(row_.size(), {});
    // row_ is now a reference row, so these calls cannot come back to relayout; a page within
    // reach goes to setInBitmapPage, which adds a bitmap page the first time an entry is needed.
    for (const std::uint32_t p : all)
        set(p, true, true, bitmaps);
}

void UsageMap::setEntry(std::size_t entry, std::uint32_t bitmapPage) {
    le::put32(row_.data() + kUsageMapReferenceEntriesOffset + 4 * entry, bitmapPage);
}

} // namespace jet::format

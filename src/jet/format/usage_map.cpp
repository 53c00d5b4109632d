#include "jet/format/usage_map.h"

#include "jet/base/endian.h"
#include "jet/format/data_page.h"
#include "jet/format/format.h"
#include "jet/format/slot_table.h"

#include <string>

namespace jet::format {

bool mayHoldUsageMap(std::span<const std::uint8_t> page, std::uint32_t number, bool globalMap) {
    if (page.size() < kPageOwnerOffset + 4 || page[0] != kPageData || isLongValuePage(page))
        return false;
    if (globalMap)
        return number == kGlobalMapRow.page;
    return number != kGlobalMapRow.page && pageOwner(page) != kCatalogPage;
}

bool isUsageBitmapPage(std::span<const std::uint8_t> page) {
    return page.size() > kUsageBitmapPageDataOffset && page[0] == kPageUsageBitmap;
}

std::uint32_t pagesPerBitmapPage(std::size_t pageSize) {
    return static_cast<std::uint32_t>((pageSize - kUsageBitmapPageDataOffset) * 8);
}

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

// The map's kind, or UsageMapFault for a row too short to say.
std::uint8_t mapKind(std::span<const std::uint8_t> row) {
    if (row.empty())
        throw UsageMapFault("is empty");
    if (row[0] == kUsageMapInline) {
        if (row.size() < kUsageMapInlineBitmapOffset)
            throw UsageMapFault("is too short for an inline map");
        return row[0];
    }
    if (row[0] != kUsageMapReference)
        throw UsageMapFault("is a map of unknown kind " + std::to_string(row[0]));
    return row[0];
}

} // namespace

void visitUsageMap(
    std::span<const std::uint8_t> row, std::size_t pageSize,
    const std::function<std::span<const std::uint8_t>(std::size_t entry, std::uint32_t page)>&
        bitmapPage,
    const std::function<void(std::uint64_t firstPage, std::span<const std::uint8_t> bits)>& run) {
    if (mapKind(row) == kUsageMapInline) {
        run(le::u32(row.data() + kUsageMapInlineStartOffset),
            row.subspan(kUsageMapInlineBitmapOffset));
        return;
    }
    const std::uint32_t per = pagesPerBitmapPage(pageSize);
    for (std::size_t e = 0; e < referenceMapEntries(row.size()); ++e) {
        const std::uint32_t page = referenceEntry(row, e);
        if (page == 0)
            continue;
        const std::span<const std::uint8_t> bitmap = bitmapPage(e, page);
        if (bitmap.size() <= kUsageBitmapPageDataOffset)
            continue;
        run(std::uint64_t{e} * per, bitmap.subspan(kUsageBitmapPageDataOffset));
    }
}

std::optional<UsageBitPlace> findUsageBit(std::span<const std::uint8_t> row, std::size_t pageSize,
                                          std::uint64_t page) {
    if (mapKind(row) == kUsageMapInline) {
        const std::uint32_t first = le::u32(row.data() + kUsageMapInlineStartOffset);
        if (page < first || page - first >= inlineMapCapacity(row.size()))
            return std::nullopt;
        return UsageBitPlace{true, 0, 0, page - first};
    }
    const std::uint32_t per = pagesPerBitmapPage(pageSize);
    const std::size_t e = page / per;
    if (e >= referenceMapEntries(row.size()))
        return std::nullopt;
    return UsageBitPlace{false, e, referenceEntry(row, e), page - std::uint64_t{e} * per};
}

namespace {

// Where the bitmap that holds the bit starts in `bytes`.
std::size_t bitmapStart(std::span<const std::uint8_t> bytes, const UsageBitPlace& at) {
    const std::size_t bitmap = at.inRow ? kUsageMapInlineBitmapOffset : kUsageBitmapPageDataOffset;
    if (bitmap + at.bit / 8 >= bytes.size())
        throw UsageMapFault("cannot hold the bit of a page it covers");
    return bitmap;
}

} // namespace

bool usageBit(std::span<const std::uint8_t> bytes, const UsageBitPlace& at) {
    return (bytes[bitmapStart(bytes, at) + at.bit / 8] >> (at.bit % 8) & 1) != 0;
}

void setUsageBit(std::span<std::uint8_t> bytes, const UsageBitPlace& at, bool on) {
    setBitmapBit(bytes.data() + bitmapStart(bytes, at), at.bit, on);
}

void setUsageMapEntry(std::span<std::uint8_t> row, std::size_t entry, std::uint32_t bitmapPage) {
    le::put32(row.data() + kUsageMapReferenceEntriesOffset + 4 * entry, bitmapPage);
}

} // namespace jet::format

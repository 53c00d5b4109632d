#include "usage_map.h"

#include "jet/endian.h"
#include "jet/format.h"

#include <string>

namespace jet::format {

std::uint32_t pagesPerBitmapPage(std::size_t pageSize) {
    return static_cast<std::uint32_t>((pageSize - kUsageBitmapPageDataOffset) * 8);
}

void visitUsageMap(
    std::span<const std::uint8_t> row, std::size_t pageSize,
    const std::function<std::span<const std::uint8_t>(std::size_t entry, std::uint32_t page)>&
        bitmapPage,
    const std::function<void(std::uint64_t firstPage, std::span<const std::uint8_t> bits)>& run) {
    if (row.empty())
        throw UsageMapFault("is empty");
    if (row[0] == kUsageMapInline) {
        if (row.size() < kUsageMapInlineBitmapOffset)
            throw UsageMapFault("is too short for an inline map");
        run(le::u32(row.data() + kUsageMapInlineStartOffset),
            row.subspan(kUsageMapInlineBitmapOffset));
        return;
    }
    if (row[0] != kUsageMapReference)
        throw UsageMapFault("is a map of unknown kind " + std::to_string(row[0]));
    const std::uint32_t per = pagesPerBitmapPage(pageSize);
    const std::size_t entries = (row.size() - kUsageMapReferenceEntriesOffset) / 4;
    for (std::size_t e = 0; e < entries; ++e) {
        const std::uint32_t page = le::u32(row.data() + kUsageMapReferenceEntriesOffset + 4 * e);
        if (page == 0)
            continue;
        const std::span<const std::uint8_t> bitmap = bitmapPage(e, page);
        if (bitmap.size() <= kUsageBitmapPageDataOffset)
            continue;
        run(std::uint64_t{e} * per, bitmap.subspan(kUsageBitmapPageDataOffset));
    }
}

} // namespace jet::format

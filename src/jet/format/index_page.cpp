/*
 * Collects the page numbers an index page refers to. The format's page size picks the layout, the
 * three links are read at fixed offsets for nodes and leaves alike, and for a node the entry
 * bitmask becomes a rising list of bounds, each neighbouring pair enclosing one entry.
 */
#include "jet/format/index_page.h"

#include "jet/base/endian.h"

#include <string>

namespace jet::format {

namespace {

constexpr std::size_t kChildPointerSize = 4;

// Index pages keep page numbers big-endian, so that entries sort as bytes.
std::uint32_t bigEndianU32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Where each entry starts, the end of the last one included.
std::vector<std::size_t> entryBounds(std::span<const std::uint8_t> page, const IndexPageLayout& l) {
    // The first entry has no bit, so its start is put in by hand; with no bit set there is one
    // bound and no entry.
    std::vector<std::size_t> bounds = {l.firstEntry};
    for (std::size_t byte = l.entryMask; byte < l.firstEntry; ++byte) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((page[byte] >> bit & 1) == 0)
                continue;
            // Bits count from the lowest: in Jet4, bit 3 of byte 0x1C gives 480 + 8 + 3 = 491.
            const std::size_t at = l.firstEntry + (byte - l.entryMask) * 8 + bit;
            // Jet4's bitmask can name places up to 4103. The page size itself is allowed, as the
            // last entry may end there.
            if (at > page.size())
                throw IndexPageFault("marks an entry past the end of the page");
            bounds.push_back(at);
        }
    }
    return bounds;
}

} // namespace

const IndexPageLayout& indexPageLayout(const Format& fmt) {
    return fmt.pageSize == kJet3Format.pageSize ? kJet3IndexPage : kJet4IndexPage;
}

IndexPageLinks readIndexPageLinks(std::span<const std::uint8_t> page, const Format& fmt) {
    const IndexPageLayout& l = indexPageLayout(fmt);
    // This also covers the fixed link reads and the bitmask bytes that entryBounds reads
    // unchecked.
    if (page.size() < l.firstEntry)
        throw IndexPageFault("is shorter than an index page header");
    IndexPageLinks links;
    links.previous = le::u32(page.data() + l.previous);
    links.next = le::u32(page.data() + l.next);
    links.tail = le::u32(page.data() + l.tail);
    if (page[0] != kPageIndexNode)
        return links;
    const std::vector<std::size_t> bounds = entryBounds(page, l);
    for (std::size_t i = 1; i < bounds.size(); ++i) {
        if (bounds[i] - bounds[i - 1] < kChildPointerSize)
            throw IndexPageFault("has an entry of " + std::to_string(bounds[i] - bounds[i - 1]) +
                                 " bytes at " + std::to_string(bounds[i - 1]) +
                                 ", too short to name the page below it");
        links.children.push_back(bigEndianU32(page.data() + bounds[i] - kChildPointerSize));
    }
    return links;
}

} // namespace jet::format

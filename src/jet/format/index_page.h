#pragma once

// Index pages (0x03 nodes, 0x04 leaves), read only for the pages they link
// to. After the common header and the owning table's definition page come
// the previous and next pages of the same level and the tail leaf, then a
// bitmask whose set bits mark where each entry after the first starts; the
// first entry starts at a fixed offset, and the last set bit marks where the
// entries end. Every entry of a node ends with the big-endian number of the
// page below it.

#include "jet/base/error.h"
#include "jet/format/format.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace jet::format {

// What is wrong with an index page, in words that follow the page's name.
class IndexPageFault : public Error {
  public:
    using Error::Error;
};

// Where an index page keeps its links and entries; Jet4 has four more header
// bytes after the owner than Jet3.
struct IndexPageLayout {
    std::size_t previous;   // u32
    std::size_t next;       // u32
    std::size_t tail;       // u32
    std::size_t entryMask;  // first byte of the entry-start bitmask
    std::size_t firstEntry; // where the first entry starts and the bitmask ends
};

inline constexpr IndexPageLayout kJet3IndexPage{8, 12, 16, 0x16, 0xF8};
inline constexpr IndexPageLayout kJet4IndexPage{12, 16, 20, 0x1B, 0x1E0};

const IndexPageLayout& indexPageLayout(const Format& fmt);

struct IndexPageLinks {
    std::uint32_t previous = 0; // 0: none
    std::uint32_t next = 0;
    std::uint32_t tail = 0;
    std::vector<std::uint32_t> children; // a node's pages below, in entry order
};

// The pages an index page links to. Throws IndexPageFault for a node entry
// too short to end in a page number.
IndexPageLinks readIndexPageLinks(std::span<const std::uint8_t> page, const Format& fmt);

} // namespace jet::format

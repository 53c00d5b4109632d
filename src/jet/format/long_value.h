#pragma once

// Long values (memo, OLE), read and written through these helpers only. A row
// holds a 12-byte definition: the length (24 bits), the kind, and a row
// pointer. Inline values follow the definition in the row; a single value is
// one long-value row of exactly its length; a chain is rows that each start
// with the pointer to the next link (0 ends it) and whose chunks add up to
// the length.

#include "jet/format/data_page.h"
#include "jet/format/format.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace jet::format {

struct LongValueRef {
    std::uint32_t length = 0;
    std::uint8_t kind = kLongValueInline;
    RowPointer at; // the single row or the chain's first link
};

// The definition at the start of a cell; nullopt when the cell is shorter.
std::optional<LongValueRef> readLongValueRef(std::span<const std::uint8_t> cell);

// A definition of `length` bytes of `kind` at `at`, replacing what `out` held.
void writeLongValueRef(const LongValueRef& ref, std::vector<std::uint8_t>& out);

// One link of a chain: the next link (raw 0 at the end) and its chunk;
// nullopt for a row too short to hold the pointer.
struct ChainLink {
    std::uint32_t next = 0;
    std::span<const std::uint8_t> chunk;
};
std::optional<ChainLink> readChainLink(std::span<const std::uint8_t> row);
void writeChainLink(std::uint32_t next, std::span<const std::uint8_t> chunk,
                    std::vector<std::uint8_t>& out);

// The bytes of a value each full link carries, for links of `maxRow` bytes.
inline std::size_t chainChunkSize(std::size_t maxRow) {
    return maxRow - kRowPointerSize;
}

} // namespace jet::format

/*
 * Converts long-value definitions and chain links between row bytes and structs. Readers test the
 * size before touching a field, and writers replace the whole output buffer. A link's chunk is a
 * view into the row, so the row's bytes must outlive it.
 */
#include "jet/format/long_value.h"

#include "jet/base/endian.h"

namespace jet::format {

std::optional<LongValueRef> readLongValueRef(std::span<const std::uint8_t> cell) {
    if (cell.size() < kLongValueDefSize)
        return std::nullopt;
    return LongValueRef{le::u24(cell.data() + kLongValueLengthOffset), cell[kLongValueTypeOffset],
                        RowPointer::from(le::u32(cell.data() + kLongValuePointerOffset))};
}

void writeLongValueRef(const LongValueRef& ref, std::vector<std::uint8_t>& out) {
    out.assign(kLongValueDefSize, 0);
    // Writes four bytes, so it has to come before the kind, which it would otherwise overwrite.
    le::put32(out.data() + kLongValueLengthOffset, ref.length);
    out[kLongValueTypeOffset] = ref.kind; // over the length's unused top byte
    // An inline definition keeps the zeros from assign as its pointer.
    if (ref.kind != kLongValueInline)
        le::put32(out.data() + kLongValuePointerOffset, ref.at.raw());
}

std::optional<ChainLink> readChainLink(std::span<const std::uint8_t> row) {
    if (row.size() < kRowPointerSize)
        return std::nullopt;
    return ChainLink{le::u32(row.data()), row.subspan(kRowPointerSize)};
}

void writeChainLink(std::uint32_t next, std::span<const std::uint8_t> chunk,
                    std::vector<std::uint8_t>& out) {
    out.assign(kRowPointerSize, 0);
    le::put32(out.data(), next);
    out.insert(out.end(), chunk.begin(), chunk.end());
}

} // namespace jet::format

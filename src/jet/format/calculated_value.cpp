/*
 * Unwraps the bytes a calculated column stores and rearranges its Numeric form into the ordinary
 * one. Both functions check a stated length against the bytes at hand and return nullopt rather
 * than read past them.
 */
#include "jet/format/calculated_value.h"

#include "jet/base/endian.h"

#include <algorithm>

namespace jet::format {

namespace {

constexpr std::size_t kNumericHeaderSize = 4; // u16 length, scale, sign
constexpr std::size_t kNumericScaleOffset = 2;
constexpr std::size_t kNumericSignOffset = 3;
constexpr std::size_t kNumericMagnitudeLimit = 16;
constexpr std::uint8_t kNumericNegative = 0x80;

} // namespace

std::optional<std::span<const std::uint8_t>>
readCalculatedValue(std::span<const std::uint8_t> stored) {
    if (stored.size() < kCalculatedValueOffset)
        return std::nullopt;
    const std::uint32_t length = le::u32(stored.data() + kCalculatedLengthOffset);
    // Subtracting is sound because the check above rules out a wrap; adding the offset to a huge
    // length could overflow a 32-bit size_t. Bytes after the value are ignored.
    if (length > stored.size() - kCalculatedValueOffset)
        return std::nullopt;
    return stored.subspan(kCalculatedValueOffset, length);
}

std::optional<CalculatedNumeric> readCalculatedNumeric(std::span<const std::uint8_t> value) {
    if (value.size() < kNumericHeaderSize)
        return std::nullopt;
    // The stated length counts the scale and sign bytes; 0 means the rest.
    const std::uint16_t stated = le::u16(value.data());
    const std::size_t rest = value.size() - 2;
    if (stated > rest || (stated != 0 && stated < 2))
        return std::nullopt;
    // Whole 32-bit words of it, at most four.
    const std::size_t length =
        std::min(((stated != 0 ? stated : rest) - 2) & ~std::size_t{3}, kNumericMagnitudeLimit);
    const std::uint8_t* p = value.data() + kNumericHeaderSize;
    // The magnitude as four 32-bit words, the most significant first.
    std::array<std::uint32_t, 4> words{};
    // A short magnitude fills the last words and leaves zeros in front. With 12 bytes, word starts
    // at 1: bytes 0-3 go to words[1], then bytes 8-11 to words[2] and 4-7 to words[3], since each
    // 64-bit unit has its low half first.
    std::size_t word = 4 - length / 4;
    std::size_t at = 0;
    if (length % 8 != 0) {
        words[word++] = le::u32(p);
        at = 4;
    }
    for (; at < length; at += 8, word += 2) {
        words[word] = le::u32(p + at + 4);
        words[word + 1] = le::u32(p + at);
    }
    CalculatedNumeric n;
    n.scale = value[kNumericScaleOffset];
    n.numeric[0] = value[kNumericSignOffset] != 0 ? kNumericNegative : 0;
    for (std::size_t w = 0; w < 4; ++w)
        le::put32(n.numeric.data() + 1 + 4 * w, words[w]);
    return n;
}

} // namespace jet::format

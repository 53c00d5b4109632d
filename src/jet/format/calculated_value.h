#pragma once

// The value a calculated column (Access 2010 and later) keeps in a row: the
// result Access last computed, wrapped as
//
//   [16 bytes Access fills in][u32 length][the value][3 bytes]
//
// The value is stored as a plain one of the column's result type, except a
// Numeric, which has a form of its own:
//
//   [u16 length of what follows, or 0 for all of it][u8 scale][u8 sign]
//   [magnitude: when its length is not a multiple of 8, one little-endian
//    32-bit word first, then little-endian 64-bit words; the most
//    significant first]

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace jet::format {

inline constexpr std::size_t kCalculatedLengthOffset = 16;
inline constexpr std::size_t kCalculatedValueOffset = 20;

// The value inside a calculated column's bytes; nullopt when they are too
// short for the wrapper or for the length it states.
std::optional<std::span<const std::uint8_t>>
readCalculatedValue(std::span<const std::uint8_t> stored);

// A calculated Numeric in the ordinary Numeric form (a sign byte, then four
// little-endian 32-bit words, the most significant first) and its scale;
// nullopt when the value is too short for what it states.
struct CalculatedNumeric {
    std::array<std::uint8_t, 17> numeric{};
    std::uint8_t scale = 0;
};
std::optional<CalculatedNumeric> readCalculatedNumeric(std::span<const std::uint8_t> value);

} // namespace jet::format

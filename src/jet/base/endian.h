#pragma once

// Little-endian integer and float reads from, and stores into, a byte
// buffer. Callers hand in bytes they have already bounds-checked (a PageView,
// a RowLayout or the table definition's reader does that); these helpers only
// assemble bytes, so they stay branch-free in the row decoder's inner loop.

#include <bit>
#include <cstdint>
#include <cstring>

namespace jet::le {

inline std::uint8_t u8(const std::uint8_t* p) {
    return p[0];
}

inline std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t u24(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
}

inline std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t u64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(u32(p)) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
}

inline std::int16_t i16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(u16(p));
}
inline std::int32_t i32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(u32(p));
}
inline std::int64_t i64(const std::uint8_t* p) {
    return static_cast<std::int64_t>(u64(p));
}

inline float f32(const std::uint8_t* p) {
    return std::bit_cast<float>(u32(p));
}
inline double f64(const std::uint8_t* p) {
    return std::bit_cast<double>(u64(p));
}

inline void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace jet::le

#pragma once

// Little-endian reads inside one span of a structure parsed from a file,
// each checked against the span's end. What runs past it is reported by an
// exception the owner makes, so every structure names its own fault.

#include "jet/base/endian.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace jet::format {

// `overrun(what)` returns the exception to throw when `what` runs past the end.
template <typename Overrun> class CheckedBytes {
  public:
    CheckedBytes(std::span<const std::uint8_t> bytes, Overrun overrun)
        : bytes_(bytes), overrun_(overrun) {}

    std::span<const std::uint8_t> slice(std::size_t at, std::size_t length,
                                        const char* what) const {
        if (at > bytes_.size() || length > bytes_.size() - at)
            throw overrun_(what);
        return bytes_.subspan(at, length);
    }
    std::uint8_t u8(std::size_t at, const char* what) const { return slice(at, 1, what)[0]; }
    std::uint16_t u16(std::size_t at, const char* what) const {
        return le::u16(slice(at, 2, what).data());
    }
    std::uint32_t u32(std::size_t at, const char* what) const {
        return le::u32(slice(at, 4, what).data());
    }

  private:
    std::span<const std::uint8_t> bytes_;
    Overrun overrun_;
};

} // namespace jet::format

#pragma once

// Access 2019's extended Date/Time (column type 0x14): 42 bytes of ASCII,
// "DDDDDDDDDDDDDDDDDDD:SSSSSSSSSSSSFFFFFFF:7\0", that is 19 digits of days
// since 0001-01-01, a colon, 12 digits of seconds into the day and 7 digits
// of 100-nanosecond ticks, then ":7" and a NUL. It reaches from year 1 to
// 9999 with a precision of 100 ns, where the ordinary Date/Time (a double)
// keeps whole seconds at best.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace jet::format {

inline constexpr std::size_t kExtendedDateTimeSize = 42;

struct ExtendedDateTime {
    std::int64_t days = 0;    // since 0001-01-01, at most 9999-12-31
    std::int64_t seconds = 0; // into the day, below 86400
    std::uint32_t ticks = 0;  // 100 ns units into the second, below 10^7
};

// The value in the first kExtendedDateTimeSize bytes; nullopt when they are
// not laid out as above or name a day past 9999-12-31 or a time past the day.
std::optional<ExtendedDateTime> readExtendedDateTime(std::span<const std::uint8_t> bytes);

} // namespace jet::format

/*
 * Turns the fixed-width ASCII form of an extended Date/Time into three integers. The entry point
 * checks the length and the colon, then hands each run of digits to one shared parser with the
 * largest value that run may hold; a single bad run voids the whole result.
 */
#include "jet/format/extended_date_time.h"

namespace jet::format {

namespace {

constexpr std::size_t kDaysDigits = 19;
constexpr std::size_t kSecondsOffset = kDaysDigits + 1;
constexpr std::size_t kSecondsDigits = 12;
constexpr std::size_t kTicksOffset = kSecondsOffset + kSecondsDigits;
constexpr std::size_t kTicksDigits = 7;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kTicksPerSecond = 10000000;

// Days past 9999-12-31, the last day Access shows, mean damage.
constexpr std::int64_t kLastDay = 3652058;

// The decimal number in `digits`, or nullopt for anything but digits or a
// number above `limit`.
std::optional<std::int64_t> decimal(std::span<const std::uint8_t> digits, std::int64_t limit) {
    std::int64_t value = 0;
    for (const std::uint8_t c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Testing after each digit also prevents overflow: the largest limit passed is 9999999, so
        // the next step stays below 10^8 even in the 19-digit run.
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<ExtendedDateTime> readExtendedDateTime(std::span<const std::uint8_t> bytes) {
    // The length test comes first because it makes the read at index 19 valid.
    if (bytes.size() < kExtendedDateTimeSize || bytes[kDaysDigits] != ':')
        return std::nullopt;
    const auto days = decimal(bytes.first(kDaysDigits), kLastDay);
    const auto seconds = decimal(bytes.subspan(kSecondsOffset, kSecondsDigits), kSecondsPerDay - 1);
    const auto ticks = decimal(bytes.subspan(kTicksOffset, kTicksDigits), kTicksPerSecond - 1);
    if (!days || !seconds || !ticks)
        return std::nullopt;
    return ExtendedDateTime{*days, *seconds, static_cast<std::uint32_t>(*ticks)};
}

} // namespace jet::format

#include "jet/read/values.h"

#include "jet/base/endian.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace jet {

void appendInteger(std::string& out, std::int64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void appendSingle(std::string& out, float value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void appendDouble(std::string& out, double value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void appendCurrency(std::string& out, std::int64_t tenThousandths) {
    const bool negative = tenThousandths < 0;
    // Work on the magnitude without overflowing at INT64_MIN.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                             : static_cast<std::uint64_t>(tenThousandths);
    if (negative)
        out.push_back('-');
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, magnitude / 10000);
    out.append(buf, r.ptr);
    const auto frac = static_cast<unsigned>(magnitude % 10000);
    out.push_back('.');
    out.push_back(static_cast<char>('0' + frac / 1000));
    out.push_back(static_cast<char>('0' + frac / 100 % 10));
    out.push_back(static_cast<char>('0' + frac / 10 % 10));
    out.push_back(static_cast<char>('0' + frac % 10));
}

namespace {

void appendTwoDigits(std::string& out, long long v) {
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

// Days from 1970-01-01 to the day Date/Time counts from (1899-12-30) and to
// the one the extended Date/Time counts from (0001-01-01).
constexpr long long kDateTimeEpoch = -25569;
constexpr long long kExtendedEpoch = -719162;

// "MM/DD/YY HH:MM:SS" for `day` (days since 1970-01-01, proleptic
// Gregorian) and `seconds` into it.
void appendCalendar(std::string& out, long long day, long long seconds) {
    // Civil date from a day count, shifted to count from 0000-03-01.
    const long long z = day + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    appendTwoDigits(out, m);
    out.push_back('/');
    appendTwoDigits(out, d);
    out.push_back('/');
    appendTwoDigits(out, ((y % 100) + 100) % 100);
    out.push_back(' ');
    appendTwoDigits(out, seconds / 3600);
    out.push_back(':');
    appendTwoDigits(out, seconds / 60 % 60);
    out.push_back(':');
    appendTwoDigits(out, seconds % 60);
}

} // namespace

void appendDateTime(std::string& out, double days) {
    // Beyond the years Access can show (100 to 9999) the value is shown as the
    // stored number, which is all a corrupt or foreign value can honestly be.
    if (!std::isfinite(days) || days < -657434.0 || days > 2958466.0) {
        appendDouble(out, days);
        return;
    }
    // The whole part counts days; the fraction is the time of day, also for
    // dates before 1899-12-30, where the number is negative but the time is not.
    long long day = static_cast<long long>(std::trunc(days));
    long long seconds = std::llround(std::fabs(days - static_cast<double>(day)) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        day += days < 0 ? -1 : 1;
    }
    appendCalendar(out, day + kDateTimeEpoch, seconds);
}

void appendExtendedDateTime(std::string& out, std::int64_t days, std::int64_t seconds,
                            std::uint32_t ticks) {
    appendCalendar(out, days + kExtendedEpoch, seconds);
    if (ticks == 0)
        return;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%07u", static_cast<unsigned>(ticks % 10000000));
    out.push_back('.');
    out.append(digits, 7);
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHexByte(std::string& out, std::uint8_t b) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
}

} // namespace

void appendGuid(std::string& out, std::span<const std::uint8_t> b) {
    // The first three groups are little-endian numbers, the rest plain bytes.
    static constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    out.push_back('{');
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        appendHexByte(out, b[static_cast<std::size_t>(order[i])]);
    }
    out.push_back('}');
}

void appendNumeric(std::string& out, std::span<const std::uint8_t> b, std::uint8_t scale) {
    // Four little-endian 32-bit words, the most significant first.
    __extension__ typedef unsigned __int128 Magnitude;
    Magnitude magnitude = 0;
    for (std::size_t w = 0; w < 4; ++w)
        magnitude = (magnitude << 32) | le::u32(b.data() + 1 + 4 * w);
    char digits[48];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (scale > 38)
        scale = 38;
    while (n <= scale)
        digits[n++] = '0';
    if ((b[0] & 0x80) != 0)
        out.push_back('-');
    for (std::size_t i = n; i-- > 0;) {
        out.push_back(digits[i]);
        if (i == scale && scale != 0)
            out.push_back('.');
    }
}

void appendHex(std::string& out, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes)
        appendHexByte(out, b);
}

} // namespace jet

// Display text of the fixed-size types, in mdb-export's forms.

#include "fixtures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <jet/format/extended_date_time.h>
#include <jet/read/values.h>
#include <limits>
#include <optional>

using namespace jettest;

namespace {

// Hands an empty string to one of the jet append functions and returns what it appended, so a test
// can compare the whole display text in one expression. The tests below go type by type: most feed
// raw stored values through this helper, and the extended date test also parses the stored text
// form back into its parts.
template <typename F, typename... A> std::string shown(F f, A... args) {
    std::string out;
    f(out, args...);
    return out;
}

// The integer counts ten-thousandths, so 35000 is 3.5000. For -1 the whole part is 0, so the minus
// sign can't come from it. The int64 minimum has no positive counterpart in int64, so plain
// negation would overflow.
TEST(Values, Currency) {
    EXPECT_EQ(shown(jet::appendCurrency, std::int64_t{35000}), "3.5000");
    EXPECT_EQ(shown(jet::appendCurrency, std::int64_t{-1}), "-0.0001");
    EXPECT_EQ(shown(jet::appendCurrency, std::int64_t{0}), "0.0000");
    EXPECT_EQ(shown(jet::appendCurrency, std::numeric_limits<std::int64_t>::min()),
              "-922337203685477.5808");
}

struct DateCase {
    double days;
    const char* text;
};

class DateTimes : public testing::TestWithParam<DateCase> {};

TEST_P(DateTimes, ShowAsMdbExportDoes) {
    EXPECT_EQ(shown(jet::appendDateTime, GetParam().days), GetParam().text);
}

// Whole days count from 1899-12-30 and the fraction is the time: .958333 of a day is 23:00. Years
// show two digits, so 99 stands for both 1899 and 9999 here. A value far beyond the calendar,
// 1e300, is shown as a plain number.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimes,
    testing::Values(DateCase{0.0, "12/30/99 00:00:00"}, DateCase{27293.0, "09/21/74 00:00:00"},
                    DateCase{29932.0, "12/12/81 00:00:00"},
                    DateCase{38751.958333333336, "02/03/06 23:00:00"},
                    // Before 1899-12-30 the day counts down but the time of day does not.
                    DateCase{-1.25, "12/29/99 06:00:00"},
                    // A time a hair before midnight rounds into the next day.
                    DateCase{1.9999999999, "01/01/00 00:00:00"},
                    DateCase{2958465.0, "12/31/99 00:00:00"}, DateCase{1e300, "1e+300"}));

TEST(Values, ExtendedDateTime) {
    // Days since 0001-01-01, seconds into the day, 100 ns ticks.
    EXPECT_EQ(shown(jet::appendExtendedDateTime, std::int64_t{0}, std::int64_t{0}, 0u),
              "01/01/01 00:00:00");
    // 81912 seconds are 22 h (79200) + 45 min (2700) + 12 s. Ticks show as seven decimals, and are
    // left out when zero, as in the case above.
    EXPECT_EQ(
        shown(jet::appendExtendedDateTime, std::int64_t{737954}, std::int64_t{81912}, 3456789u),
        "06/14/21 22:45:12.3456789");
    EXPECT_EQ(shown(jet::appendExtendedDateTime, std::int64_t{3652058}, std::int64_t{86399}, 1u),
              "12/31/99 23:59:59.0000001");

    // One stored text and the parts it must parse to; nullopt means the reader must refuse it.
    struct Stored {
        std::string text;
        std::optional<jet::format::ExtendedDateTime> read;
    };
    // The second field joins seconds and ticks: 819123456789 is 81912 * 10^7 + 3456789.
    const std::vector<Stored> cases = {
        {"0000000000000737954:0000000819123456789:7", {{737954, 81912, 3456789}}},
        {"0000000000000036323:0000000459001234567:7", {{36323, 45900, 1234567}}},
        {"0000000000000737954-0000000819123456789:7", std::nullopt}, // no colon
        {"00000000000007379X4:0000000819123456789:7", std::nullopt}, // not a digit
        {"0000000000000737954:0000000864000000000:7", std::nullopt}, // a day has 86400 s
        {"0000000000003652059:0000000000000000000:7", std::nullopt}, // past 9999-12-31
        {"9999999999999999999:0000000000000000000:7", std::nullopt}, // past any int64
        {"0000000000000737954:000000081912345", std::nullopt},       // cut short
    };
    for (const Stored& c : cases) {
        Bytes bytes = bytesOf(c.text);
        // The reader is given the text with a closing zero byte, which std::string's own length
        // leaves out.
        bytes.push_back(0);
        const auto read = jet::format::readExtendedDateTime(bytes);
        // Stops the test on a mismatch, so c.read surely holds a value wherever it is dereferenced
        // below.
        ASSERT_EQ(read.has_value(), c.read.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(read->days, c.read->days);
            EXPECT_EQ(read->seconds, c.read->seconds);
            EXPECT_EQ(read->ticks, c.read->ticks);
        }
    }
}

TEST(Values, Numeric) {
    // Sign byte, then four little-endian words, the most significant first.
    const Bytes one = concat({{0x00}, le32(0), le32(0), le32(0), le32(150)});
    EXPECT_EQ(shown(jet::appendNumeric, std::span<const std::uint8_t>(one), std::uint8_t{0}),
              "150");
    EXPECT_EQ(shown(jet::appendNumeric, std::span<const std::uint8_t>(one), std::uint8_t{2}),
              "1.50");
    // With more decimals than digits, zeros fill the gap: 150 at scale 4 is 0.0150.
    EXPECT_EQ(shown(jet::appendNumeric, std::span<const std::uint8_t>(one), std::uint8_t{4}),
              "0.0150");
    // The third word counts units of 2^32, so 1 there is 4294967296; 0x80 makes it negative.
    const Bytes negative = concat({{0x80}, le32(0), le32(0), le32(1), le32(0)});
    EXPECT_EQ(shown(jet::appendNumeric, std::span<const std::uint8_t>(negative), std::uint8_t{0}),
              "-4294967296");
    const Bytes huge =
        concat({{0x00}, le32(0xFFFFFFFF), le32(0xFFFFFFFF), le32(0xFFFFFFFF), le32(0xFFFFFFFF)});
    // 2^128 - 1 has 39 digits. Scale 255 still yields only 38 decimals, leaving one digit before
    // the point.
    EXPECT_EQ(shown(jet::appendNumeric, std::span<const std::uint8_t>(huge), std::uint8_t{255}),
              "3.40282366920938463463374607431768211455");
}

TEST(Values, GuidAndFloats) {
    const Bytes guid = {0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0x78, 0x56,
                        0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45, 0x67};
    // The first three groups are stored little-endian and print reversed; the last eight bytes
    // print in stored order.
    EXPECT_EQ(shown(jet::appendGuid, std::span<const std::uint8_t>(guid)),
              "{12345678-1234-5678-9ABC-DEF001234567}");
    EXPECT_EQ(shown(jet::appendDouble, 444.555), "444.555");
    // Widened to double, 0.1f would show digits such as 0.100000001, so the text must suit single
    // precision.
    EXPECT_EQ(shown(jet::appendSingle, 0.1f), "0.1");
    EXPECT_EQ(shown(jet::appendHex, std::span<const std::uint8_t>(guid).first(3)), "785634");
}

} // namespace

// Calculated columns (Access 2010 and later): the wrapper a result is kept
// in, the Numeric form of its own, the table properties that name the
// result type, and rows that hold such results.

#include "fixtures.h"

#include <gtest/gtest.h>
#include <jet/format/calculated_value.h>
#include <jet/format/properties.h>
#include <jet/format/text.h>
#include <jet/read/row_decoder.h>
#include <jet/read/values.h>
#include <optional>

using namespace jettest;
using jet::ColumnType;

namespace {

// A result as Access wraps it: 16 bytes, the length, the value, 3 bytes.
Bytes wrapped(const Bytes& value) {
    return concat(
        {Bytes(16, 0), le32(static_cast<std::uint32_t>(value.size())), value, Bytes(3, 0)});
}

std::string numericShown(const Bytes& value) {
    const auto n = jet::format::readCalculatedNumeric(value);
    if (!n)
        return "(not a number)";
    std::string out;
    jet::appendNumeric(out, n->numeric, n->scale);
    return out;
}

TEST(CalculatedValue, TheWrapperStatesItsValuesLength) {
    const Bytes stored = wrapped({1, 2, 3});
    const auto value = jet::format::readCalculatedValue(stored);
    ASSERT_TRUE(value);
    EXPECT_EQ(Bytes(value->begin(), value->end()), (Bytes{1, 2, 3}));
    // Shorter than the wrapper, or than the length it states.
    EXPECT_FALSE(jet::format::readCalculatedValue(Bytes(19, 0)));
    Bytes lying = stored;
    lying[16] = 30;
    EXPECT_FALSE(jet::format::readCalculatedValue(lying));
}

TEST(CalculatedValue, NumericsInTheirOwnForm) {
    // Stated length, scale, sign, then the magnitude: a leading 32-bit word
    // when its length is not a multiple of 8, then 64-bit words, each
    // little-endian, the most significant first. Values from Access 2010.
    EXPECT_EQ(numericShown(concat({le16(14), {10, 0}, le32(0), le32(0x1FB004EC), le32(0xAEE7)})),
              "19230.7692307692");
    // A stated length of 0 takes the rest of the value.
    EXPECT_EQ(numericShown(concat({le16(0), {6, 0}, le32(0), le32(0x02FFE608), le32(0)})),
              "50.325000");
    EXPECT_EQ(numericShown(concat(
                  {le16(14), {0x12, 0x80}, le32(0xB693E958), le32(0xC8EA4D74), le32(0x1852AAF7)})),
              "-56505085819.424791296572280180");
    // Two 64-bit words: 2^64 + 150 hundredths.
    EXPECT_EQ(numericShown(concat({le16(18), {2, 0}, le32(1), le32(0), le32(150), le32(0)})),
              "184467440737095517.66");
    EXPECT_EQ(numericShown(concat({le16(6), {0, 0}, le32(7)})), "7");
    // Cut short, or stating more than it holds.
    EXPECT_EQ(numericShown({0x0E, 0x00, 0x0A}), "(not a number)");
    EXPECT_EQ(numericShown(concat({le16(14), {0, 0}, le32(1)})), "(not a number)");
}

// A property blob with the names chunk and one block per (kind, name).
Bytes propertyBlob(
    const std::vector<std::u16string>& names,
    const std::vector<std::tuple<std::uint16_t, std::u16string,
                                 std::vector<std::tuple<std::uint16_t, std::uint8_t, Bytes>>>>&
        blocks) {
    Bytes nameChunk;
    for (const auto& n : names)
        nameChunk = concat({nameChunk, le16(static_cast<std::uint16_t>(2 * n.size())), utf16(n)});
    Bytes blob =
        concat({bytesOf(std::string("MR2") + '\0'),
                le32(static_cast<std::uint32_t>(6 + nameChunk.size())), le16(0x80), nameChunk});
    for (const auto& [kind, name, properties] : blocks) {
        const Bytes header =
            concat({le32(static_cast<std::uint32_t>(6 + 2 * name.size())),
                    le16(static_cast<std::uint16_t>(2 * name.size())), utf16(name)});
        Bytes body;
        for (const auto& [nameIndex, type, value] : properties)
            body = concat({body,
                           le16(static_cast<std::uint16_t>(8 + value.size())),
                           {0, type},
                           le16(nameIndex),
                           le16(static_cast<std::uint16_t>(value.size())),
                           value});
        blob = concat({blob, le32(static_cast<std::uint32_t>(6 + header.size() + body.size())),
                       le16(kind), header, body});
    }
    return blob;
}

TEST(Properties, BlocksNameTheirColumnsAndValues) {
    const Bytes blob = propertyBlob({u"ResultType", u"Expression", u"GUID"},
                                    {{0, u"", {{2, 9, Bytes(16, 0xAB)}}},
                                     {1, u"Total", {{1, 12, utf16(u"[A]+[B]")}, {0, 2, {4}}}},
                                     {0x0042, u"Unknown", {{0, 2, {1}}}}});
    const jet::CodePage cp(1252);
    const auto blocks = jet::format::parseProperties(blob, false, cp);
    ASSERT_EQ(blocks.size(), 2u); // the chunk of an unknown kind is passed over
    EXPECT_EQ(blocks[0].kind, jet::format::PropertyBlock::Kind::Object);
    EXPECT_EQ(blocks[0].properties.at(0).name, "GUID");
    EXPECT_EQ(blocks[1].kind, jet::format::PropertyBlock::Kind::Column);
    EXPECT_EQ(blocks[1].name, "Total");
    ASSERT_EQ(blocks[1].properties.size(), 2u);
    EXPECT_EQ(blocks[1].properties[0].name, "Expression");
    EXPECT_EQ(blocks[1].properties[0].type, 12);
    EXPECT_EQ(blocks[1].properties[1].name, "ResultType");
    EXPECT_EQ(Bytes(blocks[1].properties[1].value.begin(), blocks[1].properties[1].value.end()),
              (Bytes{4}));
}

TEST(Properties, DamageIsReported) {
    const jet::CodePage cp(1252);
    const Bytes good = propertyBlob({u"ResultType"}, {{1, u"Total", {{0, 2, {4}}}}});
    const auto fault = [&](Bytes blob) -> std::string {
        try {
            jet::format::parseProperties(blob, false, cp);
        } catch (const jet::format::PropertyFault& e) {
            return e.what();
        }
        return "(no fault)";
    };
    EXPECT_EQ(fault(good), "(no fault)");
    EXPECT_EQ(fault(concat({bytesOf("KKD"), {0}, Bytes(good.begin() + 4, good.end())})),
              "do not start as a property list does");
    EXPECT_EQ(fault(Bytes(good.begin(), good.end() - 1)), "have a part that runs past its end");
    EXPECT_EQ(fault(propertyBlob({u"ResultType"}, {{1, u"Total", {{5, 2, {4}}}}})),
              "name a property by number 5 of 1");
    Bytes shortProperty = good;
    shortProperty[good.size() - 9] = 3; // the property's own length
    EXPECT_EQ(fault(shortProperty), "have a property shorter than its header");
}

jet::Column calculated(std::string name, ColumnType result, std::uint16_t number) {
    jet::Column c = column(std::move(name), result, number, number, false, 39);
    c.extFlags = jet::format::kColumnExtCalculated;
    return c;
}

// Guards against results read as the bytes of their wrapper: each kind of
// result, a Yes/No kept in the row rather than the null mask, a memo whose
// long value holds the wrapper, and results that are empty or NULL.
TEST(CalculatedRows, ResultsReadAsTheirType) {
    const Fixture f = makeFixture(
        jet::Version::Ace,
        {calculated("Name", ColumnType::Text, 0), calculated("Length", ColumnType::Long, 1),
         calculated("Rich", ColumnType::Boolean, 2), calculated("Monthly", ColumnType::Currency, 3),
         calculated("Share", ColumnType::Numeric, 4), calculated("Notes", ColumnType::Memo, 5),
         calculated("Empty", ColumnType::DateTime, 6), calculated("Poor", ColumnType::Boolean, 7),
         calculated("Gone", ColumnType::Long, 8)});
    const Bytes text = concat({{0xFF, 0xFE}, bytesOf("Wayne, Bruce")});
    const Bytes memo = wrapped(text);
    const Bytes inlineMemo = concat(
        {le32(static_cast<std::uint32_t>(memo.size()) | 0x80000000u), le32(0), le32(0), memo});
    const Bytes row =
        jet4Row(9, {},
                {wrapped(text), wrapped(le32(12)), wrapped({0xFF}),
                 wrapped(concat({le32(833333333), le32(0)})),
                 wrapped(concat({le16(0), {6, 0}, le32(0), le32(0x02FFE608), le32(0)})), inlineMemo,
                 wrapped({}), wrapped({0}), wrapped(le32(1))},
                {true, true, true, true, true, true, true, true, false});
    EXPECT_EQ(decodeAll(f, row), (Expected{"Wayne, Bruce", "12", "1", "83333.3333", "50.325000",
                                           "Wayne, Bruce", std::nullopt, "0", std::nullopt}));
    // A wrapper that states more than the row keeps is damage.
    Bytes cut = wrapped(le32(12));
    cut[16] = 40;
    const Bytes damaged = jet4Row(9, {}, {wrapped(text), cut}, {true, true});
    EXPECT_NE(decodeError(f, damaged).find("column Length holds a calculated value cut short"),
              std::string::npos);
}

} // namespace

// Row decoding on hand-made rows: the layouts Access writes (Jet3 and Jet4),
// NULL against empty, rows older than their table's newest columns, long
// values inline, in one LVAL row and in a chain, and faults in each.

#include "fixtures.h"

#include <gtest/gtest.h>
#include <jet/read/row_decoder.h>
#include <optional>

using namespace jettest;
using jet::ColumnType;

namespace {

// Long-value definitions as they sit in a row.
Bytes inlineMemo(const Bytes& data) {
    return concat(
        {le32(static_cast<std::uint32_t>(data.size()) | 0x80000000u), le32(0), le32(0), data});
}
Bytes pointerMemo(std::uint32_t length, std::uint8_t kind, std::uint32_t page, std::uint8_t row) {
    return concat({le32(length | (std::uint32_t{kind} << 24)), le32((page << 8) | row), le32(0)});
}
Bytes compressed(const std::string& ascii) {
    return concat({{0xFF, 0xFE}, bytesOf(ascii)});
}

std::vector<jet::Column> gameColumns() {
    return {column("Id", ColumnType::Long, 0, 0, true),
            column("Name", ColumnType::Text, 1, 0, false),
            column("Hidden", ColumnType::Boolean, 2, 0, true),
            column("Notes", ColumnType::Memo, 3, 1, false)};
}

TEST(RowDecoding, Jet4RowWithEveryKindOfColumn) {
    const Fixture f = makeFixture(jet::Version::Jet4, gameColumns());
    const Bytes row = jet4Row(4, le32(42), {utf16(u"Zelda"), inlineMemo(compressed("iddqd"))},
                              {true, true, true, true});
    EXPECT_EQ(decodeAll(f, row), (Expected{"42", "Zelda", "1", "iddqd"}));
}

TEST(RowDecoding, NullStaysApartFromEmpty) {
    const Fixture f = makeFixture(jet::Version::Jet4, gameColumns());
    // Name present with no bytes is empty text; Notes absent is NULL; a
    // Boolean is its null-mask bit and never NULL.
    const Bytes row = jet4Row(4, le32(7), {Bytes{}, Bytes{}}, {true, true, false, false});
    EXPECT_EQ(decodeAll(f, row), (Expected{"7", "", "0", std::nullopt}));
}

TEST(RowDecoding, ColumnsAddedAfterTheRowWasWrittenAreNull) {
    const Fixture f = makeFixture(jet::Version::Jet4, gameColumns());
    // Written when the table had two columns: its null mask and variable
    // table know nothing of Hidden and Notes.
    EXPECT_EQ(decodeAll(f, jet4Row(2, le32(1), {utf16(u"Doom")}, {true, true})),
              (Expected{"1", "Doom", "0", std::nullopt}));
    // All four columns counted, but Notes' variable slot was never written.
    EXPECT_EQ(decodeAll(f, jet4Row(4, le32(1), {utf16(u"Doom")}, {true, true, true, true})),
              (Expected{"1", "Doom", "1", std::nullopt}));
}

// Guards against numbers, dates and GUIDs kept among the variable-length
// values (fixed-length flag clear, as Access 2007 writes MSysCompactError's
// ErrorCode) showing as hex: each reads as its type, in every row layout.
TEST(RowDecoding, FixedSizeTypesInTheVariableAreaReadAsTheirType) {
    struct Case {
        ColumnType type;
        Bytes stored;
        std::string shown;
    };
    const Bytes guid = {0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0x78, 0x56,
                        0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45, 0x67};
    const std::vector<Case> cases = {
        {ColumnType::Byte, {0xC8}, "200"},
        {ColumnType::Integer, le16(0xFFFE), "-2"},
        {ColumnType::Long, le32(0xFFFFF109), "-3831"},
        {ColumnType::Single, le32(0x40200000), "2.5"},
        {ColumnType::Double, concat({le32(0), le32(0x3FF80000)}), "1.5"},
        {ColumnType::Currency, concat({le32(35000), le32(0)}), "3.5000"},
        {ColumnType::DateTime, concat({le32(0), le32(0x40DAA740)}), "09/21/74 00:00:00"},
        {ColumnType::Guid, guid, "{12345678-1234-5678-9ABC-DEF001234567}"},
        {ColumnType::Numeric, concat({{0x80}, le32(0), le32(0), le32(0), le32(150)}), "-1.50"},
        {ColumnType::BigInt, concat({le32(0), le32(1)}), "4294967296"},
        {ColumnType::ExtendedDateTime,
         concat({bytesOf("0000000000000737954:0000000819123456789:7"), {0}}),
         "06/14/21 22:45:12.3456789"},
    };
    std::vector<jet::Column> columns;
    std::vector<Bytes> values;
    Expected expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto n = static_cast<std::uint16_t>(i);
        columns.push_back(column("C" + std::to_string(i), cases[i].type, n, n, false));
        columns.back().scale = 2;
        values.push_back(cases[i].stored);
        expected.push_back(cases[i].shown);
    }
    // An entry with no bytes holds no value.
    const auto last = static_cast<std::uint16_t>(cases.size());
    columns.push_back(column("Empty", ColumnType::Long, last, last, false));
    values.push_back({});
    expected.push_back(std::nullopt);
    const std::vector<bool> present(columns.size(), true);
    for (const jet::Version version : {jet::Version::Jet3, jet::Version::Jet4, jet::Version::Ace}) {
        SCOPED_TRACE(static_cast<int>(version));
        const Fixture f = makeFixture(version, columns);
        const auto count = static_cast<std::uint16_t>(columns.size());
        const Bytes row = version == jet::Version::Jet3
                              ? jet3Row(static_cast<std::uint8_t>(count), {}, values, present)
                              : jet4Row(count, {}, values, present);
        EXPECT_EQ(decodeAll(f, row), expected);
        // Fewer bytes than the type holds is damage, not a shorter number.
        // So is an extended Date/Time that is not laid out as one.
        const auto damaged = [&](std::size_t at, Bytes stored) {
            std::vector<Bytes> cut = values;
            cut[at] = std::move(stored);
            return decodeError(f, version == jet::Version::Jet3
                                      ? jet3Row(static_cast<std::uint8_t>(count), {}, cut, present)
                                      : jet4Row(count, {}, cut, present));
        };
        EXPECT_NE(damaged(2, {0x09, 0xF1}).find("column C2 holds 2 bytes, too few for its type"),
                  std::string::npos);
        EXPECT_NE(damaged(10, Bytes(42, 'x')).find("column C10 holds no extended date and time"),
                  std::string::npos);
    }
}

TEST(RowDecoding, OnlyRequestedColumnsInTheirOrder) {
    const Fixture f = makeFixture(jet::Version::Jet4, gameColumns());
    const Bytes row = jet4Row(4, le32(42), {utf16(u"Zelda"), Bytes{}}, {true, true, true, true});
    const std::vector<std::size_t> only = {1, 0};
    const std::span<const std::size_t> span(only);
    jet::RowDecoder decoder(*f.table, &span);
    const std::string name = "fixture.mdb";
    const auto cells = decoder.decode(row, jet::PageView(&name, 7, row), 0);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].text, "Zelda");
    EXPECT_EQ(cells[1].text, "42");
}

// Jet3 offsets are one byte; rows of 256 bytes and more carry a jump table
// that adds the high part. Lengths chosen to cross one and two 256-byte marks.
class Jet3LongRows : public testing::TestWithParam<std::vector<std::size_t>> {};

TEST_P(Jet3LongRows, OffsetsPastOneByteAreRestored) {
    std::vector<jet::Column> columns;
    std::vector<Bytes> values;
    Expected expected;
    const std::vector<std::size_t> lengths = GetParam();
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        columns.push_back(column("T" + std::to_string(i), ColumnType::Text,
                                 static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i),
                                 false));
        const std::string text(lengths[i], static_cast<char>('a' + i));
        values.push_back(bytesOf(text));
        expected.push_back(text);
    }
    const Fixture f = makeFixture(jet::Version::Jet3, columns);
    const Bytes row = jet3Row(static_cast<std::uint8_t>(lengths.size()), {}, values,
                              std::vector<bool>(lengths.size(), true));
    EXPECT_EQ(decodeAll(f, row), expected) << "row of " << row.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Lengths, Jet3LongRows,
                         testing::Values(std::vector<std::size_t>{10, 20},
                                         std::vector<std::size_t>{200, 100, 3},
                                         std::vector<std::size_t>{250, 0, 4},
                                         std::vector<std::size_t>{240, 20, 250, 60, 5},
                                         std::vector<std::size_t>{0, 600, 1}));

TEST(RowDecoding, Jet3TextUsesTheCodePage) {
    const Fixture f = makeFixture(jet::Version::Jet3, {column("T", ColumnType::Text, 0, 0, false)});
    EXPECT_EQ(decodeAll(f, jet3Row(1, {}, {Bytes{'C', 'a', 'f', 0xE9, ' ', 0x80}}, {true})),
              (Expected{"Caf\u00e9 \u20ac"}));
}

// Long values stored outside the row: page 1 is an LVAL page.
Fixture longValueFixture() {
    const jet::Format& fmt = jet::kJet4Format;
    const Bytes single = compressed("single row value");
    const Bytes firstLink = concat({le32((1u << 8) | 2), compressed("first half, ")});
    const Bytes secondLink = concat({le32(0), bytesOf("second half")});
    const Bytes loop = concat({le32((1u << 8) | 3), bytesOf("again")});
    return makeFixture(jet::Version::Jet4, {column("Notes", ColumnType::Memo, 0, 0, false)},
                       {dataPage(fmt, {single, firstLink, secondLink, loop}, true)});
}

TEST(RowDecoding, LongValueInOneRowAndInAChain) {
    const Fixture f = longValueFixture();
    EXPECT_EQ(decodeAll(f, jet4Row(1, {}, {pointerMemo(18, 0x40, 1, 0)}, {true})),
              (Expected{"single row value"}));
    // The chain's length counts the stored (compressed) bytes of both links.
    EXPECT_EQ(decodeAll(f, jet4Row(1, {}, {pointerMemo(14 + 11, 0x00, 1, 1)}, {true})),
              (Expected{"first half, second half"}));
}

struct FaultCase {
    const char* what;
    Bytes row;
    const char* message;
};

class RowFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(RowFaults, EndInAnErrorNamingTheFault) {
    const Fixture f = longValueFixture();
    const std::string message = decodeError(f, GetParam().row);
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
    EXPECT_EQ(message.rfind("fixture.mdb: page ", 0), 0u) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowFaults,
    testing::Values(
        FaultCase{"chain that loops", jet4Row(1, {}, {pointerMemo(5000, 0x00, 1, 3)}, {true}),
                  "loops"},
        FaultCase{"chain shorter than its length",
                  jet4Row(1, {}, {pointerMemo(400, 0x00, 1, 1)}, {true}), "ends after"},
        FaultCase{"pointer past the file", jet4Row(1, {}, {pointerMemo(10, 0x40, 9, 0)}, {true}),
                  "past the end of the file"},
        FaultCase{"pointer to a missing row", jet4Row(1, {}, {pointerMemo(10, 0x40, 1, 9)}, {true}),
                  "row 9 does not exist"},
        FaultCase{"single row shorter than its value",
                  jet4Row(1, {}, {pointerMemo(900, 0x40, 1, 0)}, {true}), "shorter than its value"},
        FaultCase{"unknown long-value kind", jet4Row(1, {}, {pointerMemo(4, 0x20, 1, 0)}, {true}),
                  "unknown kind"},
        FaultCase{"inline value longer than its room",
                  jet4Row(1, {}, {concat({le32(0x80000040u), le32(0), le32(0)})}, {true}),
                  "longer than its space"},
        FaultCase{"variable offset past the row",
                  concat({le16(1), le16(0x0400), le16(0x0002), le16(1), Bytes{1}}),
                  "row 3: column Notes has its data outside the row"},
        FaultCase{"row too short for its columns", concat({le16(200), Bytes{0xFF}}),
                  "row 3: is too short"}),
    [](const testing::TestParamInfo<FaultCase>& param) {
        std::string name = param.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace

namespace {

// Guards against damaged files whose values all walk one shared long chain,
// which would take time quadratic in the file's size.
TEST(RowDecoding, SharedLongValueChainsHitABudget) {
    std::vector<Bytes> links;
    constexpr std::uint32_t kLinks = 200;
    for (std::uint32_t i = 0; i < kLinks; ++i)
        links.push_back(concat({le32(i + 1 < kLinks ? (1u << 8) | (i + 1) : 0), bytesOf("x")}));
    const Fixture f =
        makeFixture(jet::Version::Jet4, {column("Picture", ColumnType::Ole, 0, 0, false)},
                    {dataPage(jet::kJet4Format, links, true)});
    const Bytes row = jet4Row(1, {}, {pointerMemo(kLinks, 0x00, 1, 0)}, {true});
    jet::RowDecoder decoder(*f.table, nullptr);
    const std::string name = "fixture.mdb";
    const jet::PageView page(&name, 7, row);
    // Two pages of at most 256 rows each: two walks fit, the third does not.
    std::string hex;
    for (std::uint32_t i = 0; i < kLinks; ++i)
        hex += "78";
    EXPECT_EQ(decoder.decode(row, page, 0)[0].text, hex);
    EXPECT_EQ(decoder.decode(row, page, 1)[0].text, hex);
    EXPECT_THROW(decoder.decode(row, page, 2), jet::Error);
}

} // namespace

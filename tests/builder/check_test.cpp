// cheatsdb check: sound on every file Access made and every file we build,
// and a fault report (exit 1) on copies damaged one structure at a time.

#include "support.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>

namespace buildertest {
namespace {

namespace fs = std::filesystem;

// Each corpus file goes through check by itself. Jet3 and Jet4 files must exit 0 and print
// "sound", while files under an "ace" name must exit 2, the status for a file that check
// recognises but does not walk.
TEST(Check, EveryCorpusFileIsSound) {
    const auto corpus = testsupport::corpusDir();
    if (!corpus)
        GTEST_SKIP() << testsupport::noCorpus();
    int checked = 0;
    for (const std::string& file : testsupport::corpusFiles({"jet3", "jet4", "ace", "ace-new"})) {
        const Outcome r = cheatsdb({"check", (*corpus / file).string()});
        // Access 2007 and later files are read, but their structures not walked.
        if (file.starts_with("ace")) {
            EXPECT_EQ(r.status, 2) << file << ": " << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 0) << file << ":\n" << r.err;
        EXPECT_NE(r.out.find("sound"), std::string::npos) << r.out;
        // ACE files leave the loop before this point, so the count covers walked files alone.
        // Without the final expectation, a corpus with no Jet3 or Jet4 files would pass without
        // having proved anything.
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// Where the builder puts things (create_database.cpp): the user table's
// definition and its page of usage maps.
constexpr std::uint32_t kUserTdef = 8;
// Row 0 of this page maps the pages the table owns and row 1 those with free space. A page set in
// row 2 also counts as owned, which is how PageOwnedTwice gets its second owner.
constexpr std::uint32_t kUserMaps = 9;
// The global map is row 0 of this page. A set bit here means the page is free, the opposite sense
// to the owned map, where a set bit claims the page.
constexpr std::uint32_t kGlobalMapPage = 1;

// A database file held in memory, with the arithmetic needed to find a structure and alter it in
// place. Offsets are absolute positions in `bytes`, and numbers are little-endian. The lookups
// read the current bytes, so a damage that hides a structure also hides it from later lookups.
struct Image {
    std::string bytes;
    std::size_t pageSize;
    bool jet4;

    std::size_t page(std::uint32_t p) const { return p * pageSize; }
    // Both bytes pass through an unsigned type first. Where char is signed, a low byte of 0x80 or
    // more would otherwise extend its sign and overwrite the high byte.
    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                          static_cast<std::uint8_t>(bytes[at + 1]) << 8);
    }
    void put16(std::size_t at, std::uint16_t v) {
        bytes[at] = static_cast<char>(v & 0xFF);
        bytes[at + 1] = static_cast<char>(v >> 8);
    }
    // Offset within a data page of the table of row starts, which has two bytes for each row.
    std::size_t slots() const { return jet4 ? 14 : 10; }
    // Where row `r` of page `p` starts.
    std::size_t row(std::uint32_t p, unsigned r) const {
        // The top three bits of a slot are not part of the offset, so they are masked off: a slot
        // of 0x4FD0 gives 0x0FD0, or byte 4048 of the page.
        return page(p) + (u16(page(p) + slots() + 2 * r) & 0x1FFF);
    }
    // Sets or clears page `target`'s bit in the inline usage map that is row
    // `r` of page `p`.
    void mapBit(std::uint32_t p, unsigned r, std::uint32_t target, bool set) {
        // An inline map is a type byte of 0, the number of the first page it covers, and a bitmap
        // from byte 5 on. The target must lie in the range that bitmap covers.
        const std::size_t at = row(p, r);
        EXPECT_EQ(bytes[at], 0) << "an inline map";
        const std::uint32_t start = static_cast<std::uint8_t>(bytes[at + 1]) |
                                    static_cast<std::uint8_t>(bytes[at + 2]) << 8;
        // The subtraction below is unsigned, so a target before the map's start would wrap to a
        // huge bit number and index far outside the row.
        if (target < start) {
            ADD_FAILURE() << "page " << target << " lies before the map's first page " << start;
            return;
        }
        const std::uint32_t bit = target - start;
        // Bits run from the lowest upwards. With a start of 0, target 21 is bit 5 of the third
        // bitmap byte: 21 / 8 = 2 and 21 % 8 = 5.
        auto& b = bytes[at + 5 + bit / 8];
        b = static_cast<char>(set ? (b | (1 << (bit % 8))) : (b & ~(1 << (bit % 8))));
    }
    // The first page holding rows of Games.
    std::uint32_t data() const {
        for (std::uint32_t p = 0; p * pageSize < bytes.size(); ++p) {
            // A data page has type 1 and names its owner in the four bytes from byte 4, compared
            // here as two halves. Long-value pages carry "LVAL" in those bytes, so the owner test
            // rules them out.
            if (bytes[page(p)] == 1 && u16(page(p) + 4) == kUserTdef && u16(page(p) + 6) == 0)
                return p;
        }
        ADD_FAILURE() << "no data page";
        // The failure is already recorded, but it does not stop the test, so callers go on with
        // page 0.
        return 0;
    }
    std::uint32_t firstLvalPage() const {
        for (std::uint32_t p = 0; p * pageSize < bytes.size(); ++p) {
            if (bytes.compare(page(p) + 4, 4, "LVAL") == 0)
                return p;
        }
        ADD_FAILURE() << "no LVAL page";
        return 0;
    }
    // The 12-byte definition of a memo of `length` stored bytes and `kind`.
    std::size_t memoDef(std::uint32_t length, std::uint8_t kind) const {
        // The length is stored low byte first with the kind after it: 1002 bytes of kind 0x40 are
        // EA 03 00 40. Building the string from a character list keeps its zero bytes, which a C
        // string would end at.
        const std::string pattern = {
            static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
            static_cast<char>((length >> 16) & 0xFF), static_cast<char>(kind)};
        // The search starts at the first data page, so a chance match in the pages before it
        // cannot be taken for the memo. The result is the offset of the length's low byte; the
        // kind is at +3.
        const std::size_t at = bytes.find(pattern, page(data()));
        EXPECT_NE(at, std::string::npos) << "memo definition not found";
        return at;
    }
};

// One way to break a sound file, paired with text that check's report must then contain. The name
// becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct Damage {
    const char* name;
    std::function<void(Image&)> apply;
    const char* message;   // expected in the report
    bool jet4Only = false; // Jet3 has no such field
    // GoogleTest finds this by argument lookup and prints the name; otherwise a failing case would
    // be shown as raw bytes.
    friend void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }
};

// Jet4 stores these memos compressed (2 mark bytes + 1 per character); Jet3
// one byte per character.
std::uint32_t stored(bool jet4, std::uint32_t chars, bool compressible) {
    // For 1000 compressible characters this gives 1002 on Jet4 and 1000 on Jet3; for 70000 that do
    // not compress, 140000 and 70000.
    return jet4 ? (compressible ? chars + 2 : chars * 2) : chars;
}

const std::vector<Damage>& damages() {
    static const std::vector<Damage> list = {
        {"FreeSpaceCount",
         [](Image& m) {
             m.put16(m.page(m.data()) + 2,
                     static_cast<std::uint16_t>(m.u16(m.page(m.data()) + 2) + 1));
         },
         "bytes are free"},
        {"RowOffset",
         [](Image& m) {
             const std::size_t s = m.page(m.data()) + m.slots() + 2;
             m.put16(s, static_cast<std::uint16_t>(m.u16(s) - 2));
         },
         "row 1"},
        {"RowOffsetPastPrevious",
         [](Image& m) {
             const std::size_t s = m.page(m.data()) + m.slots() + 2;
             m.put16(s, static_cast<std::uint16_t>(m.pageSize - 1));
         },
         "outside the room"},
        {"PageType", [](Image& m) { m.bytes[m.page(m.data())] = 4; }, "not a data page"},
        {"PageOwner", [](Image& m) { m.bytes[m.page(m.data()) + 4] = 3; },
         "names table definition 3"},
        {"TableDefinitionFreeSpace", [](Image& m) { m.bytes[m.page(kUserTdef) + 2] += 1; },
         "the definition page says", true},
        {"VariableSlotsShared",
         [](Image& m) {
             // Column 1's block: its slot in the variable-offset table becomes column 0's.
             const std::size_t block = m.page(kUserTdef) + (m.jet4 ? 63 + 25 + 7 : 43 + 18 + 3);
             m.put16(block, 0);
         },
         "two variable columns share slot 0"},
        {"TableDefinitionLength", [](Image& m) { m.bytes[m.page(kUserTdef) + 8] += 1; },
         "bytes long"},
        {"GlobalMapMarksAPageFree", [](Image& m) { m.mapBit(kGlobalMapPage, 0, m.data(), true); },
         "belongs to table Games, but the global map marks it free"},
        {"OwnedMapLosesAPage", [](Image& m) { m.mapBit(kUserMaps, 0, m.data(), false); },
         "(type 1) is in use by the global map, but nothing owns it"},
        {"PageOwnedTwice", [](Image& m) { m.mapBit(kUserMaps, 2, m.data(), true); }, "owned twice"},
        {"FreeMapListsAForeignPage",
         [](Image& m) { m.mapBit(kUserMaps, 1, m.firstLvalPage(), true); },
         "which the table does not own"},
        {"LongValueLength",
         [](Image& m) { m.bytes[m.memoDef(stored(m.jet4, 1000, true), 0x40)] += 1; },
         "the definition says"},
        {"LongValueKind",
         [](Image& m) { m.bytes[m.memoDef(stored(m.jet4, 1000, true), 0x40) + 3] = 0x20; },
         "unknown long-value type 32"},
        {"LongValueChainCut",
         [](Image& m) {
             const std::size_t at = m.memoDef(stored(m.jet4, 70000, false), 0x00);
             m.bytes[at + 4] = 9; // a row the LVAL page does not have
         },
         "no such live row"},
        {"InlineMemoLength",
         [](Image& m) { m.bytes[m.memoDef(stored(m.jet4, 16, true), 0x80)] += 1; },
         "inline long value"},
        {"LvalMark", [](Image& m) { m.bytes[m.page(m.firstLvalPage()) + 4] = 'X'; },
         "not a long-value (LVAL) page"},
        {"FileCutShort", [](Image& m) { m.bytes.resize(m.bytes.size() - 100); },
         "not a whole number"},
        {"NoHeader", [](Image& m) { m.bytes[5] = 'x'; }, "not a Jet database"},
    };
    return list;
}

class CheckFaults : public ::testing::TestWithParam<std::tuple<std::string, Damage>> {};

// Builds a small file, proves it sound, damages a copy and expects exit 1 with the damage's own
// message. Matching the message matters because exit 1 alone could come from an unrelated fault.
TEST_P(CheckFaults, DamageIsReported) {
    const auto& [format, damage] = GetParam();
    if (damage.jet4Only && format != "jet4")
        GTEST_SKIP() << "Jet3 files have no such field";
    TempDir dir;
    // Three games: a memo in one LVAL row, a chain, a small inline one.
    const std::vector<std::string> header = {"Name Of Game", "Comments"};
    // For Jet4 the first character is replaced by U+0141 (C5 81 in UTF-8), which keeps the text
    // from being compressed. It is still 70000 characters, one plus 69999, and so takes 140000
    // bytes.
    const std::string chain(70000, 'z');
    writeFile(dir / "g.csv",
              toCsv(header, {{"One", std::string(1000, 'q')},
                             {"Two", format == "jet4" ? std::string() + "\xC5\x81" + chain.substr(1)
                                                      : chain},
                             {"Three", "tiny inline memo"}}));
    const Outcome b =
        cheatsdb({"build", (dir / "g.csv").string(), (dir / "g.mdb").string(), "--format", format});
    ASSERT_EQ(b.status, 0) << b.err;
    // A sound start ties any fault reported later to the damage.
    ASSERT_EQ(cheatsdb({"check", (dir / "g.mdb").string()}).status, 0);

    Image image{readFile(dir / "g.mdb"), format == "jet4" ? 4096u : 2048u, format == "jet4"};
    damage.apply(image);
    writeFile(dir / "bad.mdb", image.bytes);
    const Outcome r = cheatsdb({"check", (dir / "bad.mdb").string()});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(damage.message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Damages, CheckFaults,
                         ::testing::Combine(::testing::Values("jet4", "jet3"),
                                            ::testing::ValuesIn(damages())),
                         [](const auto& p) {
                             // Gives names such as jet4_RowOffset, which can be used in a test
                             // filter.
                             return std::get<0>(p.param) + "_" + std::get<1>(p.param).name;
                         });

// Guards against check calling damage what Access leaves until a compact,
// and against it saying nothing of it: a table's count off by one either
// way is told as a note and the file is sound; a page in use holding no Jet
// page is left over with the rest.
TEST(Check, WhatACompactCorrectsIsToldAndTheFileIsSound) {
    struct Case {
        const char* what;
        std::function<void(Image&)> edit;
        const char* told; // on standard output
    };
    const std::vector<Case> cases = {
        {"a count one above the rows",
         [](Image& m) { m.bytes[m.page(kUserTdef) + (m.jet4 ? 16 : 12)] += 1; },
         "table Games: the definition counts 4 rows; the table holds 3 (Access corrects the "
         "count at a compact)"},
        {"a count one below the rows",
         [](Image& m) { m.bytes[m.page(kUserTdef) + (m.jet4 ? 16 : 12)] -= 1; },
         "table Games: the definition counts 2 rows; the table holds 3"},
        {"a page in use that holds no Jet page",
         [](Image& m) {
             // A page added at the end, marked in use, holding what a disk held.
             const std::uint32_t added = static_cast<std::uint32_t>(m.bytes.size() / m.pageSize);
             std::string junk(m.pageSize, '\0');
             for (std::size_t i = 0; i < junk.size(); ++i)
                 junk[i] = static_cast<char>("JUNK"[i % 4]);
             m.bytes += junk;
             m.mapBit(kGlobalMapPage, 0, added, false);
         },
         "1 left over until the file is compacted"},
    };
    TempDir dir;
    writeFile(dir / "g.csv", toCsv({"Name Of Game"}, {{"One"}, {"Two"}, {"Three"}}));
    for (const std::string format : {"jet4", "jet3"}) {
        const Outcome b = cheatsdb(
            {"build", (dir / "g.csv").string(), (dir / "g.mdb").string(), "--format", format});
        ASSERT_EQ(b.status, 0) << b.err;
        const Image built{readFile(dir / "g.mdb"), format == "jet4" ? 4096u : 2048u,
                          format == "jet4"};
        for (const Case& c : cases) {
            SCOPED_TRACE(format + ": " + c.what);
            Image image = built;
            c.edit(image);
            writeFile(dir / "edited.mdb", image.bytes);
            const Outcome r = cheatsdb({"check", (dir / "edited.mdb").string()});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_NE(r.out.find(c.told), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("rows: sound"), std::string::npos) << r.out;
        }
        fs::remove(dir / "g.mdb");
    }
}

// Guards against the check's reading of page 0 changing its verdict: which
// headers it calls no Jet file, which it leaves unwalked (ACE, encrypted),
// and that it judges the engine's name by its letters alone.
TEST(Check, HeaderVerdicts) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> edit;
        // 0 means sound, 1 a fault or no Jet file, and 2 a file that is recognised but not walked.
        int status;
        const char* message; // in what check prints
    };
    const auto name = [](const char* engine) {
        // Engine names passed in must be 15 characters long, like the one they replace at byte 4;
        // another length would shift the rest of the file.
        return [engine](std::string& b) { b.replace(4, 15, engine); };
    };
    // The short Jet file has 2047 bytes, one less than the smaller page size of 2048. The encoding
    // case flips a bit instead of storing a value, so the byte changes whatever it held.
    const std::vector<Case> cases = {
        {"ACE name", name("Standard ACE DB"), 2,
         "an ACE (Access 2007 or later) file, which check does not walk"},
        {"ACE name on a short file",
         [&](std::string& b) {
             name("Standard ACE DB")(b);
             // The first 100 bytes still contain the name, so this expects the ACE verdict to come
             // before any complaint about size.
             b.resize(100);
         },
         2, "an ACE (Access 2007 or later) file, which check does not walk"},
        {"ACE version byte", [](std::string& b) { b[0x14] = 3; }, 2,
         "an ACE (Access 2007 or later) file, which check does not walk"},
        {"no engine name", name("Standard Jet Dx"), 1,
         "not a Jet database (no \"Standard Jet DB\" header)"},
        {"Jet name on less than a page", [](std::string& b) { b.resize(2047); }, 1,
         "not a Jet database (no \"Standard Jet DB\" header)"},
        {"encoding key set", [](std::string& b) { b[0x3E] = static_cast<char>(b[0x3E] ^ 1); }, 2,
         "an encrypted file, which check does not walk"},
        {"page type and the name's NUL are not asked for",
         [](std::string& b) {
             b[0] = 7;
             // Byte 0x13 is 19, the first one after the 15 letters that start at byte 4.
             b[0x13] = 'x';
         },
         0, "rows: sound"},
    };
    TempDir dir;
    writeFile(dir / "g.csv", toCsv({"Name Of Game"}, {{"One"}, {"Two"}}));
    for (const std::string format : {"jet4", "jet3"}) {
        const Outcome b = cheatsdb(
            {"build", (dir / "g.csv").string(), (dir / "g.mdb").string(), "--format", format});
        ASSERT_EQ(b.status, 0) << b.err;
        const std::string built = readFile(dir / "g.mdb");
        for (const Case& c : cases) {
            SCOPED_TRACE(format + ": " + c.what);
            // Each case edits a fresh copy, so edits do not add up.
            std::string bytes = built;
            c.edit(bytes);
            writeFile(dir / "edited.mdb", bytes);
            const Outcome r = cheatsdb({"check", (dir / "edited.mdb").string()});
            EXPECT_EQ(r.status, c.status) << r.out << r.err;
            // The verdict may be on either stream, depending on the status, so both are searched.
            EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        }
        // The next format builds to the same path, which is cleared first.
        fs::remove(dir / "g.mdb");
    }
}

} // namespace
} // namespace buildertest

namespace buildertest {
namespace {

// A table of more pages than an inline map holds gets reference maps (type 1)
// whose bitmaps live on pages of their own; the global map too.
class ReferenceMaps : public ::testing::TestWithParam<std::string> {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can rely on a built
    // file and a filled `image`.
    void SetUp() override {
        std::vector<Row> rows;
        // One row per page: more pages than a 69- or 133-byte inline map covers.
        const std::size_t games = GetParam() == "jet4" ? 600 : 1100;
        // An inline map spends 5 bytes before its bitmap. On Jet4, 69 bytes leave 64 × 8 = 512
        // pages, fewer than the 600 rows; on Jet3, 133 bytes leave 128 × 8 = 1024, fewer than the
        // 1100.
        for (std::size_t i = 0; i < games; ++i) {
            Row r{"Game " + std::to_string(i)};
            // On Jet3 the eight texts take 8 × 240 = 1920 of a page's 2048 bytes, so a second row
            // cannot share the page.
            for (int c = 0; c < 8; ++c)
                r.push_back(
                    std::string(GetParam() == "jet4" ? 250 : 240, static_cast<char>('a' + c)));
            rows.push_back(std::move(r));
        }
        writeFile(dir / "g.csv", toCsv({"Name Of Game", "Disc1", "Disc2", "Disc3", "Disc4", "Disc5",
                                        "Disc6", "Disc7", "Disc8"},
                                       rows));
        const Outcome b = cheatsdb(
            {"build", (dir / "g.csv").string(), (dir / "g.mdb").string(), "--format", GetParam()});
        ASSERT_EQ(b.status, 0) << b.err;
        image = Image{readFile(dir / "g.mdb"), GetParam() == "jet4" ? 4096u : 2048u,
                      GetParam() == "jet4"};
    }

    // The bitmap page of entry 0 of the reference map that is row `r` of page `p`.
    std::uint32_t bitmapPage(std::uint32_t p, unsigned r) const {
        // The entries, which are page numbers, follow the type byte, so entry 0 starts at byte 1.
        const std::size_t at = image.row(p, r);
        EXPECT_EQ(image.bytes[at], 1) << "a reference map";
        return static_cast<std::uint8_t>(image.bytes[at + 1]) |
               static_cast<std::uint8_t>(image.bytes[at + 2]) << 8;
    }

    // Writes to a separate path, leaving the sound g.mdb as it was built.
    Outcome checkDamaged() {
        writeFile(dir / "bad.mdb", image.bytes);
        return cheatsdb({"check", (dir / "bad.mdb").string()});
    }

    TempDir dir;
    Image image{};
};

TEST_P(ReferenceMaps, BuiltFileIsSoundAndReadable) {
    const Outcome c = cheatsdb({"check", (dir / "g.mdb").string()});
    EXPECT_EQ(c.status, 0) << c.err;
    // Shows that the table was large enough to leave the inline form; otherwise these tests would
    // pass without touching a reference map.
    EXPECT_EQ(image.bytes[image.row(kUserMaps, 0)], 1) << "the owned map is a reference map";
    EXPECT_EQ(image.bytes[image.row(kGlobalMapPage, 0)], 1) << "the global map is a reference map";
    if (installed(Reader::mdbReader)) {
        // A second reader, where installed, must find every row, so soundness does not rest on
        // check alone.
        EXPECT_EQ(mdbReader(dir / "g.mdb", "Games").size(), GetParam() == "jet4" ? 600u : 1100u);
    }
}

// Each damage to a reference map, and the fault check must name for it.
TEST_P(ReferenceMaps, DamageIsReported) {
    // The cases share the fixture's `image`, so the sound bytes are kept to restore it before each
    // one.
    const Image built = image;
    const std::uint32_t data = image.data();
    // Sets or clears the data page's bit in the bitmap page of a map.
    auto markData = [&](std::uint32_t mapPage, bool inUse) {
        // The bits of a bitmap page start after 4 header bytes. Entry 0 covers pages from 0 on, so
        // the page number is the bit number, with no start page to subtract as in an inline map.
        auto& byte = image.bytes[image.page(bitmapPage(mapPage, 0)) + 4 + data / 8];
        const int bit = 1 << (data % 8);
        // `inUse` simply sets or clears the bit. In the owned map a set bit claims the page, but
        // in the global map it frees it, which is why the second case passes true.
        byte = static_cast<char>(inUse ? byte | bit : byte & ~bit);
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
        // A string rather than a literal pointer, because the first case builds its text from the
        // data page's number.
        std::string fault;
    };
    const Case cases[] = {
        {"the table's bitmap loses a data page", [&] { markData(kUserMaps, false); },
         "page " + std::to_string(data) +
             " (type 1) is in use by the global map, but nothing owns it"},
        {"the global bitmap marks a data page free", [&] { markData(kGlobalMapPage, true); },
         "belongs to table Games, but the global map marks it free"},
        {"a bitmap page of the wrong type",
         [&] { image.bytes[image.page(bitmapPage(kUserMaps, 0))] = 1; },
         "should be a usage bitmap page (type 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        image = built;
        c.damage();
        const Outcome r = checkDamaged();
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.fault), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ReferenceMaps, ::testing::Values("jet4", "jet3"),
                         [](const auto& p) { return p.param; });

} // namespace
} // namespace buildertest

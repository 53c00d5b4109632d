// Databases built by cheatsdb, read back through the two independent readers
// (mdbtools' mdb-export and npm mdb-reader): every value must come back
// exactly, in CSV order, and `cheatsdb check` must find the file sound.

#include "support.h"
#include "support/sweep.h"

#include <gtest/gtest.h>

namespace buildertest {
namespace {

// Index of the memo field in a row. The name is at 0, cheat n at n and disc n at 8 + n, so Disc2
// is field 10.
constexpr std::size_t kComments = 17;

// Fields the caller does not set afterwards stay NULL, and the readers are expected to return them
// as NULL.
Row game(const std::string& name) {
    Row r(gamesHeader().size());
    r[0] = name;
    return r;
}

// The count is in units, not bytes: 255 times "é" is 255 characters but 510 bytes of UTF-8.
std::string repeat(const std::string& unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += unit;
    return s;
}

// Text mdbtools cannot show: it turns UTF-16 surrogate pairs into "??".
bool beyondBmp(const Row& row) {
    // In UTF-8 a character past U+FFFF takes four bytes, and the first of them is 0xF0 or higher.
    // The byte is read as unsigned because a signed char would make it negative and the test would
    // never match.
    for (const Value& v : row) {
        if (!v)
            continue;
        for (unsigned char c : *v) {
            if (c >= 0xF0)
                return true;
        }
    }
    return false;
}

// The rows both formats share keep to characters of the Windows Western code page, since Jet 3
// stores one byte a character there. Other scripts are added for Jet 4 only, which stores Unicode.
std::vector<Row> hostileRows(bool jet4) {
    std::vector<Row> rows;
    Row r = game("Quotes \"inside\", and commas");
    r[1] = "\"\"\"";
    r[9] = ",,,";
    r[kComments] = "He said \"IDDQD\", then \"IDKFA\".";
    rows.push_back(r);

    r = game("Line breaks");
    r[1] = "first\r\nsecond";
    r[2] = "lf\nonly";
    r[3] = "cr\ronly";
    r[10] = "\r\n";
    r[kComments] = "memo\r\nwith\nline\rbreaks";
    rows.push_back(r);

    // NULL and empty text stay apart, in text fields and in the memo.
    r = game("Null versus empty");
    r[1] = "";
    r[2] = std::nullopt;
    r[9] = "";
    r[kComments] = "";
    rows.push_back(r);
    // The name itself is empty text here, and every other field is NULL.
    rows.push_back(game(""));

    r = game("Café Über Straße – “quoted” €100 ñ");
    r[1] = "àéîõü ÀÉÎÕÜ ß ÿ";
    r[kComments] = "Accented: déjà vu, naïve, façade, Ærø, 50¢ ± 1°";
    rows.push_back(r);

    // Exactly 255 characters fit a Text(255) field.
    r = game(repeat("x", 255));
    // A limit counted in UTF-8 bytes would wrongly refuse this field, which has 255 characters in
    // 510 bytes.
    r[1] = repeat("é", 255);
    rows.push_back(r);

    // Memos of every shape: inline up to 64 bytes, one long-value row, and a
    // chain of pages.
    struct MemoShape {
        const char* name;
        // The two formats need different texts to reach the same stored size. Jet 4 puts a
        // two-byte mark before compressed text, so 62 letters make 64 bytes, where Jet 3 needs 64
        // letters. "Ж" cannot be compressed and takes two bytes, so 2038 of them make 4076 bytes,
        // and one more character adds two.
        std::string jet4, jet3;
    };
    const MemoShape shapes[] = {
        {"Memo 64 bytes inline", repeat("m", 62), repeat("m", 64)},
        {"Memo 65 bytes, one long-value row", repeat("m", 63), repeat("m", 65)},
        {"Memo filling one page", repeat("Ж", 2038), repeat("p", 2036)},
        {"Memo one byte past a page", repeat("Ж", 2039), repeat("p", 2037)},
    };
    for (const MemoShape& shape : shapes) {
        r = game(shape.name);
        r[kComments] = jet4 ? shape.jet4 : shape.jet3;
        rows.push_back(r);
    }
    r = game("Memo of 70 KB");
    // The line has 45 bytes, so 1630 of them make 73,350, past 64 KB and many pages long in either
    // format.
    r[kComments] = repeat("Line of a long memo, \"quoted\", with commas.\r\n", 1630);
    rows.push_back(r);

    if (jet4) {
        r = game("Не Латиница 中文游戏 Ā Ł Ω");
        r[1] = "ЖЖЖ";
        r[2] = "Ā"; // low byte 0x00: never in a compressed run
        r[9] = "中文说明";
        r[kComments] = repeat("Комментарий 中文 ", 3000);
        rows.push_back(r);
        r = game("Beyond the BMP 😀");
        r[kComments] = "🎮 game pad";
        rows.push_back(r);
    }
    // All seventeen text fields at once.
    r = game("Every field");
    // Each value carries its own column's name, so two fields that changed places would show up as
    // a mismatch.
    for (std::size_t i = 1; i < kComments; ++i)
        r[i] = gamesHeader()[i] + " value";
    r[kComments] = "all";
    rows.push_back(r);
    return rows;
}

// The parameter is the format's name, passed unchanged to --format.
class RoundTrip : public ::testing::TestWithParam<std::string> {};

// A reader that is not installed is passed over, so with neither present this checks nothing; the
// tests that call it skip themselves beforehand. A failed ASSERT leaves only this function, and
// the calling test goes on.
void expectReadersAgree(const std::filesystem::path& mdb, const std::vector<Row>& expected) {
    if (installed(Reader::mdbReader)) {
        std::vector<std::string> header;
        const std::vector<Row> got = mdbReader(mdb, "Games", &header);
        EXPECT_EQ(header, gamesHeader());
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i]) << "mdb-reader, row " << i;
    }
    if (installed(Reader::mdbExport)) {
        std::vector<std::string> header;
        const auto got = mdbExport(mdb, "Games", &header);
        EXPECT_EQ(header, gamesHeader());
        ASSERT_EQ(got.size(), expected.size());
        // mdb-export's rows are plain strings, so the expected row is flattened first and NULL
        // looks like empty text. Only the mdb-reader comparison above tells the two apart.
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (!beyondBmp(expected[i])) {
                EXPECT_EQ(got[i], flattened(expected[i])) << "mdb-export, row " << i;
            }
        }
    }
}

void expectSound(const std::filesystem::path& mdb) {
    const Outcome c = cheatsdb({"check", mdb.string()});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("sound"), std::string::npos) << c.out;
    // The definition counts the rows the build wrote, no more and no fewer.
    EXPECT_EQ(c.out.find("the definition counts"), std::string::npos) << c.out;
}

TEST_P(RoundTrip, HostileContentComesBackExactly) {
    if (!installed(Reader::mdbExport) && !installed(Reader::mdbReader))
        GTEST_SKIP() << "neither mdb-export nor mdb-reader is installed";
    TempDir dir;
    const std::vector<Row> rows = hostileRows(GetParam() == "jet4");
    writeFile(dir / "games.csv", toCsv(gamesHeader(), rows));
    const Outcome b = cheatsdb({"build", (dir / "games.csv").string(), (dir / "games.mdb").string(),
                                "--format", GetParam()});
    ASSERT_EQ(b.status, 0) << b.err;
    expectReadersAgree(dir / "games.mdb", rows);
    expectSound(dir / "games.mdb");
}

// CSV the way people write it rather than the way export does. The header
// names fields in any order and case, and one it leaves out is NULL; files
// edited on Windows end their lines with CR LF, where the CR is not data.
TEST_P(RoundTrip, HandWrittenCsvReadsAsMeant) {
    // This test turns on fields left out being NULL, which the flattened comparison with
    // mdb-export could not show.
    if (!installed(Reader::mdbReader))
        GTEST_SKIP() << testsupport::notInstalled(Reader::mdbReader);
    struct Case {
        const char* what;
        std::string csv;
        std::vector<Row> rows;
    };
    Row doomMemo = game("Doom");
    doomMemo[10] = "Second";
    doomMemo[kComments] = "A memo";
    Row doomLines = game("Doom");
    doomLines[1] = "IDDQD";
    // The CR LF inside the quotes is data and must survive, while the one that ends the line must
    // not add a CR to the last field.
    doomLines[kComments] = "two\r\nlines";
    const Case cases[] = {
        {"header in any order, fields left out",
         "comments,Disc2,NAME OF GAME\n"
         "\"A memo\",\"Second\",\"Doom\"\n"
         ",,\"Quake\"\n",
         {doomMemo, game("Quake")}},
        {"Windows line endings",
         "Name Of Game,Cheat 1,Comments\r\n"
         "\"Doom\",\"IDDQD\",\"two\r\nlines\"\r\n"
         "Quake,,\r\n",
         {doomLines, game("Quake")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir / "games.csv", c.csv);
        const Outcome b = cheatsdb({"build", (dir / "games.csv").string(),
                                    (dir / "games.mdb").string(), "--format", GetParam()});
        ASSERT_EQ(b.status, 0) << b.err;
        expectReadersAgree(dir / "games.mdb", c.rows);
    }
}

TEST_P(RoundTrip, AnExportBuildsTheSameDatabaseAgain) {
    if (!installed(Reader::mdbExport))
        GTEST_SKIP() << "mdb-export is not installed";
    TempDir dir;
    std::vector<Row> rows = hostileRows(GetParam() == "jet4");
    // mdb-export would already have replaced these characters in the first export, so the second
    // database would be built from other text than the first.
    std::erase_if(rows, beyondBmp);
    writeFile(dir / "games.csv", toCsv(gamesHeader(), rows));
    ASSERT_EQ(cheatsdb({"build", (dir / "games.csv").string(), (dir / "first.mdb").string(),
                        "--format", GetParam()})
                  .status,
              0);
    const Outcome exported = testsupport::dumpTable(Reader::mdbExport, dir / "first.mdb", "Games");
    ASSERT_EQ(exported.status, 0);
    writeFile(dir / "exported.csv", exported.out);
    const Outcome b = cheatsdb({"build", (dir / "exported.csv").string(),
                                (dir / "second.mdb").string(), "--format", GetParam()});
    ASSERT_EQ(b.status, 0) << b.err;
    // The two databases are compared through the text mdb-export prints for them, not byte by
    // byte.
    EXPECT_EQ(testsupport::dumpTable(Reader::mdbExport, dir / "second.mdb", "Games").out,
              exported.out);
}

// The content depends on the row number alone, so each run builds the same games and a failing row
// can be worked out from its index.
std::vector<Row> manyGames(std::size_t n) {
    std::vector<Row> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Row r = game("Game " + std::to_string(i) + ": \"Episode\" " + std::to_string(i % 7));
        for (std::size_t c = 1; c <= 8; ++c) {
            // The gaps move from row to row so that NULLs fall in changing columns. Row 0 lacks
            // cheat 5 and descriptions 4 and 8; row 1 lacks cheat 4 and descriptions 3 and 7.
            if ((i + c) % 5 != 0)
                r[c] = "CODE" + std::to_string(i * 8 + c);
            if ((i + c) % 4 != 0)
                r[8 + c] = "Does thing " + std::to_string(c) + ", then more";
        }
        // Every third row keeps a NULL memo. The others have 0 to 199 letters, so row 200 gets
        // empty text, not NULL.
        if (i % 3 != 0)
            r[kComments] = repeat("c", i % 200);
        // Rows 1, 10001, 20001 and so on replace the short memo with one of 8000 bytes, which is
        // longer than a page in both formats.
        if (i % 10000 == 1)
            r[kComments] = repeat("long memo line\r\n", 500);
        rows.push_back(std::move(r));
    }
    return rows;
}

TEST_P(RoundTrip, HundredThousandGames) {
    if (!installed(Reader::mdbExport) && !installed(Reader::mdbReader))
        GTEST_SKIP() << "neither mdb-export nor mdb-reader is installed";
    TempDir dir;
    // The sanitizer tree builds and reads back a seeded tenth of the games.
    const testsupport::Sweep sweep("a hundred thousand games", 10);
    std::vector<Row> rows;
    std::uint64_t n = 0;
    // The counter advances for rows that are not taken too, so the sweep chooses by game number.
    // The kept rows supply both the CSV and the expected result, so the two cannot drift apart.
    for (Row& row : manyGames(100000))
        if (sweep.take(n++))
            rows.push_back(std::move(row));
    writeFile(dir / "games.csv", toCsv(gamesHeader(), rows));
    const Outcome b = cheatsdb({"build", (dir / "games.csv").string(), (dir / "games.mdb").string(),
                                "--format", GetParam()});
    ASSERT_EQ(b.status, 0) << b.err;
    expectReadersAgree(dir / "games.mdb", rows);
    expectSound(dir / "games.mdb");
}

// The format's name becomes the suffix of each test's name. GoogleTest accepts only letters,
// digits and underscores there, so a new format value must keep to those.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::Values("jet4", "jet3"),
                         [](const auto& p) { return p.param; });

} // namespace
} // namespace buildertest

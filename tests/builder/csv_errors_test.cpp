// Input that cannot become a Games table: cheatsdb build must fail with a
// message naming the CSV line (and field), and leave OUT as it was.

#include "support.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace buildertest {
namespace {

namespace fs = std::filesystem;

struct BadInput {
    const char* name;
    const char* format;
    std::string csv;
    const char* message; // expected in stderr
};

std::string longText(std::size_t n) {
    return std::string(n, 'x');
}

// `n` grinning faces, each outside the Basic Multilingual Plane.
std::string emoji(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += "\U0001F600";
    return s;
}

std::string gamesLine() {
    std::string h;
    for (const std::string& n : gamesHeader())
        h += (h.empty() ? "" : ",") + n;
    return h + "\n";
}

const std::vector<BadInput>& badInputs() {
    static const std::vector<BadInput> cases = {
        {"UnknownField", "jet4", "Name Of Game,Cheat 9\n\"Doom\",\"x\"\n",
         "games.csv: line 1: unknown field 'Cheat 9'"},
        {"FieldNamedTwice", "jet4", "Name Of Game,name of game\n\"a\",\"b\"\n",
         "line 1: field 'name of game' is named twice"},
        {"EmptyFile", "jet4", "", "the file is empty"},
        {"TextTooLong", "jet4",
         "Name Of Game,Cheat 2\n\"ok\",\"ok\"\n\"Doom\",\"" + longText(256) + "\"\n",
         "games.csv: line 3, field 'Cheat 2': the text is 256 characters long, more than the 255"},
        {"TextTooLongJet3", "jet3", "Disc4\n\"" + longText(300) + "\"\n",
         "line 2, field 'Disc4': the text is 300 characters long"},
        {"EmojiTakeTwoPlaces", "jet4", "Cheat 3\n\"" + emoji(128) + "\"\n",
         "line 2, field 'Cheat 3': the text's 128 characters take 256 places, more than the 255 "
         "the field holds (characters outside the Basic Multilingual Plane, such as emoji, take "
         "two places each)"},
        {"CharacterOutsideCodePage", "jet3", "Name Of Game,Cheat 1\n\"Doom\",\"Жизнь\"\n",
         "line 2, field 'Cheat 1': character U+0416 'Ж' cannot be stored in code page 1252"},
        {"LineCountFollowsQuotedLineBreaks", "jet3",
         "Name Of Game,Comments\n\"a\",\"one\ntwo\nthree\"\n\"b\",\"€ ok, Ł not\"\n",
         "line 5, field 'Comments': character U+0141"},
        {"QuoteNeverClosed", "jet4", "Name Of Game\n\"ok\"\n\"Doom\n",
         "line 3: field 1: the quoted value is never closed"},
        {"TextAfterClosingQuote", "jet4", "Name Of Game,Cheat 1\n\"Doom\"x,\"a\"\n",
         "line 2: field 1: text follows the closing quote"},
        // Guards against lines ended by CR alone being read as one line,
        // refused for an unknown field made of two lines' values.
        {"CarriageReturnLineEnds", "jet4", "Name Of Game,Comments\rDoom,x\rQuake,y\r",
         "games.csv: line 1: the line ends in a carriage return alone (old Mac line ends); "
         "save the file with LF or CR LF line ends"},
        {"CarriageReturnAfterAQuote", "jet4", "\"Name Of Game\"\r\"Doom\"\r",
         "games.csv: line 1: the line ends in a carriage return alone"},
        {"CarriageReturnOnALaterLine", "jet4", "Name Of Game,Cheat 1\r\nDoom,x\rQuake,y\r\n",
         "games.csv: line 2: the line ends in a carriage return alone"},
        {"TooFewFields", "jet4", "Name Of Game,Cheat 1,Disc1\n\"Doom\",\"a\"\n",
         "line 2: 2 fields, but the header names 3"},
        {"NulCharacter", "jet4", std::string("Name Of Game\n\"Do\0om\"\n", 21),
         "line 2, field 'Name Of Game': the text holds a NUL character"},
        {"MalformedUtf8", "jet4", "Name Of Game\n\"Do\xC3\x28m\"\n",
         "line 2, field 'Name Of Game': malformed UTF-8"},
        {"RowTooLargeForAPage", "jet4",
         gamesLine() +
             [] {
                 std::string row;
                 for (int i = 0; i < 17; ++i)
                     row += "\"" + std::string(255, 'Z') + "\",";
                 return row + "\"\"\n";
             }(),
         "line 2: the row needs"},
    };
    return cases;
}

class CsvErrors : public ::testing::TestWithParam<BadInput> {};

TEST_P(CsvErrors, FailNamingTheLineAndLeaveOutUntouched) {
    const BadInput& in = GetParam();
    TempDir dir;
    writeFile(dir / "games.csv", in.csv);
    writeFile(dir / "old.mdb", "the previous database");
    const Outcome r = cheatsdb(
        {"build", (dir / "games.csv").string(), (dir / "old.mdb").string(), "--format", in.format});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(in.message), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir / "old.mdb"), "the previous database");

    // Without an old file, nothing appears: no OUT and no temporary file.
    const Outcome fresh = cheatsdb(
        {"build", (dir / "games.csv").string(), (dir / "new.mdb").string(), "--format", in.format});
    EXPECT_EQ(fresh.status, 1);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"games.csv", "old.mdb"}));
}

INSTANTIATE_TEST_SUITE_P(Inputs, CsvErrors, ::testing::ValuesIn(badInputs()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(BuildCommand, ReplacesAnExistingDatabaseWhole) {
    TempDir dir;
    writeFile(dir / "games.csv", "Name Of Game\n\"Doom\"\n");
    writeFile(dir / "cheats.mdb", std::string(100000, 'o'));
    const Outcome r =
        cheatsdb({"build", (dir / "games.csv").string(), (dir / "cheats.mdb").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(cheatsdb({"check", (dir / "cheats.mdb").string()}).status, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// Guards against a build that read a gigabyte-long field whole, and decoded
// it, before finding it too long: it peaked at 8.4 GB.
TEST(BuildCommand, AHugeFieldIsRefusedBeforeItIsRead) {
    TempDir dir;
    const fs::path csv = dir / "games.csv";
    {
        // One quoted field of a gigabyte, sparse on disk.
        const std::string head = "Name Of Game\n\"";
        writeFile(csv, head);
        fs::resize_file(csv, head.size() + (std::uintmax_t{1} << 30));
        std::ofstream(csv, std::ios::app) << "\"\n";
    }
    for (const char* format : {"jet4", "jet3"}) {
        const Outcome r =
            cheatsdb({"build", csv.string(), (dir / "out.mdb").string(), "--format", format});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("games.csv: line 2, field 'Name Of Game': the value is longer than "
                             "the 765 bytes the field can hold"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.mdb"));
    }
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kilobytes at the peak";
}

TEST(BuildCommand, RefusesAnUnknownFormat) {
    TempDir dir;
    writeFile(dir / "games.csv", "Name Of Game\n\"Doom\"\n");
    const Outcome r = cheatsdb(
        {"build", (dir / "games.csv").string(), (dir / "x.mdb").string(), "--format", "jet5"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown format 'jet5'"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "x.mdb"));
}

} // namespace
} // namespace buildertest

namespace buildertest {
namespace {

// A write that fails part way (here: the file-size limit) must leave no file
// behind and the old database as it was. Every page count up to the full
// file is tried, as a crash test fails the first write, then the second...
TEST(BuildCommand, AFailedWriteLeavesTheOldDatabaseUntouched) {
    if (runProgram({"prlimit", "--version"}).status != 0)
        GTEST_SKIP() << "prlimit is not installed";
    // Past the limit a write fails with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    TempDir dir;
    std::vector<Row> rows;
    for (int i = 0; i < 80; ++i)
        rows.push_back(
            {"Game " + std::to_string(i), std::string(static_cast<std::size_t>(i * 20), 'c')});
    writeFile(dir / "games.csv", toCsv({"Name Of Game", "Comments"}, rows));
    ASSERT_EQ(cheatsdb({"build", (dir / "games.csv").string(), (dir / "full.mdb").string()}).status,
              0);
    const auto fullSize = fs::file_size(dir / "full.mdb");
    fs::remove(dir / "full.mdb");
    writeFile(dir / "old.mdb", "the previous database");
    for (std::uintmax_t limit = 0; limit < fullSize; limit += 4096) {
        const Outcome r =
            runProgram({"prlimit", "--fsize=" + std::to_string(limit), testsupport::cheatsdbPath(),
                        "build", (dir / "games.csv").string(), (dir / "old.mdb").string()});
        ASSERT_EQ(r.status, 1) << "limit " << limit << ": " << r.err;
        // The limit also holds for the file that captures stderr.
        if (limit > 0) {
            EXPECT_NE(r.err.find("failed: File too large"), std::string::npos) << r.err;
        }
        ASSERT_EQ(readFile(dir / "old.mdb"), "the previous database") << "limit " << limit;
        ASSERT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
            << "a temporary file was left behind at limit " << limit;
    }
    const Outcome ok =
        runProgram({"prlimit", "--fsize=" + std::to_string(fullSize), testsupport::cheatsdbPath(),
                    "build", (dir / "games.csv").string(), (dir / "old.mdb").string()});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(cheatsdb({"check", (dir / "old.mdb").string()}).status, 0);
}

} // namespace
} // namespace buildertest

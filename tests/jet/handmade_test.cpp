// The hand-made Access 97 files beyond what the differential tests compare:
// check finds them sound, and the undefined Windows-1252 bytes keep their
// value through a read, a build and an update.

#include "handmade.h"
#include "support/build_games.h"
#include "support/reference_readers.h"

#include <gtest/gtest.h>
#include <jet/check/check.h>
#include <jet/read/database.h>
#include <jet/save/updater.h>

using namespace jettest;
using namespace testsupport;

namespace {

std::string textOf(const jet::Database& db, const std::string& table, std::size_t row,
                   const std::string& column) {
    const jet::Table t = db.table(table);
    const std::size_t c = *t.findColumn(column);
    std::string out;
    std::size_t seen = 0;
    t.scan([&](const jet::RowView& v) {
        if (seen++ == row)
            out = std::string(v.cells[c].text);
    });
    return out;
}

bool holdsGapBytes(const std::filesystem::path& file) {
    const std::vector<std::uint8_t> bytes = readFile(file);
    return std::search(bytes.begin(), bytes.end(), std::begin(kCp1252Gaps),
                       std::end(kCp1252Gaps)) != bytes.end();
}

// Guards against check calling thousands of faults in a sound Jet3 table of
// fixed-length columns, whose rows carry no variable part.
TEST(HandMade, CheckFindsEveryFileSound) {
    for (const std::string& name : handmadeFiles()) {
        const jet::CheckReport report = jet::checkDatabase(handmadeFile(name));
        EXPECT_TRUE(report.supported) << name;
        EXPECT_TRUE(report.faults.empty()) << name << ": " << report.faults.front();
    }
}

TEST(HandMade, AllFixedColumnsReadAsWritten) {
    const jet::Database db = jet::Database::open(handmadeFile("handmade/jet3_all_fixed.mdb"));
    std::vector<std::string> rows;
    db.table(kAllFixedTable).scan([&](const jet::RowView& v) {
        std::string line;
        for (const jet::Cell& c : v.cells)
            line += (c.null ? std::string("NULL") : std::string(c.text)) + "|";
        rows.push_back(line);
    });
    const std::vector<std::string> expected = {
        "1|1|3|1|2.5|01/01/00 12:00:00|",
        "1|2|-7|0|-0.125|NULL|",
        "2147483647|NULL|NULL|1|NULL|01/01/80 06:00:00|",
        "-2|255|32767|0|1e+10|12/30/99 00:00:00|",
    };
    EXPECT_EQ(rows, expected);
}

// Guards against the bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D turning into "?"
// or an error on their way through the engine.
TEST(HandMade, UndefinedCp1252BytesSurviveReadBuildAndUpdate) {
    const std::filesystem::path source = handmadeFile("handmade/jet3_cp1252_gaps.mdb");
    const jet::Database db = jet::Database::open(source);
    EXPECT_EQ(textOf(db, kGapsTable, 1, "Name Of Game"), gapsText());
    EXPECT_EQ(textOf(db, kGapsTable, 1, "Comments"), "memo:" + gapsText().substr(3, 10));

    // Built again from what was read.
    const std::filesystem::path rebuilt = source.parent_path() / "gaps-rebuilt.mdb";
    ASSERT_EQ(testsupport::buildGamesFile("Name Of Game\n\"" + gapsText() + "\"\n", rebuilt,
                                          jet::Version::Jet3),
              "");
    EXPECT_TRUE(holdsGapBytes(rebuilt));
    EXPECT_EQ(textOf(jet::Database::open(rebuilt), kGapsTable, 0, "Name Of Game"), gapsText());

    // Written by an update.
    const std::filesystem::path updated = source.parent_path() / "gaps-updated.mdb";
    std::filesystem::copy_file(source, updated, std::filesystem::copy_options::overwrite_existing);
    const jet::Database before = jet::Database::open(updated);
    const jet::RowRef plain = jet::rowInTableOrder(before, kGapsTable, 1);
    jet::updateField(updated, plain, "Comments", "again " + gapsText());
    const jet::Database after = jet::Database::open(updated);
    EXPECT_EQ(textOf(after, kGapsTable, 0, "Comments"), "again " + gapsText());
    const jet::CheckReport check = jet::checkDatabase(updated);
    EXPECT_TRUE(check.faults.empty());
    EXPECT_TRUE(check.notes.empty());
    std::filesystem::remove(rebuilt);
    std::filesystem::remove(updated);
}

} // namespace

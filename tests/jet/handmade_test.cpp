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

// A row as text, a cell a field: "NULL" for NULL, else the value quoted.
using TextRows = std::vector<std::vector<std::string>>;

TextRows ourRows(const std::filesystem::path& file, const std::string& table) {
    TextRows rows;
    jet::Database::open(file).table(table).scan([&](const jet::RowView& v) {
        std::vector<std::string> row;
        for (const jet::Cell& c : v.cells)
            row.push_back(c.null ? "NULL" : "\"" + std::string(c.text) + "\"");
        rows.push_back(std::move(row));
    });
    return rows;
}

TextRows referenceRows(Reader reader, const std::filesystem::path& file, const std::string& table) {
    const CommandResult r = dumpTable(reader, file, table);
    EXPECT_EQ(r.status, 0) << nameOf(reader) << ": " << r.err;
    const std::vector<CsvRow> csv = parseCsv(r.out);
    TextRows rows;
    for (std::size_t i = 1; i < csv.size(); ++i) {
        std::vector<std::string> row;
        for (const CsvField& f : csv[i])
            row.push_back(!f.quoted && f.text.empty() ? "NULL" : "\"" + f.text + "\"");
        rows.push_back(std::move(row));
    }
    return rows;
}

// Guards against a change to a row written before columns were added to its
// table being refused, or writing the row without a place for those
// columns: the row is written anew with every column, the ones it lacked
// NULL, in one save that check finds sound, counting its rows exactly, and
// both reference readers read back as ours does.
TEST(HandMade, ARowOlderThanItsColumnsIsWrittenAnewWithThemNull) {
    const std::string memo(5000, 'm'); // on a long-value page of its own
    struct Step {
        std::uint64_t row; // in table order, from 1
        std::vector<jet::FieldValue> changes;
    };
    const std::vector<Step> steps = {
        {2, {{kAddedColumn, "Ten"}}},
        {1, {{"Notes", memo}}},
        {3, {{"Name", "Delta"}, {kAddedColumn, "x"}, {"Notes", "short"}}},
        {2, {{kAddedColumn, std::nullopt}, {"Notes", "again"}}},
    };
    const std::string q = "\"";
    const TextRows expected = {
        {q + "Alpha" + q, "NULL", "NULL", q + memo + q},
        {q + "Bravo" + q, "NULL", "NULL", q + "again" + q},
        {q + "Delta" + q, "NULL", q + "x" + q, q + "short" + q},
    };
    for (const char* version : {"jet3", "jet4"}) {
        SCOPED_TRACE(version);
        const std::filesystem::path source =
            handmadeFile(std::string("handmade/") + version + "_older_rows.mdb");
        const std::filesystem::path file = source.parent_path() / "older-updated.mdb";
        std::filesystem::copy_file(source, file, std::filesystem::copy_options::overwrite_existing);
        for (const Step& step : steps) {
            const jet::RowRef ref =
                jet::rowInTableOrder(jet::Database::open(file), kLeftOverTable, step.row);
            jet::updateFields(file, ref, step.changes);
            const jet::CheckReport check = jet::checkDatabase(file);
            EXPECT_TRUE(check.faults.empty()) << check.faults.front();
            EXPECT_TRUE(check.notes.empty()) << check.notes.front();
        }
        EXPECT_EQ(ourRows(file, kLeftOverTable), expected);
        for (const Reader reader : bothReaders) {
            if (!installed(reader))
                continue; // as the differential tests, which skip then
            EXPECT_EQ(referenceRows(reader, file, kLeftOverTable), expected) << nameOf(reader);
        }
        std::filesystem::remove(file);
    }
}

} // namespace

// Changing one text or memo value in place, on real Access files and on
// files we build. After every change the two independent readers must see
// the new value and every other cell of every table unchanged (they list a
// moved row where its data lies, so tables are compared as sets of rows),
// our reader must keep table order, and `cheatsdb check` must pass.

#include "jet/base/endian.h"
#include "jet/base/page_gate.h"
#include "jet/file/journal.h"
#include "jet/format/data_page.h"
#include "jet/format/database_header.h"
#include "jet/format/format.h"
#include "jet/format/slot_table.h"
#include "jet/format/table_definition.h"
#include "jet/format/text.h"
#include "jet/read/database.h"
#include "jet/save/updater.h"
#include "support/build_games.h"
#include "support/crash_points.h"
#include "support/failing_calls.h"
#include "support/reference_readers.h"
#include "support/save_before_lock.h"
#include "support/temp_dir.h"
#include "update_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::CsvRow;
using testsupport::Reader;

namespace {

using namespace updatetest;

// Applies one change and checks everything the readers can see.
void changeAndVerify(const fs::path& file, const std::string& table, std::size_t rowIndex,
                     const std::string& column, const Value& value, bool withReferences) {
    SCOPED_TRACE(file.filename().string() + " " + table + " row " + std::to_string(rowIndex + 1) +
                 " " + column + " <- " +
                 (value ? std::to_string(value->size()) + " bytes" : "NULL"));
    const Snapshot before = snapshot(file);
    std::vector<std::string> tables;
    for (const auto& [name, rows] : before)
        tables.push_back(name);
    const ReferenceView refBefore = withReferences ? referenceView(file, tables) : ReferenceView{};

    const jet::Database db = jet::Database::open(file);
    const std::size_t col = *db.table(table).findColumn(column);
    jet::updateField(file, refs(file, table).at(rowIndex), column, value);

    Snapshot expected = before;
    expected[table][rowIndex][col] = value;
    const Snapshot after = snapshot(file);
    EXPECT_TRUE(after == expected) << "our reader sees something else than the one change";

    std::string report;
    EXPECT_EQ(check(file, &report), 0) << report;

    if (!withReferences)
        return;
    const ReferenceView refAfter = referenceView(file, tables);
    for (const auto& [tool, byTable] : refAfter) {
        for (const auto& [name, rows] : byTable) {
            const auto [gone, added] = difference(refBefore.at(tool).at(name), rows);
            if (name != table || before.at(table)[rowIndex] == after.at(table)[rowIndex]) {
                EXPECT_TRUE(gone.empty() && added.empty())
                    << tool << " sees table " << name << " changed";
                continue;
            }
            // mdb-export prints an empty value as it prints NULL, so that
            // change may be invisible to it.
            if (gone.empty() && added.empty() && tool == "mdb-export" && (!value || value->empty()))
                continue;
            ASSERT_EQ(gone.size(), 1u)
                << tool << " should see exactly one row of " << name << " go";
            ASSERT_EQ(added.size(), 1u)
                << tool << " should see exactly one row of " << name << " come";
            // mdb-export cuts very long memos short; their start must show.
            const std::string expectedCell =
                value && !value->empty() ? "\"" + value->substr(0, 4096) : std::string();
            EXPECT_NE(added[0].find(expectedCell), std::string::npos)
                << tool << " does not show the new value";
        }
    }
}

// Whether the updater refuses the column as indexed (and then changes nothing).
bool indexed(const fs::path& file, const std::string& table, const std::string& column) {
    const auto before = testsupport::readFile(file);
    const jet::RowRef row = refs(file, table).back();
    const Value current = snapshot(file).at(table).back().at(
        *jet::Database::open(file).table(table).findColumn(column));
    try {
        jet::updateField(file, row, column, current);
        return false;
    } catch (const jet::Error& e) {
        EXPECT_NE(std::string(e.what()).find("is indexed"), std::string::npos) << e.what();
        EXPECT_EQ(testsupport::readFile(file), before);
        return true;
    }
}

} // namespace

// Guards against a change that damages its neighbours: rows that shift on
// their page, rows moved to overflow pages, memo chains and freed long values.
TEST(UpdateTest, BuiltFilesThroughEveryKindOfChange) {
    if (!haveReferenceReaders())
        GTEST_SKIP() << "mdb-export, node or mdb-reader is missing (./test installs them)";
    for (const std::string format : {"jet4", "jet3"}) {
        testsupport::TempDir dir;
        const fs::path file = build(dir.path(), format, 300);
        // A text column's whole width, in both formats.
        const std::string disc(255, 'd');
        struct Step {
            std::size_t row;
            const char* column;
            Value value;
        };
        const std::vector<Step> steps = {
            {0, "Comments", std::string()},
            {0, "Comments", std::string("short note")},
            {5, "Cheat 1", std::string("O'Brien, \"quoted\"")},
            {5, "Cheat 1", std::nullopt},
            {5, "Cheat 1", std::string()},
            // A full page cannot take this growth: the row moves.
            {150, "Disc1", disc},
            {150, "Disc2", disc},
            {150, "Comments", repeated("All work and no play. ", 60)},
            // The moved row grows again and moves again.
            {150, "Name Of Game", repeated("Long name ", 250)},
            {299, "Comments", repeated("A long memo line. ", 200 * 1024)},
            {299, "Comments", std::string("back to short")},
            {150, "Disc1", std::string("small again")},
        };
        for (const Step& s : steps)
            changeAndVerify(file, "Games", s.row, s.column, s.value, true);
        if (format == "jet4")
            changeAndVerify(file, "Games", 7, "Disc1", std::string("Ärger, Мир, 中文"), true);
    }
}

// Access-made files: overflow rows, deleted rows, dropped columns, chains.
TEST(UpdateTest, CorpusFilesTakeChangesInEveryTextAndMemoColumn) {
    if (!testsupport::corpusDir())
        GTEST_SKIP() << testsupport::noCorpus();
    if (!haveReferenceReaders())
        GTEST_SKIP() << "mdb-export, node or mdb-reader is missing (./test installs them)";
    testsupport::TempDir dir;
    int changed = 0;
    for (const std::string& rel : testsupport::corpusFiles({"jet3", "jet4"})) {
        const fs::path file = dir.path() / fs::path(rel).filename();
        fs::copy_file(*testsupport::corpusDir() / rel, file, fs::copy_options::overwrite_existing);
        if (check(file) != 0)
            continue; // check's own tests cover what it says of the corpus
        const jet::Database db = jet::Database::open(file);
        for (const std::string& table : db.tableNames()) {
            const jet::Table t = db.table(table);
            const std::size_t rows = refs(file, table).size();
            if (rows == 0)
                continue;
            for (const jet::Column& c : t.columns()) {
                if ((c.type != jet::ColumnType::Text && c.type != jet::ColumnType::Memo) || c.fixed)
                    continue;
                const bool jet3 = db.version() == jet::Version::Jet3;
                const std::size_t limit =
                    c.type == jet::ColumnType::Memo ? 9000 : (jet3 ? c.length : c.length / 2u);
                if (indexed(file, table, c.name))
                    continue;
                for (const Value& v : {Value(std::string()), Value(repeated("Fill ", limit)),
                                       Value(repeated("short", std::min<std::size_t>(limit, 5)))}) {
                    changeAndVerify(file, table, rows - 1, c.name, v, false);
                    ++changed;
                }
            }
        }
        // The independent readers, once per file, over every table.
        std::vector<std::string> tables = db.tableNames();
        const ReferenceView view = referenceView(file, tables);
        const Snapshot ours = snapshot(file);
        for (const auto& [tool, byTable] : view)
            for (const auto& [name, rows] : byTable)
                EXPECT_EQ(rows.size(), ours.at(name).size()) << tool << " " << rel << " " << name;
    }
    EXPECT_GT(changed, 0);
}

// Guards against a failed save leaving a half-written row, map or chain:
// every call that changes the disk fails in turn, alone and as a crash.
TEST(UpdateTest, EveryFaultLeavesExactlyTheOldOrTheNewValue) {
    testsupport::TempDir dir;
    const fs::path file = build(dir.path(), "jet4", 200);
    const std::vector<std::uint8_t> pristine = bytesOf(file);
    const Snapshot old = snapshot(file);
    const jet::RowRef row = refs(file, "Games").at(120);
    const std::string big = repeated("Grown past its page. ", 12000);
    Snapshot grown = old;
    grown["Games"][120][*jet::Database::open(file).table("Games").findColumn("Comments")] = big;
    for (const bool crash : {false, true}) {
        testsupport::CrashPoints points(200);
        while (points.next()) {
            SCOPED_TRACE((crash ? "crash at call " : "failure of call ") +
                         std::to_string(points.at()));
            std::ofstream(file, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(pristine.data()),
                       std::streamsize(pristine.size()));
            jettest::FailingCalls calls(points.at(), crash);
            try {
                jet::updateField(file, row, "Comments", big, calls);
            } catch (const jet::Error&) {
            }
            { jet::Journal reopen(file); }
            const Snapshot now = snapshot(file);
            EXPECT_TRUE(now == old || now == grown);
            EXPECT_EQ(check(file), 0);
            if (!calls.fired()) {
                EXPECT_TRUE(now == grown);
            }
            points.ran(calls.fired());
        }
        ASSERT_TRUE(points.finished());
    }
}

// Crashes a save of `value` at one call after another, until `found` sees
// what it looks for after a crash; false if no crash point gives it.
static bool crashSaveUntil(const fs::path& file, jet::RowRef row, const std::string& value,
                           const std::function<bool()>& found) {
    testsupport::CrashPoints points(100);
    while (points.next()) {
        jettest::FailingCalls calls(points.at(), true);
        try {
            jet::updateField(file, row, "Comments", value, calls);
        } catch (const jet::Error&) {
        }
        if (found())
            return true;
        points.ran(calls.fired());
    }
    return false;
}

// Crashes the update at one call after another until a crash leaves the file
// half changed, with its journal beside it; false if none does.
bool interruptUpdate(const fs::path& file, jet::RowRef row, const std::string& value) {
    const std::vector<std::uint8_t> pristine = bytesOf(file);
    return crashSaveUntil(file, row, value, [&] {
        // Bytes, not a reading: opening the file would itself roll it back.
        if (fs::exists(jet::Journal::journalPath(file)) && bytesOf(file) != pristine)
            return true;
        jet::recoverInterruptedUpdate(file);
        return false;
    });
}

// Guards against judging (or reading) a half-changed file: check first plays
// back the journal an interrupted update left.
TEST(UpdateTest, CheckRollsBackAnInterruptedUpdate) {
    testsupport::TempDir dir;
    const fs::path file = build(dir.path(), "jet4", 50);
    const Snapshot old = snapshot(file);
    ASSERT_TRUE(
        interruptUpdate(file, refs(file, "Games").at(20), repeated("Never finished. ", 400)))
        << "no crash point left a half-changed file behind";
    std::string report;
    EXPECT_EQ(check(file, &report), 0) << report;
    EXPECT_FALSE(fs::exists(jet::Journal::journalPath(file)));
    EXPECT_TRUE(snapshot(file) == old);
}

namespace {

// The journal a save of `value` leaves when it is killed at its first write
// into the file, taken away, with the file left as it was.
std::vector<std::uint8_t> journalOfAKilledSave(const fs::path& file, jet::RowRef row,
                                               const std::string& value) {
    const fs::path journal = jet::Journal::journalPath(file);
    std::vector<std::uint8_t> left;
    // A journal cut short is only discarded: the first whole one is wanted.
    const bool found = crashSaveUntil(file, row, value, [&] {
        if (!fs::exists(journal))
            return false;
        left = bytesOf(journal);
        return jet::recoverInterruptedUpdate(file) == jet::Recovery::RolledBack;
    });
    EXPECT_TRUE(found) << "no crash point left a journal behind";
    return found ? left : std::vector<std::uint8_t>();
}

// A games file of `rows` rows at `file`; `renamed` gives every game another
// name of the same length.
void buildAt(const fs::path& file, int rows, jet::Version version, bool renamed = false) {
    std::string csv = gameRows(rows);
    if (renamed)
        std::replace(csv.begin() + std::ptrdiff_t(csv.find('\n')), csv.end(), 'G', 'H');
    fs::remove(file);
    EXPECT_EQ(testsupport::buildGamesFile(csv, file, version), "");
}

} // namespace

// Guards against playing a journal into a file it was not written for, which
// undid a save the file had committed: a copy of the file (saved the same way
// or another), the file itself after later saves, a rebuilt file, another
// file of the same size, and another version's file.
TEST(UpdateTest, JournalsOfOtherFilesOrStatesAreNeverPlayed) {
    testsupport::TempDir dir;
    const fs::path original = build(dir.path(), "jet4", 60);
    const std::vector<std::uint8_t> pristine = bytesOf(original);
    const jet::RowRef row = refs(original, "Games").at(7);
    const fs::path file = dir.path() / "cheats.mdb";
    const fs::path journal = jet::Journal::journalPath(file);
    auto save = [&](const std::string& value) { jet::updateField(file, row, "Comments", value); };

    struct Case {
        const char* what;
        // Leaves `file` as the journal must not find it, and returns the journal.
        std::function<std::vector<std::uint8_t>()> arrange;
        const char* why; // what the refusal says of the file
    };
    // The journal of a save killed in one copy, beside another copy that
    // committed a save of its own.
    auto twin = [&](std::string killed, std::string committed) {
        return [&, killed, committed] {
            const auto left = journalOfAKilledSave(file, row, killed);
            writeBytes(file, pristine);
            save(committed);
            return left;
        };
    };
    // The journal of a killed save, beside the file built again with other
    // names for its games; with as many games, to the same size.
    auto rebuilt = [&](int games) {
        return [&, games] {
            const auto left = journalOfAKilledSave(file, row, "Before the rebuild.");
            buildAt(file, games, jet::Version::Jet4, true);
            if (games == 60) {
                EXPECT_EQ(fs::file_size(file), pristine.size());
            }
            return left;
        };
    };
    const std::vector<Case> cases = {
        {"a copy that made another save",
         twin("Typed in the first copy.", "Typed in the second copy."),
         "is another copy of that file"},
        {"a copy that made the same save", twin("Typed in both copies.", "Typed in both copies."),
         "is another copy of that file"},
        {"the same file after later saves",
         [&] {
             const auto left = journalOfAKilledSave(file, row, "Typed, then cut off.");
             save("Typed, then cut off.");
             jet::updateField(file, refs(file, "Games").at(30), "Comments", "Another game's.");
             return left;
         },
         "has been saved since"},
        {"a rebuilt file", rebuilt(59), ""},
        {"another file of the same size", rebuilt(60), "neither"},
        {"a Jet4 file beside a Jet3 journal",
         [&] {
             buildAt(file, 60, jet::Version::Jet3);
             const auto left =
                 journalOfAKilledSave(file, refs(file, "Games").at(7), "Jet3's journal.");
             writeBytes(file, pristine);
             return left;
         },
         "-byte pages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(file, pristine);
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with("cheats.mdb-journal"))
                fs::remove(e.path());
        const std::vector<std::uint8_t> left = c.arrange();
        ASSERT_FALSE(left.empty());
        const std::vector<std::uint8_t> before = bytesOf(file);
        writeBytes(journal, left);
        try {
            jet::Database::open(file);
            ADD_FAILURE() << "the journal was taken for the file's own";
        } catch (const jet::Error& e) {
            const std::string error = e.what();
            EXPECT_NE(error.find("cheats.mdb: the rollback journal cheats.mdb-journal does not "
                                 "belong to this file"),
                      std::string::npos)
                << error;
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
            EXPECT_NE(error.find("kept as cheats.mdb-journal.refused"), std::string::npos) << error;
        }
        EXPECT_EQ(bytesOf(file), before) << "a foreign journal was applied";
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(bytesOf(fs::path(journal.string() + ".refused")), left);
        EXPECT_EQ(check(file), 0);
    }
}

TEST(UpdateTest, RefusedChangesLeaveTheFileUntouched) {
    testsupport::TempDir dir;
    const fs::path jet4 = build(dir.path(), "jet4", 10);
    const fs::path jet3 = build(dir.path(), "jet3", 10);
    struct Case {
        fs::path file;
        std::string column;
        Value value;
        std::string message;
    };
    const std::vector<Case> cases = {
        {jet4, "Cheat 1", std::string(256, 'x'),
         "Cheat 1: the text is 256 characters long, more than the 255 the column holds"},
        {jet3, "Cheat 1", std::string(256, 'x'), "the text is 256 characters long"},
        // Fewer characters than the column has places, but each takes two.
        {jet4, "Cheat 1", repeated("\U0001F600", 128 * 4),
         "Cheat 1: the text's 128 characters take 256 places, more than the 255 the column "
         "holds (characters outside the Basic Multilingual Plane, such as emoji, take two "
         "places each)"},
        {jet3, "Disc1", std::string("Мир"), "U+041C"},
        {jet4, "No Such Column", std::string("x"), "no column"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string() + " " + c.column);
        const auto before = bytesOf(c.file);
        try {
            jet::updateField(c.file, refs(c.file, "Games").at(3), c.column, c.value);
            ADD_FAILURE() << "the change was accepted";
        } catch (const jet::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(c.file.string() + ": ", 0), 0u) << e.what();
        }
        EXPECT_EQ(bytesOf(c.file), before);
    }

    // Another writer holds the lock.
    const auto before = bytesOf(jet4);
    const jet::RowRef first = refs(jet4, "Games").at(0);
    jet::Journal other(jet4);
    EXPECT_THROW(jet::updateField(jet4, first, "Comments", std::string("x")), jet::BusyError);
    EXPECT_EQ(bytesOf(jet4), before);
}

namespace {} // namespace

// Guards against a save that followed a damaged usage map into pages it never
// checked: it wrote into the catalog's definition or the global map's page
// header, and reported success.
TEST(UpdateTest, MapsThatNameWrongPagesAreRefused) {
    enum class Craft {
        BitmapEntry, // the Comments map, made a reference map, names the page as its bitmap
        Listed,      // the Comments free-space map lists the page
        Holder,      // the Comments map is said to lie on the page (row 1)
        TableListed, // the Games free-space map lists the page, and a row must move
        Unlisted,    // the page holds the old comment, but the Comments map does not list it
    };
    enum class Target {
        Header,
        GlobalMap,
        CatalogDef,
        CatalogRows,
        OtherDef,
        GamesRows,
        PastEnd,
        OldComment, // the page of the first link of the comment saved before
    };
    struct Case {
        Craft craft;
        Target target;
    };
    // An entry of 0 in a reference map means "no bitmap page yet", so a map
    // cannot name the header that way.
    const std::vector<Case> cases = {
        {Craft::BitmapEntry, Target::GlobalMap},   {Craft::BitmapEntry, Target::CatalogDef},
        {Craft::BitmapEntry, Target::CatalogRows}, {Craft::BitmapEntry, Target::OtherDef},
        {Craft::BitmapEntry, Target::GamesRows},   {Craft::BitmapEntry, Target::PastEnd},
        {Craft::Listed, Target::Header},           {Craft::Listed, Target::GlobalMap},
        {Craft::Listed, Target::CatalogDef},       {Craft::Listed, Target::CatalogRows},
        {Craft::Listed, Target::GamesRows},        {Craft::Listed, Target::PastEnd},
        {Craft::Holder, Target::GlobalMap},        {Craft::Holder, Target::CatalogRows},
        {Craft::TableListed, Target::GlobalMap},   {Craft::TableListed, Target::CatalogRows},
        {Craft::TableListed, Target::OtherDef},    {Craft::TableListed, Target::PastEnd},
        {Craft::Unlisted, Target::OldComment},
    };
    const std::string comment = repeated("Up, up, down, down, left, right. ", 6000);
    for (const std::string format : {"jet4", "jet3"}) {
        testsupport::TempDir dir;
        const fs::path file = build(dir.path(), format, 300);
        const std::vector<std::uint8_t> pristine = bytesOf(file);
        const GamesPages g = gamesPages(file);
        ASSERT_NE(g.comments.owned, 0u);
        ASSERT_NE(g.comments.free, 0u);
        ASSERT_NE(g.def.freeMap, 0u);
        ASSERT_NE(g.otherTdef, 0u);
        ASSERT_NE(g.commentsEntry, 0u);
        const std::map<Target, std::uint32_t> pages = {
            {Target::Header, 0},
            {Target::GlobalMap, jet::kGlobalMapRow.page},
            {Target::CatalogDef, jet::format::kCatalogPage},
            {Target::CatalogRows, g.catalogRows},
            {Target::OtherDef, g.otherTdef},
            {Target::GamesRows, g.rows},
            {Target::PastEnd, g.count + 40},
        };
        const std::size_t row = 150;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            writeBytes(file, pristine);
            std::uint32_t target = c.target == Target::OldComment ? 0 : pages.at(c.target);
            std::string column = "Comments";
            std::string value = comment;
            if (c.craft == Craft::Unlisted) {
                jet::updateField(file, refs(file, "Games").at(row), "Comments", comment);
                // The chain is written back to front: its first link, which
                // the next save reads first, lies on the newest page.
                const std::vector<std::uint8_t> saved = bytesOf(file);
                target = std::uint32_t(saved.size() / g.fmt->pageSize);
                while (!jet::format::holdsLongValues(std::span<const std::uint8_t>(saved).subspan(
                    --target * g.fmt->pageSize, g.fmt->pageSize))) {
                }
                value = "Another " + comment;
            }
            std::vector<std::uint8_t> bytes = bytesOf(file);
            switch (c.craft) {
            case Craft::BitmapEntry: {
                const std::span<std::uint8_t> map = mapRow(bytes, *g.fmt, g.comments.owned);
                std::fill(map.begin(), map.end(), std::uint8_t{0});
                map[0] = jet::format::kUsageMapReference;
                jet::le::put32(map.data() + jet::format::kUsageMapReferenceEntriesOffset, target);
                break;
            }
            case Craft::Listed:
                listOnly(mapRow(bytes, *g.fmt, g.comments.free), target);
                break;
            case Craft::Holder:
                jet::le::put32(bytes.data() + g.commentsEntry + 2,
                               jet::RowPointer{target, 1}.raw());
                break;
            case Craft::TableListed:
                listOnly(mapRow(bytes, *g.fmt, g.def.freeMap), target);
                // Grows past what its full page has left, so the row moves.
                column = "Disc1";
                value = std::string(255, 'd');
                break;
            case Craft::Unlisted:
                listOnly(mapRow(bytes, *g.fmt, g.comments.owned), 0, true);
                break;
            }
            writeBytes(file, bytes);
            SCOPED_TRACE(format + " case " + std::to_string(i) + ": page " +
                         std::to_string(target));

            const testsupport::CommandResult r = testsupport::run(
                std::string(ZENTORRA_CHEATSDB) + " set " + testsupport::shellQuote(file) +
                " Games " + std::to_string(row + 1) + " " + testsupport::shellQuote(column) + " " +
                testsupport::shellQuote(value) + " 2>&1");
            EXPECT_NE(r.status, 0) << "the save went through";
            EXPECT_NE(
                r.out.find(file.filename().string() + ": page " + std::to_string(target) + ": "),
                std::string::npos)
                << r.out;
            EXPECT_TRUE(bytesOf(file) == bytes) << "the file was changed";
            EXPECT_FALSE(fs::exists(jet::Journal::journalPath(file)));
        }
    }
}

// Guards against an Access 2007 file being refused as "not a Jet database",
// which reads as if it were damaged.
TEST(UpdateTest, AceFilesAreRefusedAsReadOnly) {
    if (!testsupport::corpusDir())
        GTEST_SKIP() << testsupport::noCorpus();
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "del.accdb";
    fs::copy_file(*testsupport::corpusDir() / "ace-new/V2007_delTestV2007.accdb", file);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    const auto before = bytesOf(file);
    const std::string message =
        file.string() + ": Access 2007 and later files (.accdb) can be read but not changed";
    // Said before anything else is looked at: the table need not exist.
    for (const char* table : {"MSysCompactError", "NoSuchTable"}) {
        const testsupport::CommandResult r = testsupport::run(
            std::string(ZENTORRA_CHEATSDB) + " set " + testsupport::shellQuote(file) + " " + table +
            " 1 ErrorDescription x 2>&1");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "cheatsdb: " + message + "\n");
    }
    try {
        jet::updateField(file, refs(file, "MSysCompactError").at(0), "ErrorDescription",
                         std::string("x"));
        ADD_FAILURE() << "an ACE file was changed";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.what(), message);
    }
    EXPECT_EQ(bytesOf(file), before);
}

// A password of random letters and digits, made afresh for each run.
std::string randomPassword(std::size_t length) {
    static const char kChars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device device;
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(kChars[device() % (sizeof kChars - 1)]);
    return out;
}

// Sets the database password in page 0 as Access stores it: in the obscured
// header region, Jet3 as code-page bytes, Jet4 as UTF-16LE masked with the
// creation date's whole days.
void setDatabasePassword(const fs::path& file, const std::string& password, bool jet3) {
    std::vector<std::uint8_t> bytes = bytesOf(file);
    const jet::Format& f = jet3 ? jet::kJet3Format : jet::kJet4Format;
    const std::span<std::uint8_t> region =
        std::span<std::uint8_t>(bytes).subspan(jet::format::kObscuredOffset, f.obscuredLength);
    jet::rc4Xor(jet::format::kObscureKey, region);
    std::vector<std::uint8_t> field(f.passwordLength, 0);
    for (std::size_t i = 0; i < password.size(); ++i)
        field[jet3 ? i : 2 * i] = static_cast<std::uint8_t>(password[i]);
    if (!jet3) {
        double created = 0;
        std::memcpy(&created, bytes.data() + f.creationDateOffset, sizeof created);
        jet::format::maskPassword(field, created);
    }
    std::copy(field.begin(), field.end(), bytes.begin() + std::ptrdiff_t(f.passwordOffset));
    jet::rc4Xor(jet::format::kObscureKey, region);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Guards against changing a file whose database password was not given, as
// Access would not; reading it needs none, as both reference readers show,
// and no message repeats a password.
TEST(UpdateTest, APasswordProtectedFileChangesOnlyWithItsPassword) {
    testsupport::TempDir dir;
    for (const char* format : {"jet4", "jet3"}) {
        SCOPED_TRACE(format);
        const bool jet3 = std::string(format) == "jet3";
        const fs::path file = build(dir.path(), format, 10);
        const std::string password = randomPassword(jet3 ? 14 : 20);
        setDatabasePassword(file, password, jet3);
        const Snapshot before = snapshot(file);
        if (haveReferenceReaders()) {
            referenceView(file, {"Games"}); // each reader reads it, or the test fails
            // mdb-reader finds the same password where Access keeps it; the
            // password goes by the environment and is never printed.
            const testsupport::CommandResult same = testsupport::runWithMdbReader(
                "import Reader from 'mdb-reader'; import { readFileSync } from 'node:fs'; "
                "const p = new Reader(readFileSync(process.argv[1])).getPassword(); "
                "process.stdout.write(p === process.env.ZT_PASSWORD ? 'same' : 'different');",
                {file.string()}, {"ZT_PASSWORD=" + password});
            EXPECT_EQ(same.out, "same");
        }
        const auto bytesBefore = bytesOf(file);
        const jet::RowRef row = refs(file, "Games").at(3);

        const std::string wrong = randomPassword(12);
        const std::string cli = std::string(ZENTORRA_CHEATSDB) + " set " +
                                testsupport::shellQuote(file) + " Games 4 Comments changed";
        struct Attempt {
            std::string given;
            std::string message;
        };
        for (const Attempt& a :
             {Attempt{"", "the database has a password; it is changed only when that password "
                          "is given"},
              Attempt{wrong, "the password given is not the database's password"},
              Attempt{password.substr(0, password.size() - 1),
                      "the password given is not the database's password"},
              Attempt{password + "x", "the password given is not the database's password"}}) {
            try {
                jet::updateField(file, row, "Comments", std::string("changed"),
                                 jet::FileCalls::system(), a.given);
                ADD_FAILURE() << "changed without the password";
            } catch (const jet::PasswordError& e) {
                EXPECT_EQ(e.what(), file.string() + ": " + a.message);
            }
            const testsupport::CommandResult r = testsupport::run(
                cli + (a.given.empty() ? "" : " --password " + testsupport::shellQuote(a.given)) +
                " 2>&1");
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find(a.message), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find(password), std::string::npos);
            if (a.given.empty()) {
                EXPECT_NE(r.out.find("(give it with --password)"), std::string::npos) << r.out;
            } else {
                EXPECT_EQ(r.out.find(a.given), std::string::npos);
            }
        }
        EXPECT_EQ(bytesOf(file), bytesBefore);

        // The password is taken from standard input too, out of the process
        // list; once each way.
        const testsupport::CommandResult r = testsupport::run(
            jet3 ? "printf '%s\\n' " + testsupport::shellQuote(password) + " | " + cli +
                       " --password - 2>&1"
                 : cli + " --password " + testsupport::shellQuote(password) + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        Snapshot expected = before;
        expected["Games"][3][*jet::Database::open(file).table("Games").findColumn("Comments")] =
            std::string("changed");
        EXPECT_TRUE(snapshot(file) == expected);
    }
}

std::string exportOf(const fs::path& file, int* status = nullptr) {
    const testsupport::CommandResult r = testsupport::run(
        std::string(ZENTORRA_CHEATSDB) + " export " + testsupport::shellQuote(file) + " 2>&1");
    if (status)
        *status = r.status;
    return r.out;
}

// Guards against a change to the system catalog, after which the file "has no
// table named Games".
TEST(UpdateTest, SystemTablesAreNotChanged) {
    testsupport::TempDir dir;
    const fs::path file = build(dir.path(), "jet4", 10);
    const auto before = bytesOf(file);
    const testsupport::CommandResult r =
        testsupport::run(std::string(ZENTORRA_CHEATSDB) + " set " + testsupport::shellQuote(file) +
                         " MSysObjects 9 Name Renamed 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "cheatsdb: " + file.string() +
                         ": MSysObjects is a table of the system catalog; its rows are not changed "
                         "by hand\n");
    try {
        jet::updateField(file, refs(file, "MSysObjects").at(8), "Name", std::string("Renamed"));
        ADD_FAILURE() << "a catalog row was changed";
    } catch (const jet::Error& e) {
        EXPECT_NE(std::string(e.what()).find("rows of the system catalog"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(bytesOf(file), before);
}

// Guards against readers that do not wait for a writer: export during
// another program's save reported a page past the end of the file, and with
// an interrupted save's journal present it printed the value never committed.
TEST(UpdateTest, ReadersWaitForAWriterAndNeverSeeItsPages) {
    testsupport::TempDir dir;
    const fs::path file = build(dir.path(), "jet4", 50);
    const std::string committed = exportOf(file);
    ASSERT_TRUE(
        interruptUpdate(file, refs(file, "Games").at(20), repeated("Never committed. ", 9000)));
    int status = -1;
    EXPECT_EQ(exportOf(file, &status), committed);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(jet::Journal::journalPath(file)));

    // A save in progress: the reader waits for it to end.
    std::promise<void> locked;
    std::thread writer([&] {
        jet::Journal save(file);
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    locked.get_future().wait();
    EXPECT_EQ(exportOf(file, &status), committed);
    EXPECT_EQ(status, 0);
    writer.join();

    // One that does not end in time is reported as such, not as a fault of the file.
    jet::Journal stuck(file);
    try {
        jet::Database::open(file);
        ADD_FAILURE() << "read while another program writes";
    } catch (const jet::BusyError& e) {
        EXPECT_EQ(e.what(), file.string() + ": another program is saving changes to it; try "
                                            "again in a moment");
    }
}

// Guards against a file that grows at every save of a long comment: freed
// long-value rows and their slots were never used again, and a page whose
// rows were all dropped could not take a full chain link.
TEST(UpdateTest, RepeatedSavesOfOneCommentKeepTheFileSize) {
    for (const std::string format : {"jet4", "jet3"}) {
        SCOPED_TRACE(format);
        testsupport::TempDir dir;
        const fs::path file = build(dir.path(), format, 40);
        const jet::RowRef row = refs(file, "Games").at(7);
        // Five thousand characters: a chain of links on either page size,
        // and a different value each time, so every save rewrites it.
        auto comment = [](int i) {
            return std::to_string(i % 10) + repeated("Press up, up, down. ", 4999);
        };
        jet::updateField(file, row, "Comments", comment(0));
        jet::updateField(file, row, "Comments", comment(1));
        const auto settled = fs::file_size(file);
        // A thousand saves, as the fault was seen; fewer on the small pages,
        // which fill after a handful.
        const int saves = format == "jet4" ? 1000 : 300;
        for (int i = 2; i < saves; ++i)
            jet::updateField(file, row, "Comments", comment(i));
        EXPECT_EQ(fs::file_size(file), settled);
        std::string out;
        EXPECT_EQ(check(file, &out), 0) << out;
        const jet::Database db = jet::Database::open(file);
        const jet::Table t = db.table("Games");
        std::optional<std::string> last;
        t.scan([&](const jet::RowView& v) {
            if (v.ref == row)
                last = std::string(v.cells[*t.findColumn("Comments")].text);
        });
        EXPECT_EQ(last, comment(saves - 1));
    }
}

namespace {

// A Games row's name and comment, as a save of its comment expects them.
std::vector<jet::FieldValue> expecting(const Value& name, const Value& comment) {
    return {{"Name Of Game", name}, {"Comments", comment}};
}

Value valueOf(const fs::path& file, jet::RowRef row, const std::string& column) {
    const jet::Database db = jet::Database::open(file);
    const jet::Table t = db.table("Games");
    const std::size_t col = *t.findColumn(column);
    Value found;
    t.scan([&](const jet::RowView& v) {
        if (v.ref == row)
            found = v.cells[col].null ? Value() : Value(std::string(v.cells[col].text));
    });
    return found;
}

// Counts the calls a save makes to read the file and to sync it.
class CountingCalls : public jet::FileCalls {
  public:
    ssize_t pread(int fd, void* buffer, std::size_t length, off_t offset) override {
        ++reads;
        return FileCalls::pread(fd, buffer, length, offset);
    }
    int fsync(int fd) override {
        ++syncs;
        return FileCalls::fsync(fd);
    }
    int reads = 0;
    int syncs = 0;
};

} // namespace

// Guards against a comment written over what another program saved in it
// since it was read, or into a row that no longer holds the game it was
// read from; and against a conflict told where the row holds what was read.
TEST(UpdateTest, ASaveExpectingValuesIsRefusedWhenTheRowHoldsOthers) {
    const std::string chain = repeated("A chain of links. ", 20000);
    const std::string single = repeated("One long-value row. ", 60);
    const std::string wide(255, 'w');
    using Saves = std::vector<std::pair<std::string, Value>>;
    struct Case {
        const char* name;
        Saves meanwhile; // by another program, after the row was read
        Value readName;
        Value readComment;
        bool conflict;
    };
    const std::vector<Case> cases = {
        {"as read", {}, "Game 150", "Note 150", false},
        {"another comment saved", {{"Comments", "Theirs"}}, "Game 150", "Note 150", true},
        {"the same comment saved", {{"Comments", "Mine"}}, "Game 150", "Note 150", false},
        {"another game's name", {}, "Game 151", "Note 150", true},
        {"empty read, NULL now", {{"Comments", std::nullopt}}, "Game 150", "", true},
        {"NULL read, empty now", {{"Comments", ""}}, "Game 150", std::nullopt, true},
        {"a moved row as read", {{"Disc1", wide}, {"Disc2", wide}}, "Game 150", "Note 150", false},
        {"a moved row, another comment",
         {{"Disc1", wide}, {"Disc2", wide}, {"Comments", "Theirs"}},
         "Game 150",
         "Note 150",
         true},
        {"one long-value row as read", {{"Comments", single}}, "Game 150", single, false},
        {"one long-value row, its last byte changed",
         {{"Comments", single}},
         "Game 150",
         single.substr(0, single.size() - 1) + "!",
         true},
        {"a chain as read", {{"Comments", chain}}, "Game 150", chain, false},
        {"a chain, its last byte changed",
         {{"Comments", chain}},
         "Game 150",
         chain.substr(0, chain.size() - 1) + "!",
         true},
    };
    for (const std::string format : {"jet4", "jet3"}) {
        testsupport::TempDir dir;
        const fs::path pristine = build(dir.path(), format, 300);
        const fs::path file = dir / "copy.mdb";
        const jet::RowRef row = refs(pristine, "Games").at(150);
        for (const Case& c : cases) {
            SCOPED_TRACE(format + ": " + c.name);
            fs::copy_file(pristine, file, fs::copy_options::overwrite_existing);
            for (const auto& [column, value] : c.meanwhile)
                jet::updateField(file, row, column, value);
            const auto before = bytesOf(file);
            const std::vector<jet::FieldValue> now =
                expecting(valueOf(file, row, "Name Of Game"), valueOf(file, row, "Comments"));
            try {
                jet::updateField(file, row, "Comments", std::string("Mine"),
                                 expecting(c.readName, c.readComment));
                EXPECT_FALSE(c.conflict) << "written over what the row holds now";
                EXPECT_EQ(valueOf(file, row, "Comments"), "Mine");
            } catch (const jet::ConflictError& e) {
                EXPECT_TRUE(c.conflict) << e.what();
                ASSERT_EQ(e.found().size(), 2u);
                for (std::size_t i = 0; i < 2; ++i) {
                    EXPECT_EQ(e.found()[i].column, now[i].column);
                    EXPECT_TRUE(e.found()[i].value == now[i].value) << now[i].column;
                }
                EXPECT_EQ(bytesOf(file), before);
            }
        }
    }
}

// Guards against a save into a row that is gone, or into a file whose table
// there is another one, taken for a fault of the file rather than a row no
// longer the one that was read.
TEST(UpdateTest, ASaveExpectingValuesWhereNoSuchRowIsIsAConflict) {
    testsupport::TempDir dir;
    const fs::path file = build(dir.path(), "jet4", 20);
    const jet::RowRef row = refs(file, "Games").at(5);
    const jet::RowRef gone{row.page, 250};
    const auto before = bytesOf(file);
    struct Case {
        const char* name;
        jet::RowRef row;
        std::vector<jet::FieldValue> expected;
    };
    const std::vector<Case> cases = {
        {"a row number the page does not have", gone, expecting("Game 5", "Note 5")},
        {"a column the table does not have", row, {{"Publisher", "id"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            jet::updateField(file, c.row, "Comments", std::string("Mine"), c.expected);
            ADD_FAILURE() << "the save was made";
        } catch (const jet::ConflictError& e) {
            EXPECT_TRUE(e.found().empty());
            EXPECT_EQ(std::string(e.what()).rfind(file.string() + ": ", 0), 0u) << e.what();
        }
        EXPECT_EQ(bytesOf(file), before);
    }
    // A caller that expects nothing hears of a fault of its own.
    try {
        jet::updateField(file, gone, "Comments", std::string("Mine"));
        ADD_FAILURE() << "the save was made";
    } catch (const jet::Error& e) {
        EXPECT_EQ(dynamic_cast<const jet::ConflictError*>(&e), nullptr) << e.what();
    }
}

// Guards against a save that compares before it takes the lock: another
// program's save that lands in between is overwritten unseen.
TEST(UpdateTest, ASaveCommittedJustBeforeTheLockIsNotOverwritten) {
    testsupport::TempDir dir;
    const fs::path file = build(dir.path(), "jet4", 40);
    const jet::RowRef row = refs(file, "Games").at(20);
    jettest::SaveBeforeLock gap(
        [&] { jet::updateField(file, row, "Comments", std::string("Theirs")); });
    try {
        jet::updateField(file, row, "Comments", std::string("Mine"),
                         expecting("Game 20", "Note 20"), gap);
        ADD_FAILURE() << "written over the other save";
    } catch (const jet::ConflictError& e) {
        ASSERT_EQ(e.found().size(), 2u);
        EXPECT_EQ(e.found()[1].value, "Theirs");
    }
    EXPECT_TRUE(gap.ran());
    EXPECT_EQ(valueOf(file, row, "Comments"), "Theirs");
}

// Guards against a save that pays for its precondition: the values are read
// from the pages the save reads anyway, and nothing more is synced.
TEST(UpdateTest, ExpectedValuesCostNoReadsOfTheirOwn) {
    for (const std::string format : {"jet4", "jet3"}) {
        for (const std::string& comment :
             {std::string("Note"), repeated("A chain of links. ", 20000)}) {
            SCOPED_TRACE(format + ", a comment of " + std::to_string(comment.size()) + " bytes");
            testsupport::TempDir dir;
            const fs::path plain = build(dir.path(), format, 100);
            const fs::path checked = dir / "checked.mdb";
            const jet::RowRef row = refs(plain, "Games").at(50);
            jet::updateField(plain, row, "Comments", comment);
            fs::copy_file(plain, checked);
            CountingCalls unchecked, expecting50;
            jet::updateField(plain, row, "Comments", std::string("Mine"), unchecked);
            jet::updateField(checked, row, "Comments", std::string("Mine"),
                             expecting("Game 50", comment), expecting50);
            EXPECT_EQ(expecting50.reads, unchecked.reads);
            EXPECT_EQ(expecting50.syncs, unchecked.syncs);
            EXPECT_TRUE(snapshot(checked) == snapshot(plain));
        }
    }
}

// Power cuts at every point of a save, a build and a rollback. Unlike a
// killed process, a power cut keeps only what was synced: unsynced writes
// may be lost or torn by sector, growth may read as zeros, and directory
// entries may come undone. After each such disk state the next open must
// find exactly the old or exactly the new database, and no journal.

#include "games/merge_into_copy.h"
#include "jet/file/journal.h"
#include "jet/read/database.h"
#include "jet/save/updater.h"
#include "jet/write/create_database.h"
#include "support/build_games.h"
#include "support/power_loss.h"
#include "support/reference_readers.h"
#include "support/sweep.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::DirState;
using testsupport::PowerLossDisk;
using Bytes = testsupport::DiskBytes;

constexpr std::size_t kStatesPerCut = 256;
// The sanitizer tree opens one state in this many (support/sweep.h).
constexpr std::size_t kSampledShare = 6;

const char* const kGames = "\"Name Of Game\",\"Cheat 1\",\"Disc1\",\"Comments\"\n"
                           "\"Doom\",\"iddqd\",\"God mode\",\"Type it during play.\"\n"
                           "\"Quake\",\"god\",\"God mode\",\n"
                           "\"Heretic\",\"quicken\",\"God mode\",\"Type it during play.\"\n";

// The tally of one simulation: how many disk states were opened, and what
// went wrong in those that did not give the old or the new database.
struct Tally {
    std::size_t states = 0;
    std::vector<std::string> faults;

    void expectNone(const std::string& what) const {
        EXPECT_TRUE(faults.empty()) << what << ": " << faults.size() << " of " << states
                                    << " disk states went wrong; the first: " << faults.front();
    }
};

// Puts `state` into `dir`, opens the database there as any reader would
// (which plays back what a save left), and says what is wrong, if anything.
std::optional<std::string> reopen(const fs::path& dir, const std::string& name,
                                  const DirState& state, const Bytes& old, const Bytes& fresh) {
    testsupport::writeDirState(dir, state);
    try {
        jet::Database::open(dir / name);
    } catch (const jet::Error& e) {
        return std::string("the open failed: ") + e.what();
    }
    const DirState after = testsupport::readDirState(dir);
    if (!after.contains(name))
        return "the database is gone";
    if (after.at(name) != old && after.at(name) != fresh)
        return "the database is neither the old nor the new one (" +
               std::to_string(after.at(name).size()) + " bytes)";
    for (const auto& [other, bytes] : after)
        if (other.find("-journal") != std::string::npos)
            return other + " was left behind";
    return std::nullopt;
}

// Every power cut the work recorded by `disk` can suffer, opened in `scratch`.
void judgeEveryCut(const PowerLossDisk& disk, const fs::path& scratch, const std::string& name,
                   const Bytes& old, const Bytes& fresh, Tally& tally) {
    const testsupport::Sweep sweep(name.c_str(), kSampledShare);
    std::uint64_t seen = 0;
    for (std::size_t done = 0; done <= disk.operations(); ++done)
        for (const DirState& state : disk.statesAfter(done, kStatesPerCut)) {
            if (!sweep.take(seen++))
                continue;
            ++tally.states;
            if (const auto fault = reopen(scratch, name, state, old, fresh))
                tally.faults.push_back("cut after change " + std::to_string(done) + ": " + *fault);
        }
}

class PowerLossTest : public ::testing::Test {
  protected:
    fs::path work() const { return work_.path(); }
    fs::path scratch() const { return scratch_.path(); }

    testsupport::TempDir work_;
    testsupport::TempDir scratch_;
};

struct Save {
    const char* what;
    std::vector<std::optional<std::string>> earlier; // saved first, without power cuts
    std::string comment;
    bool reusesPages = false;
};

// Guards against a save that only a killed process survives: several pages
// torn at once, or an appended page that reads as zeros, made the journal
// refuse the file it was written for and left the mix in place.
TEST_F(PowerLossTest, SaveGivesTheOldOrTheNewDatabaseAfterEveryPowerCut) {
    const std::string longText(9000, 'L');
    const std::vector<Save> saves = {
        {"a short comment", {}, "Hold Shift while starting it.", false},
        {"a long comment that adds long-value pages", {}, longText, false},
        {"a save that reuses freed pages",
         {longText, std::string("short")},
         std::string(9000, 'R'),
         true},
    };
    for (const Save& save : saves) {
        SCOPED_TRACE(save.what);
        for (const auto& entry : fs::directory_iterator(work()))
            fs::remove(entry.path());
        const fs::path db = work() / "cheats.mdb";
        ASSERT_EQ(testsupport::buildGamesFile(kGames, db), "");
        const jet::RowRef row = jet::rowInTableOrder(jet::Database::open(db), "Games", 2);
        for (const auto& earlier : save.earlier)
            jet::updateField(db, row, "Comments", earlier);
        const Bytes old = testsupport::readDirState(work()).at("cheats.mdb");

        PowerLossDisk disk(work());
        jet::updateField(db, row, "Comments", save.comment, disk);
        const Bytes fresh = disk.finalContents("cheats.mdb");
        ASSERT_NE(fresh, old);
        if (save.reusesPages) {
            EXPECT_EQ(fresh.size(), old.size()) << "the save was meant to reuse freed pages";
        }

        Tally tally;
        judgeEveryCut(disk, scratch(), "cheats.mdb", old, fresh, tally);
        tally.expectNone(save.what);
    }
}

// The pages of a file.
std::size_t pagesOf(const fs::path& db) {
    return fs::file_size(db) / 4096;
}

std::vector<jet::FieldValue> wideGame(int i) {
    return {{"Name Of Game", "Wide " + std::to_string(i)},
            {"Cheat 1", std::string(250, 'w')},
            {"Disc1", std::string(250, 'v')}};
}

// Guards against an insert or a delete that only a killed process survives:
// a new data or long-value page, a map that took it in, a dropped row or the
// definition's row count reaching the disk apart from the rest of the save.
TEST_F(PowerLossTest, InsertAndDeleteGiveTheOldOrTheNewDatabaseAfterEveryPowerCut) {
    const std::string longText(9000, 'L');
    struct RowSave {
        const char* what;
        std::function<void(const fs::path&)> before; // without power cuts
        std::function<void(const fs::path&, jet::FileCalls&)> save;
        bool addsPages = false;
    };
    auto second = [](const fs::path& db) {
        return jet::rowInTableOrder(jet::Database::open(db), "Games", 2);
    };
    const std::vector<RowSave> saves = {
        {"an insert that fits a page", nullptr,
         [](const fs::path& db, jet::FileCalls& calls) {
             jet::insertRow(db, "Games", {{"Name Of Game", "Doom II"}, {"Cheat 1", "idkfa"}},
                            calls);
         }},
        {"an insert that adds a data page",
         // Wide rows fill the page until the next one would not fit.
         [&](const fs::path& db) {
             for (int i = 0;; ++i) {
                 const fs::path trial = scratch() / "trial.mdb";
                 fs::copy_file(db, trial, fs::copy_options::overwrite_existing);
                 jet::insertRow(trial, "Games", wideGame(99));
                 const bool grew = pagesOf(trial) > pagesOf(db);
                 fs::remove(trial);
                 if (grew)
                     return;
                 jet::insertRow(db, "Games", wideGame(i));
             }
         },
         [](const fs::path& db, jet::FileCalls& calls) {
             jet::insertRow(db, "Games", wideGame(99), calls);
         },
         true},
        {"an insert that adds long-value pages", nullptr,
         [&](const fs::path& db, jet::FileCalls& calls) {
             jet::insertRow(db, "Games", {{"Name Of Game", "Hexen"}, {"Comments", longText}},
                            calls);
         },
         true},
        {"a delete", nullptr,
         [&](const fs::path& db, jet::FileCalls& calls) {
             jet::deleteRow(db, second(db), {}, calls);
         }},
        {"a delete of a row with long values",
         [&](const fs::path& db) { jet::updateField(db, second(db), "Comments", longText); },
         [&](const fs::path& db, jet::FileCalls& calls) {
             jet::deleteRow(db, second(db), {}, calls);
         }},
    };
    for (const RowSave& save : saves) {
        SCOPED_TRACE(save.what);
        for (const auto& entry : fs::directory_iterator(work()))
            fs::remove(entry.path());
        const fs::path db = work() / "cheats.mdb";
        ASSERT_EQ(testsupport::buildGamesFile(kGames, db), "");
        if (save.before)
            save.before(db);
        const Bytes old = testsupport::readDirState(work()).at("cheats.mdb");

        PowerLossDisk disk(work());
        save.save(db, disk);
        const Bytes fresh = disk.finalContents("cheats.mdb");
        ASSERT_NE(fresh, old);
        EXPECT_EQ(fresh.size() > old.size(), save.addsPages);

        Tally tally;
        judgeEveryCut(disk, scratch(), "cheats.mdb", old, fresh, tally);
        EXPECT_GT(tally.states, 0u);
        std::printf("%s: %zu disk states after %zu changes\n", save.what, tally.states,
                    disk.operations());
        tally.expectNone(save.what);
    }
}

// Guards against a rollback that survives a killed process but not a power
// cut: it restored every page and synced once, so a cut midway left several
// pages torn, and the journal then refused the file.
TEST_F(PowerLossTest, RollbackInterruptedByAPowerCutIsFinishedByTheNextOpen) {
    const fs::path db = work() / "cheats.mdb";
    ASSERT_EQ(testsupport::buildGamesFile(kGames, db), "");
    const jet::RowRef row = jet::rowInTableOrder(jet::Database::open(db), "Games", 1);
    const Bytes old = testsupport::readDirState(work()).at("cheats.mdb");
    PowerLossDisk save(work());
    jet::updateField(db, row, "Comments", std::string(9000, 'N'), save);
    const Bytes fresh = save.finalContents("cheats.mdb");

    // Every cut that leaves a save to roll back: the journal complete, and
    // the file some mix of old and new pages.
    Tally tally;
    std::size_t rollbacks = 0;
    const fs::path replay = work() / "replay";
    for (std::size_t done = 0; done <= save.operations(); ++done) {
        for (const DirState& cut : save.statesAfter(done, 8)) {
            if (!cut.contains("cheats.mdb-journal") || cut.at("cheats.mdb") == old)
                continue;
            fs::create_directories(replay);
            testsupport::writeDirState(replay, cut);
            PowerLossDisk rollback(replay);
            try {
                jet::recoverInterruptedUpdate(replay / "cheats.mdb", rollback);
            } catch (const jet::Error&) {
                continue; // a journal that is only half there is discarded, not played
            }
            if (rollback.operations() == 0)
                continue;
            ++rollbacks;
            judgeEveryCut(rollback, scratch(), "cheats.mdb", old, fresh, tally);
        }
    }
    EXPECT_GT(rollbacks, 0u) << "no power cut left a save to roll back";
    tally.expectNone("rollback");
}

// Guards against a build that leaves neither file whole (the new file must
// be on disk before its name replaces the old one), and against the
// temporary file of a build cut short staying beside its output for good.
TEST_F(PowerLossTest, BuildGivesTheOldOrTheNewFileAfterEveryPowerCut) {
    auto build = [&](const fs::path& out, const std::string& tag, jet::FileCalls& calls) {
        jet::DatabaseWriter writer(
            out, jet::Version::Jet4, "Notes",
            {{"Name", jet::ColumnType::Text, 50}, {"Body", jet::ColumnType::Memo, 0}}, calls);
        for (int i = 0; i < 3; ++i)
            writer.addRow(std::vector<std::optional<std::string>>{
                tag + " " + std::to_string(i), std::string(std::size_t(3000 + i), 'b')});
        writer.commit();
    };
    build(work() / "notes.mdb", "Old", jet::FileCalls::system());
    const Bytes old = testsupport::readDirState(work()).at("notes.mdb");
    PowerLossDisk disk(work());
    build(work() / "notes.mdb", "New", disk);
    const Bytes fresh = disk.finalContents("notes.mdb");

    Tally tally;
    const testsupport::Sweep sweep("build", kSampledShare);
    std::uint64_t seen = 0;
    for (std::size_t done = 0; done <= disk.operations(); ++done)
        for (const DirState& state : disk.statesAfter(done, kStatesPerCut)) {
            if (!sweep.take(seen++))
                continue;
            ++tally.states;
            testsupport::writeDirState(scratch(), state);
            const Bytes now = testsupport::readDirState(scratch()).at("notes.mdb");
            if (now != old && now != fresh)
                tally.faults.push_back("cut after change " + std::to_string(done) +
                                       ": notes.mdb is neither the old nor the new file");
            if (state.size() == 1)
                continue;
            build(scratch() / "notes.mdb", "Next", jet::FileCalls::system());
            if (testsupport::readDirState(scratch()).size() != 1)
                tally.faults.push_back("cut after change " + std::to_string(done) +
                                       ": the next build left a temporary file behind");
        }
    tally.expectNone("build");
}

// Guards against a switch to a merged copy that a power cut can leave with
// the merged copy beside the old base (the next merge would then take the
// user's changes for the maker's), the old copy beside the new base (the
// maker's changes for the user's), or no copy at all.
TEST_F(PowerLossTest, SwitchToAMergedCopyGivesTheOldOrTheMergedPairAfterEveryPowerCut) {
    const fs::path copy = work() / "cheats.mdb";
    const fs::path installed = scratch() / "installed";
    fs::create_directories(installed);
    ASSERT_EQ(testsupport::buildGamesFile(kGames, work() / "cheats.mdb.base"), "");
    fs::copy_file(work() / "cheats.mdb.base", copy);
    const jet::RowRef row = jet::rowInTableOrder(jet::Database::open(copy), "Games", 2);
    jet::updateField(copy, row, "Comments", std::string("my own note"));
    std::ofstream(work() / "cheats.mdb.installed") << "old\n";
    ASSERT_EQ(
        testsupport::buildGamesFile(std::string(kGames) + "\"Hexen\",\"satan\",\"God mode\",\n",
                                    installed / "cheats.mdb"),
        "");
    const DirState before = testsupport::readDirState(work());
    const Bytes newBase = testsupport::readFile(installed / "cheats.mdb");

    PowerLossDisk disk(work());
    games::mergeIntoCopy(copy, installed / "cheats.mdb",
                         {installed / "cheats.mdb", std::string("new\n")}, disk);
    const DirState after = testsupport::readDirState(work());
    ASSERT_NE(after.at("cheats.mdb"), before.at("cheats.mdb"));
    ASSERT_EQ(after.at("cheats.mdb.base"), newBase);
    ASSERT_EQ(after.at("cheats.mdb.before-merge"), before.at("cheats.mdb"));

    const fs::path replay = scratch() / "replay";
    fs::create_directories(replay);
    Tally tally;
    const std::vector<std::string> pair = {"cheats.mdb", "cheats.mdb.base", "cheats.mdb.installed"};
    for (std::size_t done = 0; done <= disk.operations(); ++done)
        for (const DirState& state : disk.statesAfter(done, 32)) {
            ++tally.states;
            const std::string cut = "cut after change " + std::to_string(done) + ": ";
            testsupport::writeDirState(replay, state);
            try {
                games::finishInterruptedMerge(replay / "cheats.mdb");
            } catch (const jet::Error& e) {
                tally.faults.push_back(cut + "the next start failed: " + e.what());
                continue;
            }
            const DirState now = testsupport::readDirState(replay);
            bool asBefore = true;
            bool asAfter = true;
            for (const std::string& name : pair) {
                asBefore = asBefore && now.contains(name) && now.at(name) == before.at(name);
                asAfter = asAfter && now.contains(name) && now.at(name) == after.at(name);
            }
            if (!asBefore && !asAfter)
                tally.faults.push_back(cut + "the copy, its base and its stamp are no pair");
            if (asAfter && now.at("cheats.mdb.before-merge") != before.at("cheats.mdb"))
                tally.faults.push_back(cut + "the merged copy has lost the earlier one");
            for (const char* left : {"cheats.mdb.merging", "cheats.mdb.switching",
                                     "cheats.mdb.base.merging", "cheats.mdb.installed.merging"})
                if (now.contains(left))
                    tally.faults.push_back(cut + left + " was left behind");
        }
    EXPECT_GT(disk.operations(), 20u);
    tally.expectNone("switch");
}

} // namespace

// Real processes killed at each of their disk writes, and what the next
// command then finds.

#include "commands.h"
#include "support/crash_points.h"
#include "support/reference_readers.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using journaltest::cheatsdb;
using journaltest::q;
using journaltest::ScratchDir;

// The tag goes into each game's name, which keeps two builds apart in an export. Row 8 of "Game"
// reads "Game 8","CODE8","Does thing","Note 8".
std::string gamesCsv(int count, const std::string& tag) {
    std::string csv = "\"Name Of Game\",\"Cheat 1\",\"Disc1\",\"Comments\"\n";
    for (int i = 0; i < count; ++i)
        csv += "\"" + tag + " " + std::to_string(i) + "\",\"CODE" + std::to_string(i) +
               "\",\"Does thing\",\"Note " + std::to_string(i) + "\"\n";
    return csv;
}

// Guards against a kill during a save leaving a file that a later build,
// set, check or export turns into neither the old nor the new database: the
// journal played into a rebuilt file, or left beside a symbolic link while
// another name reaches the file.
class CrashTest : public ::testing::TestWithParam<std::string> {};

// The exports allowed after each follow-up are first recorded from unkilled runs. Then the save is
// killed at one call after another, the follow-up command runs, and the resulting export must be
// one of those recorded.
TEST_P(CrashTest, KillAtEveryWriteOfASetLeavesTheOldOrTheNewDatabase) {
    const std::string followUp = GetParam();
    ScratchDir dir;
    const fs::path db = dir.path() / "db.mdb";
    const fs::path link = dir.path() / "link.mdb";
    const fs::path oldCsv = dir.path() / "old.csv";
    const fs::path otherCsv = dir.path() / "other.csv";
    std::ofstream(oldCsv) << gamesCsv(40, "Game");
    std::ofstream(otherCsv) << gamesCsv(12, "Rebuilt");
    int status = -1;
    cheatsdb("build " + q(oldCsv) + " " + q(db), &status);
    ASSERT_EQ(status, 0);
    // The link holds just the file name, which is resolved in the link's own directory.
    fs::create_symlink(db.filename(), link);
    const std::vector<std::uint8_t> pristine = testsupport::readFile(db);
    // Puts the freshly built bytes back under the same name. The link refers to that name and not
    // to the old file, so it still reaches the new one.
    auto restore = [&] {
        fs::remove(db);
        std::ofstream(db, std::ios::binary)
            .write(reinterpret_cast<const char*>(pristine.data()),
                   std::streamsize(pristine.size()));
    };

    // The save a kill interrupts (long enough for a chain of long-value
    // rows), and the one a later `set` makes.
    const std::string value(9000, 'n');
    const std::string save = "Games 8 Comments " + value;
    // This changes another row than the interrupted save does, so an export shows separately
    // whether each of the two took effect.
    const std::string second = "Games 3 Comments Second";
    auto exportNow = [&] { return cheatsdb("export " + q(db)); };
    const std::string oldExport = exportNow();
    std::map<std::string, std::set<std::string>> expected;
    // These two commands change no data themselves, so the outcome is the old table or, added
    // further down, the table with the save in it.
    expected["check"] = expected["export"] = {oldExport};
    cheatsdb("set " + q(db) + " " + second);
    expected["set"] = {exportNow()};
    restore();
    cheatsdb("set " + q(db) + " " + save);
    expected["check"].insert(exportNow());
    expected["export"].insert(exportNow());
    // There is no restore before this one: it adds the case where the interrupted save counts as
    // done and the second set builds on it.
    cheatsdb("set " + q(db) + " " + second);
    expected["set"].insert(exportNow());
    cheatsdb("build " + q(otherCsv) + " " + q(db));
    // A build replaces the whole table, so there is a single right outcome, whether or not the
    // save had got through.
    expected["build"] = {exportNow()};
    // If both tables exported alike, the build case could not tell a journal played into the
    // rebuilt file from a correct result.
    ASSERT_NE(*expected["build"].begin(), oldExport);

    for (const bool throughLink : {false, true}) {
        // The save goes through one name, what follows through the other.
        const fs::path saved = throughLink ? link : db;
        const fs::path next = throughLink ? db : link;
        testsupport::CrashPoints points(100);
        int kills = 0;
        while (points.next()) {
            const int at = points.at();
            bool finished = false;
            // Each call number is tried twice: killed before the call happens, then, if the call
            // is a write, after half its bytes are written.
            for (const bool half : {false, true}) {
                SCOPED_TRACE(std::string(throughLink ? "through the link, " : "") + "kill at " +
                             std::to_string(at) + (half ? " halfway" : "") + ", then " + followUp);
                restore();
                std::string crash;
                // The settings become a NAME='value' prefix to this one shell command, so the
                // commands that follow run without the crash library's settings.
                for (const auto& [name, setting] :
                     testsupport::crashAtCallEnvironment(ZENTORRA_CRASH_LIBRARY, at, half))
                    crash += name + "=" + testsupport::shellQuote(setting) + " ";
                cheatsdb("set " + q(saved) + " " + save, &status, crash);
                // A save that finishes made fewer than `at` calls.
                finished = status == 0;
                // Status 3 comes from the crash library when a halfway kill falls on a call that
                // writes no bytes. The round before has already killed the process at that call.
                if (finished || status == 3)
                    break; // done, or no write to tear at this call
                // A shell reports death by a signal as 128 plus its number, so SIGKILL gives 137.
                // Any other status means that the save ended by itself.
                ASSERT_EQ(status, 128 + 9) << "the save failed instead of being killed";
                ++kills;

                std::string seen;
                std::string out;
                if (followUp == "build") {
                    out = cheatsdb("build " + q(otherCsv) + " " + q(next), &status);
                    EXPECT_EQ(status, 0) << out;
                    // The build's own success does not show that the old journal stayed out of the
                    // new file, so the result is checked as well.
                    out = cheatsdb("check " + q(next), &status);
                    EXPECT_EQ(status, 0) << out;
                } else if (followUp == "set") {
                    out = cheatsdb("set " + q(next) + " " + second, &status);
                    EXPECT_EQ(status, 0) << out;
                } else if (followUp == "check") {
                    out = cheatsdb("check " + q(next), &status);
                    EXPECT_EQ(status, 0) << out;
                } else {
                    // The export's own output is judged first, because it is the first read after
                    // the kill; the export further down reads through the file's own name.
                    seen = cheatsdb("export " + q(next), &status);
                    EXPECT_EQ(status, 0) << seen;
                    EXPECT_TRUE(expected[followUp].contains(seen)) << seen.substr(0, 300);
                }
                seen = exportNow();
                EXPECT_TRUE(expected[followUp].contains(seen)) << seen.substr(0, 300);
                // The journal is named after the file even if the save went through the link, and
                // it must be gone by now. A .refused file would mean that it was set aside as
                // foreign instead of being dealt with.
                EXPECT_FALSE(fs::exists(dir.path() / "db.mdb-journal"));
                EXPECT_FALSE(fs::exists(dir.path() / "link.mdb-journal"));
                EXPECT_FALSE(fs::exists(dir.path() / "db.mdb-journal.refused"));
                EXPECT_TRUE(fs::is_symlink(link));
            }
            // A round ended by status 3 still counts as having reached its call, so the sweep goes
            // on to the next one.
            points.ran(!finished);
        }
        ASSERT_TRUE(points.finished()) << "the save never finished";
        // Were the crash library not loaded, the first save would simply finish and every check
        // above would be skipped; the count catches that.
        EXPECT_GT(kills, 5) << followUp;
    }
}

INSTANTIATE_TEST_SUITE_P(FollowedBy, CrashTest,
                         ::testing::Values("build", "set", "check", "export"));

} // namespace

namespace {

// One insert or delete through cheatsdb: what is done first, unkilled, and
// the command a kill interrupts.
struct RowCommand {
    // This becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> before; // DB stands for the file
    std::string command;
    bool fillPage = false; // wide rows first, until `command` needs a new page
};

// Test names and failures show the case by its name.
void PrintTo(const RowCommand& c, std::ostream* out) {
    *out << c.name;
}

// Replaces the first "DB" only, which comes before any row text in these commands. A command
// without it makes replace throw, as find then returns npos.
std::string withFile(std::string command, const fs::path& db) {
    return command.replace(command.find("DB"), 2, q(db));
}

// The two long cells hold 500 characters, so a few such rows fill a page. The quotes are for the
// shell, which would split the arguments at their spaces.
std::string wideGame(int i) {
    return "\"Name Of Game=Wide " + std::to_string(i) + "\" \"Cheat 1=" + std::string(250, 'w') +
           "\" \"Disc1=" + std::string(250, 'v') + "\"";
}

class RowCrashTest : public ::testing::TestWithParam<RowCommand> {};

} // namespace

// Guards against a kill during an insert or a delete leaving a file that
// check finds faulty or export reads as neither the old nor the new table.
TEST_P(RowCrashTest, KillAtEveryWriteLeavesTheOldOrTheNewDatabase) {
    const RowCommand& c = GetParam();
    ScratchDir dir;
    const fs::path db = dir.path() / "db.mdb";
    const fs::path csv = dir.path() / "games.csv";
    std::ofstream(csv) << gamesCsv(40, "Game");
    int status = -1;
    cheatsdb("build " + q(csv) + " " + q(db), &status);
    ASSERT_EQ(status, 0);
    for (const std::string& step : c.before) {
        const std::string out = cheatsdb(withFile(step, db), &status);
        ASSERT_EQ(status, 0) << out;
    }
    const fs::path trial = dir.path() / "trial.mdb";
    // Each turn tries the command on a copy. If the copy grows, the real file is just one command
    // short of a new page and is left like that; otherwise it gets one more wide row. Counting
    // starts at 1 because the command itself inserts "Wide 0".
    for (int i = 1; c.fillPage; ++i) {
        fs::copy_file(db, trial, fs::copy_options::overwrite_existing);
        cheatsdb(withFile(c.command, trial), &status);
        ASSERT_EQ(status, 0);
        if (fs::file_size(trial) > fs::file_size(db))
            break;
        cheatsdb(withFile("insert DB Games " + wideGame(i), db), &status);
        ASSERT_EQ(status, 0);
    }
    auto run = [&](const std::string& environment) {
        return cheatsdb(withFile(c.command, db), &status, environment);
    };
    // Taken after the preparing steps and the filling, so each restore leads back to the state in
    // which the command is about to run.
    const std::vector<std::uint8_t> pristine = testsupport::readFile(db);
    auto restore = [&] {
        fs::remove(db);
        std::ofstream(db, std::ios::binary)
            .write(reinterpret_cast<const char*>(pristine.data()),
                   std::streamsize(pristine.size()));
    };
    const std::string oldExport = cheatsdb("export " + q(db));
    const std::string out = run("");
    ASSERT_EQ(status, 0) << out;
    const std::string newExport = cheatsdb("export " + q(db));
    // If the command changed nothing, the old and the new table would be the same and the
    // comparison below would prove little.
    ASSERT_NE(newExport, oldExport);

    testsupport::CrashPoints points(100);
    int kills = 0;
    while (points.next()) {
        bool finished = false;
        for (const bool half : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + ": kill at " + std::to_string(points.at()) +
                         (half ? " halfway" : ""));
            restore();
            std::string crash;
            for (const auto& [name, setting] :
                 testsupport::crashAtCallEnvironment(ZENTORRA_CRASH_LIBRARY, points.at(), half))
                crash += name + "=" + testsupport::shellQuote(setting) + " ";
            run(crash);
            finished = status == 0;
            if (finished || status == 3)
                break;
            ASSERT_EQ(status, 128 + 9) << "the save failed instead of being killed";
            ++kills;
            // The check is the first command to open the file after the kill, so it meets whatever
            // the interrupted save left. The export then shows which of the two tables came out.
            const std::string report = cheatsdb("check " + q(db), &status);
            EXPECT_EQ(status, 0) << report;
            const std::string seen = cheatsdb("export " + q(db));
            EXPECT_TRUE(seen == oldExport || seen == newExport) << seen.substr(0, 300);
            EXPECT_FALSE(fs::exists(dir.path() / "db.mdb-journal"));
        }
        points.ran(!finished);
    }
    ASSERT_TRUE(points.finished()) << "the save never finished";
    EXPECT_GT(kills, 5);
}

// The 9000-character comments do not fit on one page, so these cases write or release several. Row
// 7 is given such a comment first, so that deleting it has long values to deal with. The escaped
// space keeps "Cheat 1=idkfa" a single shell argument.
INSTANTIATE_TEST_SUITE_P(
    Rows, RowCrashTest,
    ::testing::Values(
        RowCommand{
            "InsertFittingAPage", {}, "insert DB Games \"Name Of Game=Doom II\" Cheat\\ 1=idkfa"},
        RowCommand{"InsertAddingADataPage", {}, "insert DB Games " + wideGame(0), true},
        RowCommand{"InsertAddingLongValuePages",
                   {},
                   "insert DB Games \"Name Of Game=Hexen\" Comments=" + std::string(9000, 'L')},
        RowCommand{"Delete", {}, "delete DB Games 7"},
        RowCommand{"DeleteWithLongValues",
                   {"set DB Games 7 Comments " + std::string(9000, 'L')},
                   "delete DB Games 7"}),
    [](const ::testing::TestParamInfo<RowCommand>& p) { return std::string(p.param.name); });

// Real processes killed at each of their disk writes, and what the next
// command then finds.

#include "commands.h"
#include "support/crash_points.h"
#include "support/reference_readers.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using journaltest::cheatsdb;
using journaltest::q;
using journaltest::ScratchDir;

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
    fs::create_symlink(db.filename(), link);
    const std::vector<std::uint8_t> pristine = testsupport::readFile(db);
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
    const std::string second = "Games 3 Comments Second";
    auto exportNow = [&] { return cheatsdb("export " + q(db)); };
    const std::string oldExport = exportNow();
    std::map<std::string, std::set<std::string>> expected;
    expected["check"] = expected["export"] = {oldExport};
    cheatsdb("set " + q(db) + " " + second);
    expected["set"] = {exportNow()};
    restore();
    cheatsdb("set " + q(db) + " " + save);
    expected["check"].insert(exportNow());
    expected["export"].insert(exportNow());
    cheatsdb("set " + q(db) + " " + second);
    expected["set"].insert(exportNow());
    cheatsdb("build " + q(otherCsv) + " " + q(db));
    expected["build"] = {exportNow()};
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
            for (const bool half : {false, true}) {
                SCOPED_TRACE(std::string(throughLink ? "through the link, " : "") + "kill at " +
                             std::to_string(at) + (half ? " halfway" : "") + ", then " + followUp);
                restore();
                std::string crash;
                for (const auto& [name, setting] :
                     testsupport::crashAtCallEnvironment(ZENTORRA_CRASH_LIBRARY, at, half))
                    crash += name + "=" + testsupport::shellQuote(setting) + " ";
                cheatsdb("set " + q(saved) + " " + save, &status, crash);
                // A save that finishes made fewer than `at` calls.
                finished = status == 0;
                if (finished || status == 3)
                    break; // done, or no write to tear at this call
                ASSERT_EQ(status, 128 + 9) << "the save failed instead of being killed";
                ++kills;

                std::string seen;
                std::string out;
                if (followUp == "build") {
                    out = cheatsdb("build " + q(otherCsv) + " " + q(next), &status);
                    EXPECT_EQ(status, 0) << out;
                    out = cheatsdb("check " + q(next), &status);
                    EXPECT_EQ(status, 0) << out;
                } else if (followUp == "set") {
                    out = cheatsdb("set " + q(next) + " " + second, &status);
                    EXPECT_EQ(status, 0) << out;
                } else if (followUp == "check") {
                    out = cheatsdb("check " + q(next), &status);
                    EXPECT_EQ(status, 0) << out;
                } else {
                    seen = cheatsdb("export " + q(next), &status);
                    EXPECT_EQ(status, 0) << seen;
                    EXPECT_TRUE(expected[followUp].contains(seen)) << seen.substr(0, 300);
                }
                seen = exportNow();
                EXPECT_TRUE(expected[followUp].contains(seen)) << seen.substr(0, 300);
                EXPECT_FALSE(fs::exists(dir.path() / "db.mdb-journal"));
                EXPECT_FALSE(fs::exists(dir.path() / "link.mdb-journal"));
                EXPECT_FALSE(fs::exists(dir.path() / "db.mdb-journal.refused"));
                EXPECT_TRUE(fs::is_symlink(link));
            }
            points.ran(!finished);
        }
        ASSERT_TRUE(points.finished()) << "the save never finished";
        EXPECT_GT(kills, 5) << followUp;
    }
}

INSTANTIATE_TEST_SUITE_P(FollowedBy, CrashTest,
                         ::testing::Values("build", "set", "check", "export"));

} // namespace

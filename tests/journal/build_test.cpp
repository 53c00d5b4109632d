// Replacing a database with a newly built one: every disk call failed in
// turn, and the file a build replaces in its odd forms.

#include "commands.h"
#include "jet/check/check.h"
#include "jet/read/database.h"
#include "jet/write/create_database.h"
#include "support/crash_points.h"
#include "support/failing_calls.h"
#include "support/reference_readers.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using journaltest::cheatsdb;
using journaltest::q;
using journaltest::ScratchDir;

using Bytes = std::vector<std::uint8_t>;

// The stream is a temporary that dies at the end of the statement, so the bytes are flushed and
// the file is closed before the caller goes on.
void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Collects the first cell of each row in scan order, so comparing the result with an expected list
// checks the number of rows and their order as well as the text.
std::vector<std::string> names(const fs::path& file) {
    std::vector<std::string> out;
    jet::Database::open(file).table("Notes").scan(
        [&](const jet::RowView& row) { out.emplace_back(row.cells[0].text); });
    return out;
}

// The writer does its disk work through `calls`, which lets a test pass in calls that fail;
// without the argument the system's own are used. Row i is named by the tag and its number, such
// as "New 0".
void buildNotes(const fs::path& out, const std::string& tag, int rows,
                jet::FileCalls& calls = jet::FileCalls::system()) {
    jet::DatabaseWriter writer(
        out, jet::Version::Jet4, "Notes",
        {{"Name", jet::ColumnType::Text, 50}, {"Body", jet::ColumnType::Memo, 0}}, calls);
    for (int i = 0; i < rows; ++i) {
        // Body grows by one character per row, from 3000 up. Twenty rows hold 60,190 characters,
        // far more than one page, so the build has many disk calls to fail.
        const std::vector<std::optional<std::string>> row = {
            tag + " " + std::to_string(i), std::string(std::size_t(3000 + i), 'b')};
        writer.addRow(row);
    }
    // An exception from addRow skips the commit, and the writer is then destroyed with its work
    // uncommitted.
    writer.commit();
}

// Guards against a build that fails or stops midway leaving a damaged file,
// or a temporary file behind, and a failed directory sync going unreported:
// each of the writer's disk calls fails in turn, alone and as a crash.
TEST(BuildTest, EveryFaultLeavesTheOldFileOrTheNewOne) {
    ScratchDir dir;
    const fs::path out = dir.path() / "notes.mdb";
    buildNotes(out, "Old", 3);
    // The old file is kept in memory because each round below empties the directory and writes it
    // anew.
    const Bytes old = testsupport::readFile(out);
    const std::vector<std::string> fresh = [&] {
        std::vector<std::string> n;
        for (int i = 0; i < 20; ++i)
            n.push_back("New " + std::to_string(i));
        return n;
    }();
    for (const bool crash : {false, true}) {
        testsupport::CrashPoints points(500);
        while (points.next()) {
            SCOPED_TRACE((crash ? "crash at call " : "failure of call ") +
                         std::to_string(points.at()));
            // Each round starts from a directory holding just the old file, so nothing a crashed
            // round left behind takes part in the next one.
            for (const auto& entry : fs::directory_iterator(dir.path()))
                fs::remove(entry.path());
            writeBytes(out, old);
            jettest::FailingCalls calls(points.at(), crash);
            std::string error;
            try {
                // A jet::Error is the one accepted way to fail. An `error` still empty afterwards
                // means that the build returned normally.
                buildNotes(out, "New", 20, calls);
            } catch (const jet::Error& e) {
                error = e.what();
            }
            // A file that differs from the old one by even a byte has to pass below as the
            // complete new database.
            const bool kept = testsupport::readFile(out) == old;
            if (!kept) {
                EXPECT_EQ(names(out), fresh);
                // names() reads a single column, so the check is what covers the rest of the file.
                const jet::CheckReport check = jet::checkDatabase(out);
                EXPECT_TRUE(check.faults.empty());
                // The streamed part is evaluated only if the expectation fails, so front() is not
                // called on an empty list.
                EXPECT_TRUE(check.notes.empty()) << check.notes.front();
                // A build can still fail once the new file has taken the name, for example in the
                // directory sync. The message must then say so, or the user would believe that the
                // old data is still there.
                if (!error.empty()) {
                    EXPECT_NE(error.find("the new file is in place, but"), std::string::npos)
                        << error;
                }
            } else if (!crash) {
                EXPECT_FALSE(error.empty()) << "a failed build reported success";
            }
            // A crashed build cannot clean up after itself, so leftovers are allowed there;
            // NextBuildRemovesWhatDeadBuildsLeftAndNothingElse covers their removal.
            if (!crash) {
                EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1)
                    << "a temporary file was left behind";
            }
            // If the fault did not fire, the build made fewer calls than points.at() and ran
            // undisturbed, so it must have succeeded. The lower bound keeps the sweep from passing
            // with hardly any disk call tried.
            if (!calls.fired()) {
                EXPECT_GT(points.at(), 20) << "too few calls went through FileCalls";
                EXPECT_FALSE(kept);
                EXPECT_EQ(error, "");
            }
            points.ran(calls.fired());
        }
        ASSERT_TRUE(points.finished()) << "the build never completed";
    }
}

// Guards against a build replacing a symbolic link with a file (its target
// keeping the old data), replacing a device or a FIFO, and making a private
// file readable by all.
TEST(BuildTest, OutIsWrittenThroughItsLinkAndKeepsItsMode) {
    ScratchDir dir;
    const fs::path csv = dir.path() / "games.csv";
    std::ofstream(csv) << "\"Name Of Game\",\"Comments\"\n\"Doom\",\"IDDQD\"\n";
    const fs::path real = dir.path() / "real";
    // The target gets a directory of its own, apart from the link and the CSV, so the count of
    // entries below shows a temporary file left beside it.
    fs::create_directory(real);
    const fs::path target = real / "private.mdb";
    buildNotes(target, "Old", 2);
    ::chmod(target.c_str(), 0600);
    const fs::path link = dir.path() / "link.mdb";
    fs::create_symlink(target, link);

    int status = -1;
    const std::string out = cheatsdb("build " + q(csv) + " " + q(link), &status);
    EXPECT_EQ(status, 0) << out;
    // is_symlink looks at the link itself. A build that renamed its result over the link would
    // have left a regular file here.
    EXPECT_TRUE(fs::is_symlink(link));
    // Reading through the target's own name shows that the data went to the file behind the link.
    EXPECT_NE(cheatsdb("export " + q(target)).find("\"Doom\""), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(real), {}), 1);

    // The mask can be read only by setting it, so it is set to 0 and put back at once. The command
    // run below inherits it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const fs::path fresh = dir.path() / "fresh.mdb";
    cheatsdb("build " + q(csv) + " " + q(fresh), &status);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // With no earlier file to take a mode from, the usual rule for new files applies: a mask of
    // 022 gives 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

    const fs::path fifo = dir.path() / "fifo.mdb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir.path() / "folder.mdb";
    fs::create_directory(folder);
    struct Case {
        fs::path out;
        std::string message;
    };
    for (const Case& c :
         {Case{"/dev/null", "cheatsdb: /dev/null: is a device; a database is written only to a "
                            "regular file\n"},
          Case{fifo,
               "cheatsdb: " + fifo.string() +
                   ": is a FIFO (named pipe); a database is written only to a regular file\n"},
          Case{folder, "cheatsdb: " + folder.string() +
                           ": is a directory; a database is written only to a regular file\n"}}) {
        // The whole output is compared, so the refusal must be the only thing printed.
        EXPECT_EQ(cheatsdb("build " + q(csv) + " " + q(c.out), &status), c.message);
        EXPECT_EQ(status, 1);
    }
    // The right message is not enough: the build must also have left each of the three as it was,
    // not replaced it by a file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(folder));
}

// Guards against "the file is empty" for a CSV read from a pipe, and a file
// name with a line break splitting a message over two lines.
TEST(BuildTest, PipesAndOddNamesGetTheirRealMessages) {
    ScratchDir dir;
    const fs::path csv = dir.path() / "games.csv";
    std::ofstream(csv) << "\"Name Of Game\",\"Comments\"\n\"Doom\",\"IDDQD\"\n\"Quake\",\"\"\n";
    const fs::path out = dir.path() / "piped.mdb";
    int status = -1;
    // The shell gives a pipeline the status of its last command, so this is the status of cheatsdb
    // and not of cat.
    const testsupport::CommandResult piped = testsupport::run(
        "cat " + q(csv) + " | " + ZENTORRA_CHEATSDB + " build /dev/stdin " + q(out) + " 2>&1");
    status = piped.status;
    const std::string said = piped.out;
    EXPECT_EQ(status, 0) << said;
    // Quake counts although its comment is empty.
    EXPECT_NE(said.find("piped.mdb: 2 games"), std::string::npos) << said;

    // The file is not created, so each command fails on opening it, and the message shows the line
    // break in the name as a space.
    const fs::path odd = dir.path() / "two\nlines.mdb";
    for (const std::string command : {"check", "export", "set"}) {
        const std::string args = command == "set" ? " Games 1 Comments x" : "";
        const std::string message = cheatsdb(command + " " + q(odd) + args, &status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(message, "cheatsdb: " + dir.path().string() +
                               "/two lines.mdb: cannot open the file: No such file or directory\n");
    }
}

// Guards against the temporary file of a build that died midway (killed, or
// cut off by a power failure) staying beside its output for good, and
// against a build removing the file another build is still writing.
TEST(BuildTest, NextBuildRemovesWhatDeadBuildsLeftAndNothingElse) {
    ScratchDir dir;
    const fs::path out = dir.path() / "notes.mdb";
    buildNotes(out, "Old", 2);
    // Leftovers are recognised by a leading dot, the output's name and eight hexadecimal digits.
    // Each unrelated name below misses one part: the digits, the output's name or the dot.
    const fs::path dead = dir.path() / ".notes.mdb.0badf00d";
    const fs::path running = dir.path() / ".notes.mdb.1234abcd";
    const std::vector<fs::path> unrelated = {dir.path() / ".notes.mdb.keep",
                                             dir.path() / ".other.mdb.deadbeef",
                                             dir.path() / "notes.mdb.0badf00d"};
    for (const fs::path& p : unrelated)
        writeBytes(p, Bytes(10, 1));
    writeBytes(dead, Bytes(4096, 0));
    writeBytes(running, Bytes(4096, 0));
    const int held = ::open(running.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // The lock stands for a build still at work. flock locks belong to the open file and not to
    // the process, so the build below is held off by it although it runs in this same process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    buildNotes(out, "New", 2);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(running)) << "the file of a build still running was removed";
    for (const fs::path& p : unrelated)
        EXPECT_TRUE(fs::exists(p)) << p;
    ::close(held);
    EXPECT_EQ(names(out), (std::vector<std::string>{"New 0", "New 1"}));
}

} // namespace

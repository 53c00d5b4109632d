// cheatsdb's command line: every command's usage, its faults said in one
// wording whichever command meets them, with the path as it was given, and
// the tables command.

#include "support.h"

#include <gtest/gtest.h>

namespace buildertest {
namespace {

namespace fs = std::filesystem;

// A tree of the engine alone builds the tool without `find`, which needs Qt.
const std::vector<std::string> kCommands = {
    "export", "tables", "build", "check", "set", "insert", "delete", "merge",
#ifdef ZENTORRA_CHEATSDB_FINDS
    "find",
#endif
};

// A directory holding a small Games database, a folder and nothing else.
struct Files {
    // Declared first because db and folder are initialised from it, and members are built in the
    // order they are declared.
    TempDir dir;
    fs::path db = dir / "cheats.mdb";
    fs::path folder = dir / "folder";
    // Builds the database through the tool itself, from a CSV of one field and two rows. A failed
    // build is recorded with EXPECT, as ASSERT cannot return from a constructor, so the test body
    // still runs after it.
    Files() {
        writeFile(dir / "games.csv", "\"Name Of Game\"\n\"Doom\"\n\"Quake\"\n");
        const Outcome built = cheatsdb({"build", (dir / "games.csv").string(), db.string()});
        EXPECT_EQ(built.status, 0) << built.err;
        fs::create_directory(folder);
    }
};

TEST(CommandLine, EveryCommandsHelpIsItsUsageOnStandardOutput) {
    for (const std::string& command : kCommands)
        for (const char* ask : {"--help", "-h"}) {
            const Outcome r = cheatsdb({command, ask});
            EXPECT_EQ(r.status, 0) << command << " " << ask;
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the output begins with the text. The space after the command means a longer
            // name would not pass for it.
            EXPECT_EQ(r.out.rfind("usage: cheatsdb " + command + " ", 0), 0u) << r.out;
            // A line a form of the command, each of this command.
            std::size_t line = r.out.find('\n');
            EXPECT_EQ(r.out.back(), '\n') << r.out;
            const std::string more = "       cheatsdb " + command + " ";
            // Starts at the end of the first line and checks what follows each line break. For
            // merge, with two forms, the first step compares the second line; the next line break
            // is the last character, so line + 1 equals the size and the loop ends. The seven
            // leading spaces are as wide as "usage: ".
            for (; line + 1 < r.out.size(); line = r.out.find('\n', line + 1))
                EXPECT_EQ(r.out.compare(line + 1, more.size(), more), 0) << r.out;
            EXPECT_EQ(r.err, "");
        }
}

TEST(CommandLine, AMisusedCommandGetsItsUsageOnStandardErrorAndStatus2) {
    Files f;
    const std::string db = f.db.string();
    struct Case {
        std::vector<std::string> args;
        std::string err; // the whole of standard error
    };
    // A wrong count of arguments gets the usage; a right count with a bad value gets one line
    // naming the command and the value. With --no-base, merge takes three paths, so four are
    // refused, just as three are without it.
    const std::vector<Case> cases = {
        {{"export"}, "usage: cheatsdb export FILE [TABLE]\n"},
        {{"export", db, "Games", "more"}, "usage: cheatsdb export FILE [TABLE]\n"},
        {{"tables"}, "usage: cheatsdb tables FILE [--system]\n"},
        {{"tables", db, db}, "usage: cheatsdb tables FILE [--system]\n"},
        {{"build", "games.csv"}, "usage: cheatsdb build GAMES.csv OUT.mdb [--format jet4|jet3]\n"},
        {{"build", "a.csv", "b.mdb", "--format"}, "cheatsdb: build: --format needs jet4 or jet3\n"},
        {{"check"}, "usage: cheatsdb check FILE\n"},
        {{"set", db, "Games", "1", "Comments"},
         "usage: cheatsdb set FILE TABLE ROW COLUMN VALUE [--password PASSWORD|-]\n"},
        {{"set", db, "Games", "first", "Comments", "x"},
         "cheatsdb: set: ROW must be a whole number from 1, not 'first'\n"},
        {{"insert", db, "Games"},
         "usage: cheatsdb insert FILE TABLE COLUMN=VALUE... [--password PASSWORD|-]\n"},
        {{"insert", db, "Games", "Doom"}, "cheatsdb: insert: 'Doom' is not COLUMN=VALUE\n"},
        {{"delete", db, "Games"},
         "usage: cheatsdb delete FILE TABLE ROW [--password PASSWORD|-]\n"},
        {{"delete", db, "Games", "0"},
         "cheatsdb: delete: ROW must be a whole number from 1, not '0'\n"},
        {{"merge", db, db, db},
         "usage: cheatsdb merge BASE THEIRS NEW OUT\n       cheatsdb merge --no-base THEIRS NEW "
         "OUT\n"},
#ifdef ZENTORRA_CHEATSDB_FINDS
        {{"find", db}, "usage: cheatsdb find FILE WORDS...\n"},
        {{"find", db, "--"}, "cheatsdb: find: give at least one word (letters or digits)\n"},
#endif
        {{"merge", "--no-base", db, db, db, db},
         "usage: cheatsdb merge BASE THEIRS NEW OUT\n       cheatsdb merge --no-base THEIRS NEW "
         "OUT\n"},
    };
    // Several cases hand this database to set, insert, delete or merge, so its bytes are compared
    // once all of them have run.
    const std::string before = readFile(f.db);
    for (const Case& c : cases) {
        const Outcome r = cheatsdb(c.args);
        // Status 2 is for a command line that is wrong in itself; a fault met in the file or its
        // tables gives 1, as the next test expects.
        EXPECT_EQ(r.status, 2) << c.args.front();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(readFile(f.db), before);
}

TEST(CommandLine, AFaultIsSaidAlikeByEveryCommandWithThePathAsGiven) {
    Files f;
    const std::string db = f.db.string();
    // The three faults every command that reads a file can meet, each with
    // the arguments that reach it and the words that follow the path.
    const fs::path missing = f.dir / "nonexist" / "x.mdb";
    // The expected message is put together from file and words; table is only passed as an
    // argument.
    struct Fault {
        std::string file;
        std::string words;
        std::string table;
    };
    // The first two faults lie in the path itself, so they pair with a table name that is right.
    // The third needs a database that opens and a name it lacks.
    const std::vector<Fault> faults = {
        {missing.string(), ": cannot open the file: No such file or directory", "Games"},
        {f.folder.string(), ": is a directory, not a database file", "Games"},
        {db, ": no table named Gmaes; its tables are Games", "Gmaes"},
    };
    for (const Fault& fault : faults) {
        // Each command line is well formed, so none stops at a usage message with status 2 before
        // the fault is met.
        const std::vector<std::vector<std::string>> runs = {
            {"export", fault.file, fault.table},
            {"set", fault.file, fault.table, "1", "Comments", "x"},
            {"insert", fault.file, fault.table, "Comments=x"},
            {"delete", fault.file, fault.table, "1"},
        };
        for (const auto& args : runs) {
            const Outcome r = cheatsdb(args);
            EXPECT_EQ(r.status, 1) << args.front() << " " << fault.file;
            // The command's name is absent from the expected text, which is what lets one string
            // serve them all. For the misspelt table it reads "cheatsdb: ", the path, then ": no
            // table named Gmaes; its tables are Games".
            EXPECT_EQ(r.err, "cheatsdb: " + fault.file + fault.words + "\n") << args.front();
        }
        // These two commands take no table name, so a misspelt one cannot reach them and only the
        // two path faults apply.
        if (fault.table == "Games")
            for (const char* command : {"tables", "check"}) {
                const Outcome r = cheatsdb({command, fault.file});
                EXPECT_EQ(r.status, 1) << command;
                EXPECT_EQ(r.err, "cheatsdb: " + fault.file + fault.words + "\n") << command;
            }
    }
}

TEST(CommandLine, TablesListsTheUserTablesAndWithSystemTheRest) {
    Files f;
    Outcome r = cheatsdb({"tables", f.db.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Games\n");
    EXPECT_EQ(r.err, "");

    // The option stands before the file here, though the usage shows it after, so both places must
    // be accepted.
    r = cheatsdb({"tables", "--system", f.db.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // User tables come first, with MSysObjects right behind them. The other system tables are only
    // searched for, so their order is left open.
    EXPECT_EQ(r.out.rfind("Games\nMSysObjects\n", 0), 0u) << r.out;
    for (const char* system : {"MSysACEs\n", "MSysQueries\n", "MSysRelationships\n"})
        EXPECT_NE(r.out.find(system), std::string::npos) << r.out;
}

// Every name `tables` lists is one that export takes.
TEST(CommandLine, TablesListsWhatExportReadsInTheCorpus) {
    const auto dir = testsupport::corpusDir();
    if (!dir)
        GTEST_SKIP() << testsupport::noCorpus();
    const fs::path file = *dir / "jet4/V2000_testV2000.mdb";
    if (!fs::exists(file))
        GTEST_SKIP() << file << " is not in the corpus";
    const Outcome r = cheatsdb({"tables", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Table1\nTable2\nTable3\nTable4\n");
    // Tries the first and last of the four names listed, and looks at the status alone, not at the
    // rows written.
    for (const char* table : {"Table1", "Table4"})
        EXPECT_EQ(cheatsdb({"export", file.string(), table}).status, 0) << table;
}

} // namespace
} // namespace buildertest

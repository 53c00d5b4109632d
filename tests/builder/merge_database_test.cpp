// The merge written to a file: the same result as mergeGames on the tables
// read whole, `cheatsdb merge` the same bytes as the program's merge, the
// result readable by the reference readers, and a fault leaving OUT as it
// was.

#include "games/merge_database.h"
#include "jet/write/create_database.h"
#include "support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace buildertest;
using games::GameTable;
using games::MergeNote;
using games::Value;

using Rows = std::vector<std::vector<Value>>;

// The creation date pinned, so that two writes of the same rows compare
// byte for byte.
class PinnedClock {
  public:
    PinnedClock() { ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1); }
    ~PinnedClock() { ::unsetenv("SOURCE_DATE_EPOCH"); }
};

void writeTable(const fs::path& file, const GameTable& table,
                jet::Version version = jet::Version::Jet4) {
    std::vector<jet::NewColumn> columns;
    for (const std::string& c : table.columns)
        columns.push_back(c == "Comments" ? jet::NewColumn{c, jet::ColumnType::Memo, 0}
                                          : jet::NewColumn{c, jet::ColumnType::Text, 255});
    jet::DatabaseWriter writer(file, version, "Games", columns);
    for (const auto& row : table.rows)
        writer.addRow(row);
    writer.commit();
}

std::vector<std::string> describe(const std::vector<MergeNote>& notes) {
    std::vector<std::string> out;
    for (const MergeNote& n : notes)
        out.push_back(std::to_string(int(n.kind)) + "|" + n.game + "|" + std::to_string(n.ordinal) +
                      "|" + n.column + "|" + n.yours.value_or("<null>") + "|" +
                      n.makers.value_or("<null>"));
    return out;
}

// Tables of a few games whose names repeat, and the user's and the maker's
// changes to them drawn at random: every rule meets both its fast answer
// (taken from the fingerprints) and the one that reads the game back.
struct Draw {
    explicit Draw(unsigned seed) : random(seed) {}
    std::mt19937 random;

    Value value() {
        switch (random() % 6) {
        case 0:
            return std::nullopt;
        case 1:
            return std::string();
        default:
            return std::string(1, char('a' + random() % 3));
        }
    }
    std::vector<Value> row(std::size_t columns) {
        std::vector<Value> r{std::string(1, char('A' + random() % 5))};
        if (random() % 20 == 0)
            r[0] = std::nullopt;
        while (r.size() < columns)
            r.push_back(value());
        return r;
    }
    Rows changed(const Rows& from, std::size_t columns, unsigned percent) {
        Rows out;
        for (const auto& r : from) {
            const auto roll = unsigned(random() % 100);
            if (roll < percent / 4)
                continue; // deleted
            out.push_back(r);
            if (roll < percent)
                out.back()[1 + random() % (columns - 1)] = value();
        }
        for (auto added = unsigned(random() % 3); added > 0; --added)
            out.push_back(row(columns));
        return out;
    }
};

// Guards against the file merge answering a game from its fingerprints
// otherwise than mergeGames does, or losing the order of games or of notes.
TEST(MergeDatabases, GivesWhatMergeGamesGivesOnTheWholeTables) {
    const std::vector<std::string> columns = {"Name Of Game", "Cheat 1", "Comments", "Rating"};
    const std::vector<std::string> fewer = {"Name Of Game", "Comments", "Cheat 1"};
    TempDir dir;
    std::set<MergeNote::Kind> kinds;
    for (unsigned seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Draw draw(seed);
        GameTable base{columns, {}};
        for (int i = 0; i < 25; ++i)
            base.rows.push_back(draw.row(columns.size()));
        const GameTable yours{columns, draw.changed(base.rows, columns.size(), 30)};
        GameTable fresh{columns, draw.changed(base.rows, columns.size(), 30)};
        if (seed % 4 == 3) {
            // The maker dropped a column and moved another.
            for (auto& r : fresh.rows)
                r = {r[0], r[2], r[1]};
            fresh.columns = fewer;
        }
        writeTable(dir / "base.mdb", base);
        writeTable(dir / "yours.mdb", yours);
        writeTable(dir / "fresh.mdb", fresh);
        for (const bool withBase : {true, false}) {
            SCOPED_TRACE(withBase ? "with a base" : "without a base");
            std::optional<fs::path> basePath;
            std::optional<GameTable> baseTable;
            if (withBase) {
                basePath = dir / "base.mdb";
                baseTable = games::readGameTable(*basePath);
            }
            const games::MergeReport got = games::mergeDatabases(
                basePath, dir / "yours.mdb", dir / "fresh.mdb", dir / "out.mdb");
            const games::MergeResult want =
                games::mergeGames(baseTable, games::readGameTable(dir / "yours.mdb"),
                                  games::readGameTable(dir / "fresh.mdb"));
            const GameTable out = games::readGameTable(dir / "out.mdb");
            EXPECT_EQ(out.columns, want.merged.columns);
            EXPECT_EQ(out.rows, want.merged.rows);
            EXPECT_EQ(describe(got.notes), describe(want.notes));
            EXPECT_EQ(got.fieldsCarried, want.fieldsCarried);
            EXPECT_EQ(got.gamesAdded, want.gamesAdded);
            EXPECT_EQ(got.gamesNew, want.gamesNew);
            EXPECT_EQ(got.withoutBase, !withBase);
            for (const MergeNote& n : got.notes)
                kinds.insert(n.kind);
        }
    }
    EXPECT_EQ(kinds.size(), 4u) << "the draws no longer meet every kind of note";
}

// The small case the command-line tests share: the user wrote a comment on
// one game and changed another's cheat the maker changed too; the maker added
// a game. Values hold a tab and a line break, which the report must escape.
struct Fixture {
    TempDir dir;
    const std::vector<std::string> columns = {"Name Of Game", "Cheat 1", "Disc1", "Comments"};
    Fixture() {
        const Rows base = {{"Doom", "iddqd", "God mode", std::nullopt},
                           {"Quake", "god", "God mode", std::nullopt}};
        Rows yours = base;
        yours[0][3] = "my note\twith a tab";
        yours[1][1] = "god\nmine";
        Rows fresh = base;
        fresh[1][1] = "godmode";
        fresh.push_back({"Heretic", "quicken", "God mode", std::nullopt});
        writeTable(dir / "base.mdb", {columns, base});
        writeTable(dir / "yours.mdb", {columns, yours});
        writeTable(dir / "fresh.mdb", {columns, fresh});
    }
};

// Guards against the command writing another file than the program's merge,
// or a report a script would split wrongly.
TEST(MergeCommand, WritesWhatTheProgramWritesAndReportsOneLineANote) {
    const PinnedClock pinned;
    Fixture f;
    games::mergeDatabases(f.dir / "base.mdb", f.dir / "yours.mdb", f.dir / "fresh.mdb",
                          f.dir / "program.mdb");
    const Outcome r =
        cheatsdb({"merge", (f.dir / "base.mdb").string(), (f.dir / "yours.mdb").string(),
                  (f.dir / "fresh.mdb").string(), (f.dir / "command.mdb").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(f.dir / "command.mdb"), readFile(f.dir / "program.mdb"));
    EXPECT_EQ(r.out, "conflict\tQuake\t1\tCheat 1\tgod\\nmine\tgodmode\n");
    EXPECT_NE(r.err.find("2 fields carried"), std::string::npos) << r.err;

    const Outcome two = cheatsdb({"merge", "--no-base", (f.dir / "yours.mdb").string(),
                                  (f.dir / "fresh.mdb").string(), (f.dir / "two.mdb").string()});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.out, "");
    EXPECT_NE(two.err.find("without a base"), std::string::npos) << two.err;
    const GameTable merged = games::readGameTable(f.dir / "two.mdb");
    ASSERT_EQ(merged.rows.size(), 3u);
    EXPECT_EQ(merged.rows[0][3], Value("my note\twith a tab"));
    EXPECT_EQ(merged.rows[1][1], Value("god\nmine"));
}

// Guards against a merged file that only our own reader can read.
TEST(MergeCommand, TheResultReadsTheSameInBothReferenceReaders) {
    Fixture f;
    games::mergeDatabases(f.dir / "base.mdb", f.dir / "yours.mdb", f.dir / "fresh.mdb",
                          f.dir / "out.mdb");
    const std::vector<std::vector<std::string>> want = {
        {"Doom", "iddqd", "God mode", "my note\twith a tab"},
        {"Quake", "god\nmine", "God mode", ""},
        {"Heretic", "quicken", "God mode", ""}};
    for (const Reader reader : testsupport::bothReaders) {
        SCOPED_TRACE(testsupport::nameOf(reader));
        if (!installed(reader)) {
            std::cout << testsupport::notInstalled(reader) << "\n";
            continue;
        }
        std::vector<std::string> header;
        std::vector<std::vector<std::string>> rows;
        if (reader == Reader::mdbExport) {
            rows = mdbExport(f.dir / "out.mdb", "Games", &header);
        } else {
            for (const Row& row : mdbReader(f.dir / "out.mdb", "Games", &header))
                rows.push_back(flattened(row));
        }
        EXPECT_EQ(header, f.columns);
        EXPECT_EQ(rows, want);
    }
}

// Guards against a merge that fails halfway leaving OUT changed, or a
// message that does not say which file is at fault.
TEST(MergeCommand, AFaultNamesTheFileAndLeavesOutAsItWas) {
    Fixture f;
    const fs::path out = f.dir / "out.mdb";
    writeFile(out, "what was there before");
    writeFile(f.dir / "cut.mdb", readFile(f.dir / "yours.mdb").substr(0, 5000));
    writeFile(f.dir / "text.mdb", "Name Of Game\nDoom\n");
    {
        std::vector<jet::NewColumn> columns = {{"Title", jet::ColumnType::Text, 50}};
        jet::DatabaseWriter writer(f.dir / "untitled.mdb", jet::Version::Jet4, "Games", columns);
        writer.commit();
    }
    struct Case {
        const char* what;
        std::vector<std::string> files; // base, yours, fresh
        std::string named;
    };
    const std::vector<Case> cases = {
        {"a missing base", {"gone.mdb", "yours.mdb", "fresh.mdb"}, "gone.mdb"},
        {"a truncated copy", {"base.mdb", "cut.mdb", "fresh.mdb"}, "cut.mdb"},
        {"a new database that is not one", {"base.mdb", "yours.mdb", "text.mdb"}, "text.mdb"},
        {"a table without names", {"base.mdb", "yours.mdb", "untitled.mdb"}, "untitled.mdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"merge"};
        for (const std::string& file : c.files)
            args.push_back((f.dir / file).string());
        args.push_back(out.string());
        const Outcome r = cheatsdb(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFile(out), "what was there before");
    }
}

} // namespace

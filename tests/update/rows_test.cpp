// Adding and deleting rows in place, and changing several values of a row in
// one save. After each, both reference readers must read exactly the rows
// expected (they list rows in page order, so tables are compared as sets of
// rows), `cheatsdb check` must pass, and the definition's row count must be
// the number of rows; a refused one leaves every byte of the file as it was.

#include "jet/base/endian.h"
#include "jet/file/journal.h"
#include "jet/format/format.h"
#include "jet/read/database.h"
#include "jet/save/updater.h"
#include "support/crash_points.h"
#include "support/failing_calls.h"
#include "support/temp_dir.h"
#include "update_support.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;
using namespace updatetest;

namespace {

using Row = std::vector<Value>;

// Every row of a table as our reader reads it, sorted.
std::vector<Row> sortedRows(const fs::path& file, const std::string& table) {
    std::vector<Row> rows = snapshot(file).at(table);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A row of `table` holding `values` and NULL everywhere else.
Row rowOf(const fs::path& file, const std::string& table,
          const std::vector<jet::FieldValue>& values) {
    const jet::Table t = jet::Database::open(file).table(table);
    Row row(t.columns().size());
    for (const jet::FieldValue& v : values)
        row.at(*t.findColumn(v.column)) = v.value;
    return row;
}

// Where built Games files keep the game's name.
std::size_t nameColumn() {
    static const std::size_t at = [] {
        testsupport::TempDir dir;
        return *jet::Database::open(build(dir.path(), "jet4", 1))
                    .table("Games")
                    .findColumn("Name Of Game");
    }();
    return at;
}

std::string nameOfRow(const Row& row) {
    return row.size() > nameColumn() ? row[nameColumn()].value_or("") : std::string();
}

// What one save of rows must leave: `added` and `gone` rows of `table`,
// and every other table and row as it was. The reference readers show a
// row as a line of their CSV: an added row's line must hold each of its
// values (mdb-export cuts long memos short, so their start), a gone row's
// line its name.
class RowsSeen {
  public:
    RowsSeen(fs::path file, std::string table) : file_(std::move(file)), table_(std::move(table)) {
        for (const std::string& name : jet::Database::open(file_).tableNames())
            tables_.push_back(name);
        refresh();
    }

    void expect(const std::vector<Row>& added, const std::vector<Row>& gone) {
        std::vector<Row> rows = ours_;
        for (const Row& r : gone) {
            const auto at = std::find(rows.begin(), rows.end(), r);
            ASSERT_NE(at, rows.end()) << "the test deletes a row that is not there";
            rows.erase(at);
        }
        rows.insert(rows.end(), added.begin(), added.end());
        std::sort(rows.begin(), rows.end());
        const std::vector<Row> now = sortedRows(file_, table_);
        EXPECT_TRUE(now == rows) << "our reader sees other rows than expected";
        EXPECT_EQ(jet::Database::open(file_).table(table_).storedRowCount(), now.size())
            << "the definition's row count";
        std::string report;
        EXPECT_EQ(check(file_, &report), 0) << report;

        const ReferenceView before = reference_;
        const std::map<std::string, Rows> snapshotBefore = others_;
        refresh();
        for (const auto& [tool, byTable] : reference_)
            for (const auto& [name, lines] : byTable) {
                const auto [lost, found] = difference(before.at(tool).at(name), lines);
                if (name != table_) {
                    EXPECT_TRUE(lost.empty() && found.empty())
                        << tool << " sees " << name << " changed";
                    continue;
                }
                EXPECT_EQ(lines.size(), now.size()) << tool << " reads another number of rows";
                ASSERT_EQ(found.size(), added.size()) << tool;
                ASSERT_EQ(lost.size(), gone.size()) << tool;
                for (std::size_t i = 0; i < added.size(); ++i)
                    for (const Value& v : added[i])
                        if (v && !v->empty()) {
                            EXPECT_NE(found[0].find("\"" + v->substr(0, 4096)), std::string::npos)
                                << tool << " does not show " << v->substr(0, 40);
                        }
                for (std::size_t i = 0; i < gone.size(); ++i)
                    EXPECT_NE(lost[0].find(nameOfRow(gone[i])), std::string::npos) << tool;
            }
        for (const auto& [name, other] : others_)
            if (name != table_) {
                EXPECT_TRUE(other == snapshotBefore.at(name)) << name << " changed";
            }
    }

  private:
    void refresh() {
        ours_ = sortedRows(file_, table_);
        others_ = snapshot(file_);
        reference_ = referenceView(file_, tables_);
    }

    fs::path file_;
    std::string table_;
    std::vector<std::string> tables_;
    std::vector<Row> ours_;
    std::map<std::string, Rows> others_;
    ReferenceView reference_;
};

std::uint32_t pageCount(const fs::path& file) {
    const std::vector<std::uint8_t> b = bytesOf(file);
    return std::uint32_t(b.size() / (b[jet::format::kVersionOffset] == jet::format::kVersionJet3
                                         ? jet::kJet3Format.pageSize
                                         : jet::kJet4Format.pageSize));
}

// Values that take up half of a Jet3 page and a quarter of a Jet4 one.
std::vector<jet::FieldValue> wideValues(const std::string& name) {
    std::vector<jet::FieldValue> v = {{"Name Of Game", name}};
    for (int i = 1; i <= 5; ++i)
        v.push_back({"Cheat " + std::to_string(i), repeated(name + " code. ", 200)});
    return v;
}

// The header of the row whose name is `name`.
jet::RowRef refOf(const fs::path& file, const std::string& name) {
    const jet::Table t = jet::Database::open(file).table("Games");
    std::optional<jet::RowRef> found;
    t.scan([&](const jet::RowView& v) {
        const jet::Cell& cell = v.cells[nameColumn()];
        if (!cell.null && cell.text == name)
            found = v.ref;
    });
    EXPECT_TRUE(found) << name;
    return found.value_or(jet::RowRef{});
}

Row rowNamed(const fs::path& file, const std::string& name) {
    const Snapshot all = snapshot(file);
    for (const Row& r : all.at("Games"))
        if (nameOfRow(r) == name)
            return r;
    ADD_FAILURE() << "no row " << name;
    return {};
}

} // namespace

// Guards against an insert or a delete that damages what the readers see:
// rows placed over others or outside the table's maps, memos whose rows or
// chains are not where their definitions say, moved data or long values left
// behind by a delete, and a row count that drifts from the rows.
TEST(RowsTest, InsertsAndDeletesReadBackInBothReaders) {
    if (!haveReferenceReaders())
        GTEST_SKIP() << "mdb-export, node or mdb-reader is missing (./test installs them)";
    for (const std::string format : {"jet4", "jet3"}) {
        SCOPED_TRACE(format);
        testsupport::TempDir dir;
        const fs::path file = build(dir.path(), format, 300);
        RowsSeen seen(file, "Games");
        auto insert = [&](const std::vector<jet::FieldValue>& values) {
            const Row row = rowOf(file, "Games", values);
            const jet::InsertReport r = jet::insertRow(file, "Games", values);
            seen.expect({row}, {});
            return r;
        };
        auto remove = [&](const std::string& name) {
            const Row row = rowNamed(file, name);
            jet::deleteRow(file, refOf(file, name));
            seen.expect({}, {row});
        };
        {
            SCOPED_TRACE("an insert that fits a page");
            insert({{"Name Of Game", "Added"}, {"Cheat 1", "O'Brien, \"quoted\""}});
        }
        {
            SCOPED_TRACE("inserts that fill the last page and add another");
            const std::uint32_t pages = pageCount(file);
            bool added = false;
            for (int i = 0; i < 8 && !added; ++i) {
                const jet::InsertReport r = insert(wideValues("Wide " + std::to_string(i)));
                added = r.row.page >= pages;
            }
            EXPECT_TRUE(added) << "no insert needed a new data page";
        }
        {
            SCOPED_TRACE("inserts with long memos");
            insert({{"Name Of Game", "Single"}, {"Comments", repeated("In one row. ", 1500)}});
            insert({{"Name Of Game", "Chained"}, {"Comments", repeated("A chain. ", 30000)}});
            insert({{"Name Of Game", "Inline"}, {"Comments", "Short enough to stay inline"}});
        }
        {
            SCOPED_TRACE("deletes");
            remove("Game 0");
            remove("Added");
            remove("Chained");
            remove("Single");
            remove("Wide 0");
        }
        {
            SCOPED_TRACE("a delete of a moved row");
            const jet::RowRef moved = refOf(file, "Game 150");
            jet::updateFields(file, moved,
                              {{"Disc1", std::string(255, 'd')},
                               {"Disc2", std::string(255, 'e')},
                               {"Comments", repeated("Moved with it. ", 400)}});
            RowsSeen again(file, "Games");
            const Row row = rowNamed(file, "Game 150");
            jet::deleteRow(file, moved);
            again.expect({}, {row});
            // The moved data went: a later insert finds its page's room.
        }
        {
            SCOPED_TRACE("an insert after the deletes");
            RowsSeen again(file, "Games");
            const std::vector<jet::FieldValue> values = {{"Name Of Game", "Last"},
                                                         {"Comments", repeated("Tail. ", 9000)}};
            const Row row = rowOf(file, "Games", values);
            jet::insertRow(file, "Games", values);
            again.expect({row}, {});
        }
    }
}

// Guards against several values of one save written in part, or one of them
// checked against its column only after another was written.
TEST(RowsTest, SeveralValuesOfARowChangeInOneSave) {
    for (const std::string format : {"jet4", "jet3"}) {
        SCOPED_TRACE(format);
        testsupport::TempDir dir;
        const fs::path file = build(dir.path(), format, 40);
        const jet::RowRef row = refOf(file, "Game 7");
        const std::vector<jet::FieldValue> changes = {
            {"Name Of Game", "Renamed"},
            {"Comments", repeated("A long comment. ", 3000)},
            {"Disc1", std::nullopt},
            {"Cheat 2", ""}};
        jet::updateFields(file, row, changes, {{"Name Of Game", "Game 7"}});
        Row expected = rowNamed(file, "Renamed");
        const jet::Table t = jet::Database::open(file).table("Games");
        for (const jet::FieldValue& c : changes)
            EXPECT_EQ(expected.at(*t.findColumn(c.column)), c.value) << c.column;
        std::string report;
        EXPECT_EQ(check(file, &report), 0) << report;

        const std::vector<std::uint8_t> before = bytesOf(file);
        struct Refusal {
            std::vector<jet::FieldValue> changes;
            std::string message;
        };
        for (const Refusal& r : std::vector<Refusal>{
                 {{{"Comments", "x"}, {"comments", "y"}}, "column Comments is named twice"},
                 {{{"Comments", "fine"}, {"Cheat 1", std::string(256, 'x')}}, "256 characters"},
                 {{{"Comments", "fine"}, {"Publisher", "x"}}, "has no column Publisher"},
                 {{}, "no column to change was named"}}) {
            try {
                jet::updateFields(file, row, r.changes);
                ADD_FAILURE() << "saved: " << r.message;
            } catch (const jet::Error& e) {
                EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
            }
            EXPECT_EQ(bytesOf(file), before);
        }
        EXPECT_THROW(
            jet::updateFields(file, row, {{"Comments", "Mine"}}, {{"Name Of Game", "Game 7"}}),
            jet::ConflictError);
        EXPECT_EQ(bytesOf(file), before);
    }
}

// Guards against a refused insert or delete that wrote something: every
// refusal names the file and leaves it byte for byte as it was.
TEST(RowsTest, RefusedInsertsAndDeletesLeaveTheFileUntouched) {
    for (const std::string format : {"jet4", "jet3"}) {
        testsupport::TempDir dir;
        const fs::path file = build(dir.path(), format, 300);
        const std::vector<std::uint8_t> pristine = bytesOf(file);
        const GamesPages g = gamesPages(file);
        const std::size_t size = g.fmt->pageSize;
        // The Games definition names its owned map on a page of the catalog's
        // rows, where a changed bit would damage a catalog row.
        auto ownedMapOnCatalogRows = [&](std::vector<std::uint8_t>& b) {
            jet::le::put32(b.data() + g.tdef * size + g.fmt->tdefOwnedPagesOffset,
                           jet::RowPointer{g.catalogRows, 0}.raw());
        };
        auto tableFreeMapLists = [&](std::uint32_t page) {
            return [&, page](std::vector<std::uint8_t>& b) {
                listOnly(mapRow(b, *g.fmt, g.def.freeMap), page, page == 0);
            };
        };
        auto insert = [&](std::vector<jet::FieldValue> values, fs::path in = {}) {
            return [values, in, &file] { jet::insertRow(in.empty() ? file : in, "Games", values); };
        };
        const auto wide = wideValues("Wide");
        const std::string memo = repeated("Long enough for pages of its own. ", 9000);
        struct Case {
            const char* what;
            std::function<void(std::vector<std::uint8_t>&)> craft; // none: the file as built
            std::function<void()> save;
            std::string message;
            fs::path in = {};
        };
        const std::vector<Case> cases = {
            {"an unknown column", nullptr, insert({{"Publisher", "x"}}), "has no column Publisher"},
            {"text too long", nullptr, insert({{"Cheat 1", std::string(256, 'x')}}),
             "Cheat 1: the text is 256 characters long"},
            {"a column named twice", nullptr, insert({{"Cheat 1", "a"}, {"cheat 1", "b"}}),
             "named twice"},
            {"the catalog", nullptr,
             [&] {
                 jet::insertRow(file, "MSysObjects", {{"Name", "x"}});
             },
             "MSysObjects is a table of the system catalog"},
            {"a row of the catalog", nullptr,
             [&] { jet::deleteRow(file, refs(file, "MSysObjects").at(0)); },
             "rows of the system catalog"},
            {"the free map lists the global map's page", tableFreeMapLists(1), insert(wide),
             "page 1: "},
            {"the free map lists a page of the catalog's rows", tableFreeMapLists(g.catalogRows),
             insert(wide), "page " + std::to_string(g.catalogRows) + ": "},
            {"the free map lists another table's definition", tableFreeMapLists(g.otherTdef),
             insert(wide), "page " + std::to_string(g.otherTdef) + ": "},
            {"the free map lists the catalog's definition",
             tableFreeMapLists(jet::format::kCatalogPage), insert(wide), "page 2: "},
            {"the free map lists a page past the end", tableFreeMapLists(g.count + 9), insert(wide),
             "page " + std::to_string(g.count + 9) + ": "},
            {"a memo's free map lists a page of the table's rows",
             [&](std::vector<std::uint8_t>& b) {
                 listOnly(mapRow(b, *g.fmt, g.comments.free), g.rows);
             },
             insert({{"Comments", memo}}), "page " + std::to_string(g.rows) + ": "},
            {"an insert's new page goes into an owned map on the catalog's rows",
             [&](std::vector<std::uint8_t>& b) {
                 tableFreeMapLists(0)(b);
                 ownedMapOnCatalogRows(b);
             },
             insert(wide), "page " + std::to_string(g.catalogRows) + ": "},
            {"a delete offers its room through an owned map on the catalog's rows",
             ownedMapOnCatalogRows, [&] { jet::deleteRow(file, refs(file, "Games").at(5)); },
             "page " + std::to_string(g.catalogRows) + ": "},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(format + ": " + c.what);
            const fs::path target = c.in.empty() ? file : c.in;
            if (target == file) {
                std::vector<std::uint8_t> bytes = pristine;
                if (c.craft)
                    c.craft(bytes);
                writeBytes(file, bytes);
            }
            const std::vector<std::uint8_t> before = bytesOf(target);
            try {
                c.save();
                ADD_FAILURE() << "the save went through";
            } catch (const jet::Error& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
                EXPECT_EQ(std::string(e.what()).rfind(target.string() + ": ", 0), 0u) << e.what();
            }
            EXPECT_TRUE(bytesOf(target) == before) << "the file was changed";
            EXPECT_FALSE(fs::exists(jet::Journal::journalPath(target)));
        }
    }
}

// Guards against an insert or a delete that a failed or crashed call leaves
// half made: every call that changes the disk fails in turn.
TEST(RowsTest, EveryFaultLeavesTheOldOrTheNewRows) {
    testsupport::TempDir dir;
    const fs::path file = build(dir.path(), "jet4", 60);
    jet::updateField(file, refOf(file, "Game 9"), "Comments", repeated("Chained. ", 9000));
    const std::vector<std::uint8_t> pristine = bytesOf(file);
    const Snapshot old = snapshot(file);
    const jet::RowRef withMemo = refOf(file, "Game 9");
    struct Case {
        const char* what;
        std::function<void(jet::FileCalls&)> save;
    };
    const std::vector<Case> cases = {
        {"an insert with a long memo",
         [&](jet::FileCalls& calls) {
             jet::insertRow(file, "Games",
                            {{"Name Of Game", "New"}, {"Comments", repeated("Long. ", 3000)}},
                            calls);
         }},
        {"a delete of a row with a long memo",
         [&](jet::FileCalls& calls) { jet::deleteRow(file, withMemo, {}, calls); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(file, pristine);
        c.save(jet::FileCalls::system());
        const Snapshot fresh = snapshot(file);
        for (const bool crash : {false, true}) {
            testsupport::CrashPoints points(200);
            while (points.next()) {
                SCOPED_TRACE((crash ? "crash at call " : "failure of call ") +
                             std::to_string(points.at()));
                writeBytes(file, pristine);
                jettest::FailingCalls calls(points.at(), crash);
                try {
                    c.save(calls);
                } catch (const jet::Error&) {
                }
                { jet::Journal reopen(file); }
                const Snapshot now = snapshot(file);
                EXPECT_TRUE(now == old || now == fresh);
                if (!calls.fired()) {
                    EXPECT_TRUE(now == fresh);
                }
                EXPECT_EQ(check(file), 0);
                points.ran(calls.fired());
            }
            ASSERT_TRUE(points.finished());
        }
    }
}

// Access-made files: every user table without an index takes a row and
// gives one up, in both readers' eyes; an indexed one refuses both and keeps
// every byte.
TEST(RowsTest, CorpusTablesTakeAndGiveUpRows) {
    if (!testsupport::corpusDir())
        GTEST_SKIP() << testsupport::noCorpus();
    if (!haveReferenceReaders())
        GTEST_SKIP() << "mdb-export, node or mdb-reader is missing (./test installs them)";
    testsupport::TempDir dir;
    int inserted = 0, refused = 0, numbers = 0;
    for (const std::string& rel : testsupport::corpusFiles({"jet3", "jet4"})) {
        const fs::path file = dir.path() / fs::path(rel).filename();
        fs::copy_file(*testsupport::corpusDir() / rel, file, fs::copy_options::overwrite_existing);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        if (check(file) != 0)
            continue; // check's own tests cover what it says of the corpus
        std::vector<std::string> tables;
        try {
            tables = jet::Database::open(file).tableNames();
        } catch (const jet::Error&) {
            continue;
        }
        for (const std::string& table : tables) {
            SCOPED_TRACE(rel + " " + table);
            const jet::Table t = jet::Database::open(file).table(table);
            std::vector<jet::FieldValue> values;
            for (const jet::Column& c : t.columns())
                if ((c.type == jet::ColumnType::Text || c.type == jet::ColumnType::Memo) &&
                    !c.fixed && values.size() < 2)
                    values.push_back({c.name, c.type == jet::ColumnType::Memo
                                                  ? repeated("Added memo. ", 5000)
                                                  : std::string("Zz")});
            const std::vector<std::uint8_t> before = bytesOf(file);
            const std::vector<jet::RowRef> rows = refs(file, table);
            std::map<Reader, std::vector<std::string>> shown;
            for (const Reader reader : testsupport::bothReaders)
                shown[reader] = referenceRows(reader, file, table);
            std::optional<jet::InsertReport> added;
            try {
                added = jet::insertRow(file, table, values);
            } catch (const jet::Error& e) {
                const std::string what = e.what();
                EXPECT_TRUE(what.find("has an index; adding or deleting rows of an indexed "
                                      "table is not supported") != std::string::npos ||
                            what.find("is not supported") != std::string::npos)
                    << what;
                EXPECT_TRUE(bytesOf(file) == before);
                if (!rows.empty()) {
                    EXPECT_THROW(jet::deleteRow(file, rows.back()), jet::Error);
                    EXPECT_TRUE(bytesOf(file) == before);
                }
                ++refused;
                continue;
            }
            ++inserted;
            // A column that is neither text nor memo takes no value here.
            for (const jet::Column& c : t.columns())
                if (c.type != jet::ColumnType::Text && c.type != jet::ColumnType::Memo) {
                    const std::vector<std::uint8_t> now = bytesOf(file);
                    try {
                        jet::insertRow(file, table, {{c.name, "1"}});
                        ADD_FAILURE() << "a value went into column " << c.name;
                    } catch (const jet::Error& e) {
                        EXPECT_NE(std::string(e.what()).find("is not a text or memo column"),
                                  std::string::npos)
                            << e.what();
                    }
                    EXPECT_TRUE(bytesOf(file) == now);
                    ++numbers;
                    break;
                }
            std::string report;
            EXPECT_EQ(check(file, &report), 0) << report;
            const std::size_t count = refs(file, table).size();
            EXPECT_EQ(count, rows.size() + 1);
            EXPECT_EQ(jet::Database::open(file).table(table).storedRowCount(),
                      t.storedRowCount() + 1);
            // Each reader shows every row it showed, and one more, holding
            // the values given.
            for (const Reader reader : testsupport::bothReaders) {
                const std::vector<std::string> now = referenceRows(reader, file, table);
                EXPECT_EQ(now.size(), count) << testsupport::nameOf(reader);
                const auto [gone, extra] = difference(shown[reader], now);
                EXPECT_TRUE(gone.empty()) << testsupport::nameOf(reader) << ": " << gone.front();
                ASSERT_EQ(extra.size(), 1u) << testsupport::nameOf(reader);
                for (const jet::FieldValue& v : values)
                    EXPECT_NE(extra[0].find(v.value->substr(0, 60)), std::string::npos)
                        << testsupport::nameOf(reader) << ": " << v.column << " in " << extra[0];
            }
            // The row added, and the table's last row before it, go again.
            jet::deleteRow(file, added->row);
            if (!rows.empty())
                jet::deleteRow(file, rows.back());
            EXPECT_EQ(check(file, &report), 0) << report;
            const std::size_t left = refs(file, table).size();
            EXPECT_EQ(left, rows.empty() ? 0 : rows.size() - 1);
            // The one row deleted of those there were, and nothing else.
            for (const Reader reader : testsupport::bothReaders) {
                const std::vector<std::string> now = referenceRows(reader, file, table);
                EXPECT_EQ(now.size(), left) << testsupport::nameOf(reader);
                const auto [gone, extra] = difference(shown[reader], now);
                EXPECT_TRUE(extra.empty()) << testsupport::nameOf(reader) << ": " << extra.front();
                EXPECT_EQ(gone.size(), rows.empty() ? 0u : 1u) << testsupport::nameOf(reader);
            }
        }
    }
    std::printf("rows added to and deleted from %d corpus tables; %d refused (an index, or "
                "a column kind not supported)\n",
                inserted, refused);
    EXPECT_GT(inserted, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(numbers, 0);
}

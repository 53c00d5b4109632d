// Opening files and finding tables and columns, on real files and on
// altered copies of them: letter case, overflow order, encrypted pages,
// Jet3 code pages, and the errors for what cannot be read.

#include "fixtures.h"
#include "support/reference_readers.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <jet/base/page_gate.h>
#include <jet/read/database.h>
#include <jet/read/internal.h>
#include <map>
#include <unistd.h>

using namespace jettest;
using namespace testsupport;

namespace {

class RealFile : public testing::Test {
  protected:
    void SetUp() override {
        if (!corpusDir())
            GTEST_SKIP() << testsupport::noCorpus();
    }
    static Bytes load(const std::string& relative) { return readFile(*corpusDir() / relative); }

    static std::vector<std::vector<std::string>> rows(const jet::Database& db,
                                                      const std::string& table) {
        std::vector<std::vector<std::string>> out;
        db.table(table).scan([&](const jet::RowView& row) {
            std::vector<std::string> values;
            for (const jet::Cell& c : row.cells)
                values.push_back(c.null ? "<null>" : std::string(c.text));
            out.push_back(std::move(values));
        });
        return out;
    }

    static std::string openError(const std::string& name, Bytes bytes) {
        try {
            const jet::Database db = jet::Database::openBytes(name, std::move(bytes));
            for (const std::string& t : db.tableNames())
                rows(db, t);
        } catch (const jet::Error& e) {
            return e.what();
        }
        return "(no error)";
    }
};

TEST_F(RealFile, TablesAndColumnsAreFoundWhateverTheLetterCase) {
    const jet::Database db = jet::Database::open(*corpusDir() / "jet4/V2000_testV2000.mdb");
    EXPECT_EQ(db.version(), jet::Version::Jet4);
    EXPECT_EQ(db.tableNames(), (std::vector<std::string>{"Table1", "Table2", "Table3", "Table4"}));
    const jet::Table table = db.table("tABLE1");
    EXPECT_EQ(table.name(), "Table1");
    EXPECT_EQ(table.findColumn("i"), std::optional<std::size_t>(8));
    EXPECT_EQ(table.findColumn("missing"), std::nullopt);
    EXPECT_EQ(db.table("msysobjects").name(), "MSysObjects");
    try {
        db.table("Games");
        ADD_FAILURE() << "found a table that is not there";
    } catch (const jet::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  (*corpusDir() / "jet4/V2000_testV2000.mdb").string() +
                      ": no table named Games; its tables are Table1, Table2, Table3, Table4");
    }
}

// Guards against listing a row whose data moved to an overflow page where the
// data lies (as mdb-export does) instead of at its header's place.
TEST_F(RealFile, OverflowRowsKeepTheirPlace) {
    for (const char* file : {"jet3/V1997_overflowTestV1997.mdb", "jet4/V2000_overflowTestV2000.mdb",
                             "jet4/V2003_overflowTestV2003.mdb"}) {
        SCOPED_TRACE(file);
        const jet::Database db = jet::Database::open(*corpusDir() / file);
        std::vector<std::string> order;
        int moved = 0;
        db.table("Table1").scan([&](const jet::RowView& row) {
            const jet::Cell& first = row.cells[0].null ? row.cells[1] : row.cells[0];
            order.push_back(std::string(first.text.substr(0, 4)));
            moved += row.data != row.ref;
        });
        EXPECT_EQ(order, (std::vector<std::string>{"row1", "row2", "row3", "row4", "row5", "row6",
                                                   "row7"}));
        // The Access 97 file holds its rows in place; the Jet4 ones moved two.
        EXPECT_EQ(moved, std::string(file).find("V1997") == std::string::npos ? 2 : 0);
    }
}

TEST_F(RealFile, EncryptedPagesReadLikeThePlainFile) {
    const Bytes plain = load("jet4/V2000_testV2000.mdb");
    Bytes encrypted = plain;
    // The stored key is obscured by XOR, so XOR-ing a key into the stored
    // bytes sets it; then every page but the header is RC4-encrypted.
    const std::uint32_t key = 0x5A17C0DE;
    for (int i = 0; i < 4; ++i)
        encrypted[0x3E + static_cast<std::size_t>(i)] ^= static_cast<std::uint8_t>(key >> (8 * i));
    for (std::uint32_t page = 1; page < encrypted.size() / 4096; ++page) {
        const Bytes pageKey = le32(key ^ page);
        jet::rc4Xor(pageKey, std::span<std::uint8_t>(encrypted).subspan(page * 4096u, 4096));
    }
    const jet::Database a = jet::Database::openBytes("plain.mdb", plain);
    const jet::Database b = jet::Database::openBytes("encrypted.mdb", encrypted);
    ASSERT_EQ(a.tableNames(), b.tableNames());
    for (const std::string& t : a.tableNames())
        EXPECT_EQ(rows(a, t), rows(b, t)) << t;
}

// Guards against a page read on demand differing from the same page of the
// file read whole: every table of every corpus file, plain and encrypted, by
// scan, row by row from the scan's row headers, and in parts at once.
TEST_F(RealFile, PagesReadOnDemandReadLikeTheWholeFile) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("on-demand-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const std::string& file : corpusFiles({"jet3", "jet4", "ace", "ace-new"})) {
        SCOPED_TRACE(file);
        std::vector<std::pair<std::string, Bytes>> copies = {{"plain.mdb", load(file)}};
        if (file.find("jet4/V2000_testV2000") == 0) {
            Bytes encrypted = copies[0].second;
            const std::uint32_t key = 0x5A17C0DE;
            for (int i = 0; i < 4; ++i)
                encrypted[0x3E + static_cast<std::size_t>(i)] ^=
                    static_cast<std::uint8_t>(key >> (8 * i));
            for (std::uint32_t page = 1; page < encrypted.size() / 4096; ++page)
                jet::rc4Xor(le32(key ^ page),
                            std::span<std::uint8_t>(encrypted).subspan(page * 4096u, 4096));
            copies.emplace_back("encrypted.mdb", std::move(encrypted));
        }
        for (const auto& [name, bytes] : copies) {
            const std::filesystem::path path = dir / name;
            {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<std::streamsize>(bytes.size()));
            }
            std::vector<std::string> whole;
            std::vector<std::string> paged;
            try {
                const jet::Database a = jet::Database::open(path);
                for (const std::string& t : a.tableNames())
                    for (const auto& row : rows(a, t))
                        whole.push_back(t + ": " + testing::PrintToString(row));
            } catch (const jet::Error& e) {
                whole = {e.what()};
            }
            try {
                const jet::Database b = jet::Database::open(path, jet::Reading::OnDemand);
                for (const std::string& t : b.tableNames()) {
                    const jet::Table table = b.table(t);
                    std::vector<jet::RowRef> refs;
                    table.scan([&](const jet::RowView& row) { refs.push_back(row.ref); });
                    std::vector<std::size_t> all(table.columns().size());
                    for (std::size_t i = 0; i < all.size(); ++i)
                        all[i] = i;
                    for (const jet::RowRef ref : refs) {
                        std::vector<std::string> values;
                        table.readRow(ref, all, [&](const jet::RowView& row) {
                            for (const jet::Cell& c : row.cells)
                                values.push_back(c.null ? "<null>" : std::string(c.text));
                        });
                        paged.push_back(t + ": " + testing::PrintToString(values));
                    }
                }
            } catch (const jet::Error& e) {
                paged = {e.what()};
            }
            EXPECT_EQ(whole, paged) << name;
            // Read in parts at once, each part with pages of its own.
            const jet::Database c = jet::Database::open(path, jet::Reading::OnDemand);
            const jet::Database d = jet::Database::open(path);
            for (const std::string& t : d.tableNames())
                for (const std::size_t parts : {2, 3, 64})
                    EXPECT_EQ(scanOutcome(d, t, 1), scanOutcome(c, t, parts))
                        << name << ", " << t << " in " << parts << " parts";
        }
    }
    std::filesystem::remove_all(dir);
}

TEST_F(RealFile, Jet3TextFollowsTheHeaderCodePage) {
    Bytes file = load("jet3/V1997_test2V1997.mdb");
    const jet::Database western = jet::Database::openBytes("western.mdb", file);
    EXPECT_EQ(western.codePage(), 1252);
    const auto column = *western.table("MSP_PROJECTS").findColumn("PROJ_OPT_CURRENCY_SYMBOL");
    EXPECT_EQ(rows(western, "MSP_PROJECTS")[0][column], "\u00a3"); // byte A3
    // Code page 1251 (0x04E3) instead of 1252 (0x04E4), through the obscuring XOR.
    file[0x3C] ^= 0xE4 ^ 0xE3;
    const jet::Database cyrillic = jet::Database::openBytes("cyrillic.mdb", file);
    EXPECT_EQ(cyrillic.codePage(), 1251);
    EXPECT_EQ(rows(cyrillic, "MSP_PROJECTS")[0][column], "\u0408");
}

TEST_F(RealFile, AceFilesOpenUnlessEncrypted) {
    const Bytes ace = load("ace/V2010_testV2010.accdb");
    const jet::Database db = jet::Database::openBytes("test.accdb", ace);
    EXPECT_EQ(db.version(), jet::Version::Ace);
    EXPECT_EQ(rows(db, "Table1").size(), 2u);
    Bytes encrypted = ace;
    encrypted[0x3E] ^= 0x01;
    EXPECT_EQ(openError("secret.accdb", encrypted),
              "secret.accdb: unsupported format: the database is encrypted (Access 2007 or later)");
    Bytes future = ace;
    future[0x14] = 0x07;
    EXPECT_EQ(openError("future.accdb", future),
              "future.accdb: unsupported format: version byte 7 is newer than Access 2019");
}

// Guards against refusing Access 2019 files (version byte 6), and against
// the extended Date/Time losing the digits it has beyond the ordinary one.
// The file's DateExtStr column holds Access's own text of each DateExt.
TEST_F(RealFile, Access2019DatesKeepTheirPrecision) {
    for (const char* file : {"ace-new/empty2019.accdb", "ace-new/V2019_extDateTestV2019.accdb"}) {
        const jet::Database db = jet::Database::openBytes("2019.accdb", load(file));
        EXPECT_EQ(db.version(), jet::Version::Ace) << file;
    }
    const jet::Database db =
        jet::Database::openBytes("2019.accdb", load("ace-new/V2019_extDateTestV2019.accdb"));
    const jet::Table table = db.table("Table1");
    const auto ext = *table.findColumn("DateExt");
    const auto shown = *table.findColumn("DateExtStr");
    const auto normal = *table.findColumn("DateNormal");
    const auto calculated = *table.findColumn("DateNormalCalc"); // [DateNormal]
    EXPECT_EQ(table.columns()[ext].type, jet::ColumnType::ExtendedDateTime);
    int compared = 0;
    for (const auto& row : rows(db, "Table1")) {
        EXPECT_EQ(row[calculated], row[normal]);
        // The ordinary Date/Time holds the same moment to the second, also
        // before 1899-12-30, where its day counts down but its time does not.
        EXPECT_EQ(row[normal], row[ext].substr(0, row[ext].find('.')));
        if (row[shown] == "<null>") {
            EXPECT_EQ(row[ext], "<null>");
            continue;
        }
        // "6/14/2021 10:45:12.3456789 PM", or the date alone at midnight.
        int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
        char fraction[8] = "0000000", half[3] = "AM";
        std::sscanf(row[shown].c_str(), "%d/%d/%d %d:%d:%d.%7[0-9] %2s", &month, &day, &year, &hour,
                    &minute, &second, fraction, half);
        hour = hour % 12 + (std::string(half) == "PM" ? 12 : 0);
        char expected[40];
        std::snprintf(expected, sizeof expected, "%02d/%02d/%02d %02d:%02d:%02d", month, day,
                      year % 100, hour, minute, second);
        std::string text = expected;
        if (std::string(fraction) != "0000000")
            text += "." + std::string(fraction);
        EXPECT_EQ(row[ext], text) << row[shown];
        ++compared;
    }
    EXPECT_EQ(compared, 8);
}

// Guards against calculated columns showing the wrapper Access keeps them
// in, or the type their definition names instead of their result type.
// Each value must be what its expression gives from the row's other columns.
TEST_F(RealFile, CalculatedColumnsShowTheirResult) {
    const jet::Database db =
        jet::Database::openBytes("calc.accdb", load("ace-new/V2010_calcFieldTestV2010.accdb"));
    const jet::Table table = db.table("Table1");
    std::map<std::string, std::size_t> at;
    std::map<std::string, jet::ColumnType> types;
    for (std::size_t i = 0; i < table.columns().size(); ++i) {
        const jet::Column& c = table.columns()[i];
        at[c.name] = i;
        if (c.calculated())
            types[c.name] = c.type;
    }
    using T = jet::ColumnType;
    // The definition says Double for MonthlySalary, Integer for IsRich, Text
    // for AllNames, Numeric for FloatTest; the results are these.
    EXPECT_EQ(types, (std::map<std::string, T>{{"AllNames", T::Memo},
                                               {"BigNumTest", T::Numeric},
                                               {"BoolTest", T::Boolean},
                                               {"DecimalTest", T::Numeric},
                                               {"FloatTest", T::Single},
                                               {"IsRich", T::Boolean},
                                               {"LastFirst", T::Text},
                                               {"LastFirstLen", T::Long},
                                               {"MonthlySalary", T::Currency},
                                               {"SalaryTest", T::Currency},
                                               {"WeeklySalary", T::Numeric}}));
    const auto all = rows(db, "Table1");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0][at["LastFirst"]], "Wayne, Bruce");
    for (const auto& row : all) {
        const auto v = [&](const char* name) { return row[at[name]]; };
        const auto number = [&](const char* name) { return std::stod(v(name)); };
        SCOPED_TRACE(v("LastFirst"));
        EXPECT_EQ(v("LastFirst"), v("LastName") + ", " + v("FirstName"));
        EXPECT_EQ(v("LastFirstLen"), std::to_string(v("LastFirst").size()));
        EXPECT_EQ(v("AllNames"), v("LastFirst") + "=" + v("LastFirst"));
        EXPECT_EQ(v("SalaryTest"), v("Salary"));
        EXPECT_EQ(v("DecimalTest"), v("Popularity"));
        EXPECT_EQ(v("IsRich"), number("Salary") > 100000 ? "1" : "0");
        EXPECT_EQ(v("BoolTest"), "1");
        // Currency keeps four decimals, the Numeric results many more.
        EXPECT_NEAR(number("MonthlySalary"), number("Salary") / 12, 0.00005);
        EXPECT_NEAR(number("WeeklySalary"), number("Salary") / 52, 1e-9);
        const double floatTest = number("Salary") * 0.13 / number("DecimalTest");
        EXPECT_NEAR(number("FloatTest"), floatTest, std::abs(floatTest) * 1e-6);
        const double bigNum =
            number("Salary") * number("MonthlySalary") / number("DecimalTest") * 34.12342134;
        EXPECT_NEAR(number("BigNumTest"), bigNum, std::abs(bigNum) * 1e-12 + 1e-12);
    }
}

// Guards against a linked table being reported as missing: it is named as
// linked, with where its rows are, and it is not listed among the tables.
TEST_F(RealFile, LinkedTablesAreNamedWithWhereTheyPoint) {
    const jet::Database db =
        jet::Database::openBytes("linker.accdb", load("ace-new/V2007_linkerTestV2007.accdb"));
    EXPECT_EQ(db.tableNames(), std::vector<std::string>{"Table1"});
    try {
        db.table("table2");
        ADD_FAILURE() << "opened a linked table";
    } catch (const jet::Error& e) {
        EXPECT_STREQ(e.what(), "linker.accdb: Table2 is a linked table: its rows are in table "
                               "Table1 of Z:\\jackcess_test\\linkeeTest.accdb, not in this file");
    }
    // An ODBC link names its data source and nothing else of its connection.
    jet::LinkedTable odbc{"Orders", "dbo.Orders", "", "ODBC;DSN=Sales;UID=ann;PWD=s3cret;", true};
    EXPECT_EQ(jet::linkedSource(odbc), "table dbo.Orders of the ODBC data source Sales");
    odbc.connect = "ODBC;DRIVER=SQL Server;PWD=s3cret";
    EXPECT_EQ(jet::linkedSource(odbc), "table dbo.Orders of an ODBC data source");
    EXPECT_EQ(jet::linkedSource({"T", "", "", "", false}), "a table of another database");
}

struct OpenFault {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;
};

TEST_F(RealFile, FaultsNameTheFileAndThePlace) {
    const Bytes original = load("jet4/V2000_testV2000.mdb");
    const std::vector<OpenFault> cases = {
        {"not a database", [](Bytes& b) { b[5] = 'X'; },
         "bad.mdb: not an Access database (no Jet header)"},
        {"too short", [](Bytes& b) { b.resize(100); },
         "bad.mdb: too short to be an Access database"},
        {"catalog cut off", [](Bytes& b) { b.resize(2 * 4096 + 100); },
         "bad.mdb: too short to hold the catalog (2 pages)"},
        {"catalog not a definition", [](Bytes& b) { b[2 * 4096] = 0x01; },
         "bad.mdb: page 2: is not a table definition page"},
        {"definition chain loops", [](Bytes& b) { b[2 * 4096 + 4] = 2; },
         "bad.mdb: page 2: the table definition's page chain loops back to page 2"},
    };
    for (const OpenFault& c : cases) {
        Bytes b = original;
        c.damage(b);
        EXPECT_EQ(openError("bad.mdb", b), c.message) << c.what;
    }
    try {
        jet::Database::open("/nonexistent/cheats.mdb");
        ADD_FAILURE() << "opened a missing file";
    } catch (const jet::Error& e) {
        EXPECT_STREQ(e.what(),
                     "/nonexistent/cheats.mdb: cannot open the file: No such file or directory");
    }
}

} // namespace

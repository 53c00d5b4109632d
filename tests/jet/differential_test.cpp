// Our rows against two independent readers, mdbtools' mdb-export and npm
// mdb-reader, over every user table of every corpus file. Text and memo
// values must match exactly; numbers are compared as numbers where the
// readers print them differently. A reader is forgiven what it cannot read
// by its own account (see unreadable() and earlyDateShownAsTheReaderDoes()),
// and nothing else.

#include "handmade.h"
#include "support/reference_readers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <jet/read/database.h>
#include <optional>

using namespace jettest;
using namespace testsupport;

namespace {

struct Value {
    bool null = false;
    std::string text;
    friend bool operator==(const Value&, const Value&) = default;
    friend auto operator<=>(const Value&, const Value&) = default;
};
using Row = std::vector<Value>;

// Decimal text without trailing fractional zeros, so "3.5000" and "3.5" agree.
std::string canonicalDecimal(std::string s) {
    if (s.find('.') != std::string::npos && s.find_first_of("eE") == std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    if (s == "-0")
        s = "0";
    return s;
}

// Floating-point text rounded to what a Single or Double can be trusted to hold.
std::string canonicalFloat(const std::string& s, int digits) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str())
        return s;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

Value canonical(jet::ColumnType type, Value v) {
    if (v.null)
        return v;
    switch (type) {
    case jet::ColumnType::Currency:
    case jet::ColumnType::Numeric:
        v.text = canonicalDecimal(v.text);
        break;
    case jet::ColumnType::Single:
        v.text = canonicalFloat(v.text, 6);
        break;
    case jet::ColumnType::Double:
        v.text = canonicalFloat(v.text, 14);
        break;
    case jet::ColumnType::Guid:
        std::transform(v.text.begin(), v.text.end(), v.text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        break;
    default:
        break;
    }
    return v;
}

struct OurTable {
    std::vector<std::string> columnNames;
    std::vector<jet::ColumnType> types;
    std::vector<bool> calculated;
    std::vector<Row> rows;
    bool hasOverflowRows = false;
};

OurTable readOurs(const jet::Database& db, const std::string& name) {
    OurTable t;
    const jet::Table table = db.table(name);
    for (const jet::Column& c : table.columns()) {
        t.columnNames.push_back(c.name);
        t.types.push_back(c.type);
        t.calculated.push_back(c.calculated());
    }
    table.scan([&](const jet::RowView& view) {
        Row row;
        for (std::size_t i = 0; i < view.cells.size(); ++i)
            row.push_back(
                canonical(t.types[i], {view.cells[i].null, std::string(view.cells[i].text)}));
        t.rows.push_back(std::move(row));
        if (view.data != view.ref)
            t.hasOverflowRows = true;
    });
    return t;
}

// Windows-1252 leaves five bytes undefined; Windows and we read them as the
// C1 controls of the same number, which neither reference reader can show:
// mdb-export's converter prints "?" and mdb-reader prints U+FFFD. Our text as
// `reader` would show it.
Value shownBy(const std::string& reader, Value v) {
    static const char* const kGaps[] = {"\u0081", "\u008D", "\u008F", "\u0090", "\u009D"};
    const std::string replacement = reader == "mdb-export" ? "?" : "\uFFFD";
    for (const char* gap : kGaps)
        for (std::size_t at; (at = v.text.find(gap)) != std::string::npos;)
            v.text.replace(at, std::string(gap).size(), replacement);
    return v;
}

// The columns a reader cannot read at all, by its own account, are left
// out of the comparison; what we show there is checked against Access's
// own values in database_test. Neither reader knows calculated columns
// (Access 2010; the column flag 0xC0): both show the wrapper's first
// bytes as a plain value of the column's declared type. mdb-export knows
// no extended Date/Time: it warns "unsupported data type 20" and prints
// nothing.
std::optional<std::string> unreadable(const std::string& reader, const OurTable& t,
                                      std::size_t column) {
    if (t.calculated[column])
        return "a calculated column";
    if (reader == "mdb-export" && t.types[column] == jet::ColumnType::ExtendedDateTime)
        return "an extended date";
    return std::nullopt;
}

// "MM/DD/YY" one day earlier; both days a March 1st can follow.
std::vector<std::string> dayBefore(const std::string& date) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int month = std::stoi(date.substr(0, 2));
    const int day = std::stoi(date.substr(3, 2));
    const std::string year = date.substr(6, 2);
    const auto text = [](int m, int d, const std::string& y) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d/%02d/", m, d);
        return buf + y;
    };
    if (day > 1)
        return {text(month, day - 1, year)};
    if (month > 1) {
        std::vector<std::string> out = {text(month - 1, kDays[month - 2], year)};
        if (month == 3)
            out.push_back(text(2, 29, year));
        return out;
    }
    const int previous = (std::stoi(year) + 99) % 100;
    char y[4];
    std::snprintf(y, sizeof y, "%02d", previous);
    return {text(12, 31, y)};
}

// Dates before 12/30/1899, which Access counts as a day going down and a
// time of day going up, are each reader's documented weak spot. mdb-export
// 1.0 prints any date before 1900 as "01/00/00 00:00:00" (mdbtools #367).
// mdb-reader turns the stored number into milliseconds in one line
// (data/datetime.js), so there the time runs backwards: it shows the day
// before, at 24:00 less the time of day.
bool earlyDateShownAsTheReaderDoes(const std::string& reader, const Value& ours,
                                   const Value& theirs) {
    if (ours.null || theirs.null || ours.text.size() != 17)
        return false;
    if (reader == "mdb-export")
        return theirs.text == "01/00/00 00:00:00";
    const int h = std::stoi(ours.text.substr(9, 2));
    const int m = std::stoi(ours.text.substr(12, 2));
    const int s = std::stoi(ours.text.substr(15, 2));
    const int seconds = h * 3600 + m * 60 + s;
    if (seconds == 0)
        return false;
    const int mirrored = 86400 - seconds;
    char time[32];
    std::snprintf(time, sizeof time, " %02d:%02d:%02d", mirrored / 3600, mirrored / 60 % 60,
                  mirrored % 60);
    for (const std::string& day : dayBefore(ours.text.substr(0, 8)))
        if (theirs.text == day + time)
            return true;
    return false;
}

std::string describe(const Value& v) {
    return v.null ? "NULL" : '"' + v.text + '"';
}

// Compares a reference reader's CSV with our rows. The reference readers list
// a row moved to an overflow page where its data lies, we list it at its
// header, so such tables are compared as sets of rows.
void compareWith(const std::string& reader, const std::string& what, const OurTable& ours,
                 const std::string& csv) {
    SCOPED_TRACE(reader + ": " + what);
    const std::vector<CsvRow> parsed = parseCsv(csv);
    ASSERT_FALSE(parsed.empty()) << "no header";
    std::vector<std::string> header;
    for (const CsvField& f : parsed[0])
        header.push_back(f.text);
    // A table without columns prints an empty header line.
    if (ours.columnNames.empty() && header.size() == 1 && header[0].empty())
        header.clear();
    ASSERT_EQ(header, ours.columnNames);

    std::vector<Row> theirs;
    for (std::size_t r = 1; r < parsed.size(); ++r) {
        ASSERT_EQ(parsed[r].size(), ours.columnNames.size()) << "reference row " << r;
        Row row;
        for (std::size_t c = 0; c < parsed[r].size(); ++c) {
            const CsvField& f = parsed[r][c];
            row.push_back(canonical(ours.types[c], {!f.quoted && f.text.empty(), f.text}));
        }
        theirs.push_back(std::move(row));
    }
    ASSERT_EQ(ours.rows.size(), theirs.size()) << "row count";

    std::vector<Row> mine = ours.rows;
    for (std::size_t c = 0; c < ours.columnNames.size(); ++c) {
        const auto why = unreadable(reader, ours, c);
        if (!why)
            continue;
        std::cout << "not compared with " << reader << ": "
                  << testing::UnitTest::GetInstance()->current_test_info()->value_param() << " "
                  << what << "." << ours.columnNames[c] << " (" << *why << ")\n";
        for (std::vector<Row>* rows : {&mine, &theirs})
            for (Row& row : *rows)
                row[c] = {};
    }
    if (ours.hasOverflowRows) {
        std::sort(mine.begin(), mine.end());
        std::sort(theirs.begin(), theirs.end());
    }
    int reported = 0;
    for (std::size_t r = 0; r < mine.size() && reported < 10; ++r)
        for (std::size_t c = 0; c < mine[r].size() && reported < 10; ++c)
            if (shownBy(reader, mine[r][c]) != theirs[r][c] &&
                !(ours.types[c] == jet::ColumnType::DateTime &&
                  earlyDateShownAsTheReaderDoes(reader, mine[r][c], theirs[r][c]))) {
                ADD_FAILURE() << "row " << r << " column " << ours.columnNames[c] << ": ours "
                              << describe(mine[r][c]) << ", theirs " << describe(theirs[r][c]);
                ++reported;
            }
}

class Differential : public testing::TestWithParam<std::string> {
  protected:
    std::filesystem::path file() const {
        return GetParam().starts_with("handmade/") ? handmadeFile(GetParam())
                                                   : *corpusDir() / GetParam();
    }
};

bool usesComplexColumns(const OurTable& t) {
    return std::find(t.types.begin(), t.types.end(), jet::ColumnType::Complex) != t.types.end();
}

TEST_P(Differential, MatchesMdbExport) {
    if (!installed(Reader::mdbExport))
        GTEST_SKIP() << notInstalled(Reader::mdbExport);
    const jet::Database db = jet::Database::open(file());

    // Both readers must see the same user tables, in catalog order.
    const CommandResult tables =
        run("LC_ALL=C mdb-tables -1 " + shellQuote(file().string()) + " 2>/dev/null");
    std::vector<std::string> theirNames;
    std::size_t start = 0;
    while (start < tables.out.size()) {
        std::size_t end = tables.out.find('\n', start);
        if (end == std::string::npos)
            end = tables.out.size();
        if (end > start)
            theirNames.push_back(tables.out.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(db.tableNames(), theirNames);

    for (const std::string& name : db.tableNames()) {
        const OurTable ours = readOurs(db, name);
        const CommandResult ref = dumpTable(Reader::mdbExport, file(), name);
        ASSERT_EQ(ref.status, 0) << "mdb-export failed on " << name;
        compareWith("mdb-export", name, ours, ref.out);
    }
}

TEST_P(Differential, MatchesMdbReader) {
    if (!installed(Reader::mdbReader))
        GTEST_SKIP() << notInstalled(Reader::mdbReader);
    const jet::Database db = jet::Database::open(file());
    for (const std::string& name : db.tableNames()) {
        const OurTable ours = readOurs(db, name);
        const CommandResult ref = dumpTable(Reader::mdbReader, file(), name);
        if (ref.status != 0 && usesComplexColumns(ours)) {
            // mdb-reader 3.2 cannot read ACE attachment and multi-value columns.
            std::cout << "not compared with mdb-reader: " << GetParam() << " " << name
                      << " (complex columns)\n";
            continue;
        }
        ASSERT_EQ(ref.status, 0) << "mdb-reader failed on " << name;
        compareWith("mdb-reader", name, ours, ref.out);
    }
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    return fileTestName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Differential,
                         testing::ValuesIn(corpusFiles({"jet3", "jet4", "ace", "ace-new"})),
                         testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Differential);
// Layouts the corpus lacks: a Jet3 table of fixed-length columns only, and
// Jet3 text holding the bytes Windows-1252 leaves undefined.
INSTANTIATE_TEST_SUITE_P(HandMade, Differential, testing::ValuesIn(handmadeFiles()), testName);

TEST(DifferentialCorpus, IsPresent) {
    if (!corpusDir())
        GTEST_SKIP() << testsupport::noCorpus();
    EXPECT_FALSE(corpusFiles({"jet3", "jet4"}).empty());
}

} // namespace

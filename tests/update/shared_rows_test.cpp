// Rows that share what only one of them may own: a long value that two cells
// name, or moved data that two row headers point at. Such a file passes every
// page check, yet a save through one row changes or drops the other's value.
// Each file here is a built Games file with the sharing patched in by hand,
// in Jet4 and Jet3 (whose slot tables and row layouts differ): `check` must
// report it, naming both rows and the shared row, and a save of either row
// must be refused wherever the pages it reads show the sharing, leaving the
// file as it was.

#include "jet/base/endian.h"
#include "jet/check/check.h"
#include "jet/file/journal.h"
#include "jet/format/data_page.h"
#include "jet/format/format.h"
#include "jet/format/long_value.h"
#include "jet/format/row.h"
#include "jet/format/slot_table.h"
#include "jet/read/database.h"
#include "jet/save/updater.h"
#include "support/build_games.h"
#include "support/reference_readers.h"
#include "support/temp_dir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string text(std::string_view unit, std::size_t chars) {
    std::string s;
    while (s.size() < chars)
        s += unit;
    s.resize(chars);
    return s;
}

constexpr int kGames = 300;
// Rows of the first page with a memo in one long-value row each, and one
// whose memo is a chain of them in either format.
constexpr std::size_t kSingle0 = 0;
constexpr std::size_t kSingle1 = 1;
constexpr std::size_t kChain = 2;
constexpr std::size_t kPlain = 3;         // a row whose header is made an overflow pointer
constexpr std::size_t kLast = kGames - 1; // on another page, with a memo of one row

std::string gamesCsv() {
    std::string csv = "\"Name Of Game\",\"Cheat 1\",\"Disc1\",\"Cheat 2\",\"Disc2\",\"Comments\"\n";
    for (std::size_t i = 0; i < kGames; ++i) {
        std::string comment = "Note " + std::to_string(i);
        if (i == kSingle0 || i == kSingle1 || i == kLast)
            comment = text("Row " + std::to_string(i) + " keeps this. ", 200);
        if (i == kChain)
            comment = text("A chained note. ", 9000);
        csv += "\"Game " + std::to_string(i) + "\",\"CODE" + std::to_string(i) +
               "\",\"Does thing " + std::to_string(i) + "\",\"IDDQD\",\"God mode\",\"" + comment +
               "\"\n";
    }
    return csv;
}

// A built file's bytes, and where its Games rows and their cells lie.
struct GamesFile {
    fs::path path;
    bool jet3 = false;
    const jet::Format* fmt = nullptr;
    std::vector<std::uint8_t> bytes;
    std::vector<jet::RowRef> rows; // in table order
    std::vector<jet::Column> columns;

    GamesFile(const fs::path& dir, const std::string& format)
        : path(dir / ("games-" + format + ".mdb")), jet3(format == "jet3"),
          fmt(jet3 ? &jet::kJet3Format : &jet::kJet4Format) {
        EXPECT_EQ(testsupport::buildGamesFile(gamesCsv(), path,
                                              jet3 ? jet::Version::Jet3 : jet::Version::Jet4),
                  "");
        const jet::Database db = jet::Database::open(path);
        const jet::Table t = db.table("Games");
        columns = t.columns();
        t.scan([&](const jet::RowView& v) { rows.push_back(v.ref); });
        bytes = testsupport::readFile(path);
    }

    void reload() { bytes = testsupport::readFile(path); }
    void write() const {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::span<std::uint8_t> page(std::uint32_t n) {
        return std::span<std::uint8_t>(bytes).subspan(std::size_t{n} * fmt->pageSize,
                                                      fmt->pageSize);
    }
    jet::format::SlotTable slots(std::uint32_t n) { return {page(n), *fmt}; }
    // Row `at` of its page, as the slot table bounds it.
    std::span<std::uint8_t> row(jet::RowPointer at) {
        const jet::format::SlotTable s = slots(at.page);
        return page(at.page).subspan(s.rowStart(at.row), s.rowEnd(at.row) - s.rowStart(at.row));
    }
    std::uint16_t flags(jet::RowPointer at) { return slots(at.page).slot(at.row).flags(); }
    void setFlags(jet::RowPointer at, std::uint16_t flags) {
        jet::format::writeSlot(page(at.page), *fmt, at.row, slots(at.page).rowStart(at.row), flags);
    }
    static jet::RowPointer pointer(jet::RowRef r) { return {r.page, r.row}; }
    jet::RowPointer header(std::size_t i) const { return pointer(rows.at(i)); }

    // Where row i's data lies: its header, or where its overflow pointer leads.
    jet::RowPointer data(std::size_t i) {
        const jet::RowPointer h = header(i);
        if (!(flags(h) & jet::format::kRowOverflowFlag))
            return h;
        return jet::RowPointer::from(jet::le::u32(row(h).data()));
    }
    // Row i's Comments cell, the definition of its long value first.
    std::span<std::uint8_t> comments(std::size_t i) {
        const std::span<std::uint8_t> r = row(data(i));
        const jet::format::RowLayout layout(r, jet3, true);
        for (const jet::Column& c : columns)
            if (c.name == "Comments") {
                const auto cell = layout.variable(c.varIndex);
                return r.subspan(std::size_t(cell.data() - r.data()), cell.size());
            }
        ADD_FAILURE() << "no Comments column";
        return {};
    }
    jet::format::LongValueRef memo(std::size_t i) {
        return *jet::format::readLongValueRef(comments(i));
    }
};

// "page P row R"
std::string rowWords(jet::RowPointer at) {
    return "page " + std::to_string(at.page) + " row " + std::to_string(at.row);
}

// "table Games, page P row R"
std::string place(jet::RowPointer at) {
    return "table Games, " + rowWords(at);
}

// Makes row `to`'s header an overflow pointer to `target`.
void pointHeaderAt(GamesFile& g, std::size_t to, jet::RowPointer target) {
    const jet::RowPointer h = g.header(to);
    jet::le::put32(g.row(h).data(), target.raw());
    g.setFlags(h, jet::format::kRowOverflowFlag);
}

struct Save {
    std::size_t row;
    const char* column;
    std::string refusal; // what the message says
};

struct Case {
    const char* name;
    // Patches the file's bytes; returns the fault check must report.
    std::function<std::string(GamesFile&)> craft;
    std::vector<Save> refused;
    bool moveFirst = false; // row kSingle0 grows off its full page before the craft

    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

const std::string kLongValueShared =
    "too; dropping it would lose that value, so nothing was changed";
const std::string kDataShared = "too; a save would change both rows, so nothing was changed";

std::string shares(const std::string& second, const std::string& what, jet::RowPointer at,
                   const std::string& first) {
    return second + ": shares " + what + " at " + rowWords(at) + " with " + first +
           "; a change to either would change the other";
}

const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"a memo names another row's long value",
         [](GamesFile& g) {
             const jet::format::LongValueRef first = g.memo(kSingle0);
             EXPECT_EQ(first.kind, jet::format::kLongValueSingle);
             std::vector<std::uint8_t> def;
             jet::format::writeLongValueRef(first, def);
             std::copy(def.begin(), def.end(), g.comments(kSingle1).begin());
             return shares(place(g.header(kSingle1)) + ", column Comments", "the long-value row",
                           first.at, place(g.header(kSingle0)) + ", column Comments");
         },
         {{kSingle0, "Comments", kLongValueShared}, {kSingle1, "Comments", kLongValueShared}}},
        {"a memo names a link in the middle of another row's chain",
         [](GamesFile& g) {
             const jet::format::LongValueRef chain = g.memo(kChain);
             EXPECT_EQ(chain.kind, jet::format::kLongValueChain);
             const jet::RowPointer second =
                 jet::RowPointer::from(jet::format::readChainLink(g.row(chain.at))->next);
             std::vector<std::uint8_t> def;
             jet::format::writeLongValueRef(
                 {std::uint32_t(g.row(second).size()), jet::format::kLongValueSingle, second}, def);
             std::copy(def.begin(), def.end(), g.comments(kSingle1).begin());
             // The walk meets row 1 before row 2's chain reaches its link.
             return shares(place(g.header(kChain)) + ", column Comments", "the long-value row",
                           second, place(g.header(kSingle1)) + ", column Comments");
         },
         // The single row's own save cannot see that a chain runs through it.
         {{kChain, "Comments", kLongValueShared}}},
        {"a memo names the long value of a row on another page",
         [](GamesFile& g) {
             const jet::format::LongValueRef last = g.memo(kLast);
             EXPECT_NE(g.header(kLast).page, g.header(kSingle0).page);
             std::vector<std::uint8_t> def;
             jet::format::writeLongValueRef(last, def);
             std::copy(def.begin(), def.end(), g.comments(kSingle0).begin());
             return shares(place(g.header(kLast)) + ", column Comments", "the long-value row",
                           last.at, place(g.header(kSingle0)) + ", column Comments");
         },
         // Neither save reads the other's page.
         {}},
        {"a memo names a deleted long-value row",
         [](GamesFile& g) {
             // The next value stored on that page takes the slot, and the
             // two cells would then share it.
             const jet::RowPointer at = g.memo(kSingle0).at;
             g.setFlags(at, jet::format::kRowFlagsMask);
             return place(g.header(kSingle0)) + ", column Comments: long value at " + rowWords(at) +
                    ": no such live row";
         },
         {{kSingle0, "Comments", "is named as a long value's row, but it is deleted"}}},
        {"a header points at another row's moved data",
         [](GamesFile& g) {
             const jet::RowPointer moved = g.data(kSingle0);
             pointHeaderAt(g, kPlain, moved);
             return shares(place(g.header(kPlain)), "the moved row", moved,
                           place(g.header(kSingle0)));
         },
         {{kPlain, "Cheat 1", kDataShared}, {kSingle0, "Cheat 1", kDataShared}},
         true},
        {"a header on another page points at a row's moved data",
         [](GamesFile& g) {
             const jet::RowPointer moved = g.data(kSingle0);
             EXPECT_NE(moved.page, g.header(kLast).page);
             pointHeaderAt(g, kLast, moved);
             return shares(place(g.header(kLast)), "the moved row", moved,
                           place(g.header(kSingle0)));
         },
         // The data moved to a page of its own: neither save reads the page
         // of the other header.
         {},
         true},
        {"a header points at another row's header",
         [](GamesFile& g) {
             pointHeaderAt(g, kPlain, g.header(kSingle0));
             return place(g.header(kPlain)) + ": the overflow row points at " +
                    rowWords(g.header(kSingle0)) + ", which is not a moved row";
         },
         {{kPlain, "Cheat 1", "is not the moved row it should be"},
          {kSingle0, "Cheat 1", kDataShared}}},
    };
    return list;
}

class SharedRows : public ::testing::TestWithParam<std::tuple<std::string, Case>> {};

// Guards against a save through one of two rows that share a long value or
// moved data dropping or changing the other's value, in a file that `check`
// called sound.
TEST_P(SharedRows, CheckReportsItAndSavesAreRefused) {
    const auto& [format, c] = GetParam();
    testsupport::TempDir dir;
    GamesFile g(dir.path(), format);
    if (c.moveFirst) {
        jet::updateField(g.path, g.rows.at(kSingle0), "Disc1", std::string(255, 'd'));
        g.reload();
        ASSERT_NE(g.data(kSingle0).page, g.header(kSingle0).page) << "the row did not move";
    }
    ASSERT_TRUE(jet::checkDatabase(g.path).faults.empty()) << "the file was damaged already";

    const std::string fault = c.craft(g);
    g.write();
    const jet::CheckReport report = jet::checkDatabase(g.path);
    ASSERT_EQ(report.faults.size(), 1u) << ::testing::PrintToString(report.faults);
    EXPECT_EQ(report.faults[0], g.path.string() + ": " + fault);

    for (const Save& s : c.refused) {
        SCOPED_TRACE("a save of row " + std::to_string(s.row) + " " + s.column);
        try {
            jet::updateField(g.path, g.rows.at(s.row), s.column, std::string("changed"));
            ADD_FAILURE() << "the save went through";
        } catch (const jet::Error& e) {
            EXPECT_NE(std::string(e.what()).find(s.refusal), std::string::npos) << e.what();
        }
        EXPECT_TRUE(testsupport::readFile(g.path) == g.bytes) << "the file was changed";
        EXPECT_FALSE(fs::exists(jet::Journal::journalPath(g.path)));
    }
}

INSTANTIATE_TEST_SUITE_P(Crafted, SharedRows,
                         ::testing::Combine(::testing::Values("jet4", "jet3"),
                                            ::testing::ValuesIn(cases())),
                         [](const auto& p) {
                             std::string name = std::get<0>(p.param) + "_";
                             for (const char ch : std::string(std::get<1>(p.param).name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace

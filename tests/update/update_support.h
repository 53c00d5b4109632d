#pragma once

// What the tests of changes in place share: our reader's view of every
// table, both reference readers' rows of a table, `cheatsdb check`, Games
// files built for a test, and where such a file keeps the pages the crafted
// cases damage.

#include "jet/base/endian.h"
#include "jet/format/data_page.h"
#include "jet/format/database_header.h"
#include "jet/format/format.h"
#include "jet/format/slot_table.h"
#include "jet/format/table_definition.h"
#include "jet/format/text.h"
#include "jet/format/usage_map.h"
#include "jet/read/database.h"
#include "support/build_games.h"
#include "support/reference_readers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace updatetest {

namespace fs = std::filesystem;
using testsupport::CsvRow;
using testsupport::Reader;

using Value = std::optional<std::string>;
using Rows = std::vector<std::vector<Value>>;
using Snapshot = std::map<std::string, Rows>; // every user table, in table order

inline Snapshot snapshot(const fs::path& file) {
    Snapshot out;
    const jet::Database db = jet::Database::open(file);
    for (const std::string& name : db.tableNames()) {
        Rows& rows = out[name];
        db.table(name).scan([&](const jet::RowView& v) {
            std::vector<Value> row;
            for (const jet::Cell& c : v.cells)
                row.push_back(c.null ? Value() : Value(std::string(c.text)));
            rows.push_back(std::move(row));
        });
    }
    return out;
}

inline std::vector<jet::RowRef> refs(const fs::path& file, const std::string& table) {
    std::vector<jet::RowRef> out;
    jet::Database::open(file).table(table).scan(
        [&](const jet::RowView& v) { out.push_back(v.ref); });
    return out;
}

inline bool haveReferenceReaders() {
    return testsupport::installed(Reader::mdbExport) && testsupport::installed(Reader::mdbReader);
}

// A table's rows as a reference reader prints them, one string per row, sorted.
inline std::vector<std::string> referenceRows(Reader reader, const fs::path& file,
                                              const std::string& table) {
    const testsupport::CommandResult r = testsupport::dumpTable(reader, file, table);
    EXPECT_EQ(r.status, 0) << testsupport::nameOf(reader) << " failed on " << file << " " << table
                           << ": " << r.err;
    std::vector<std::string> rows;
    const std::vector<CsvRow> csv = testsupport::parseCsv(r.out);
    for (std::size_t i = 1; i < csv.size(); ++i) {
        std::string line;
        for (const auto& f : csv[i])
            line += (f.quoted ? "\"" + f.text + "\"" : f.text) + "\x1f";
        rows.push_back(line);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

using ReferenceView = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

inline ReferenceView referenceView(const fs::path& file, const std::vector<std::string>& tables) {
    ReferenceView view;
    for (const Reader reader : testsupport::bothReaders)
        for (const std::string& t : tables)
            view[testsupport::nameOf(reader)][t] = referenceRows(reader, file, t);
    return view;
}

// The rows of `after` not in `before` and the other way round.
inline std::pair<std::vector<std::string>, std::vector<std::string>>
difference(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::vector<std::string> gone, added;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(gone));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    return {gone, added};
}

// `cheatsdb check`'s status, and what it printed in `out`. A table whose
// definition counts other than the rows it holds is a note to check, on a
// sound file, as Access leaves it; our saves never leave one, so here it
// gives 4, which no check returns.
inline constexpr int kStaleCount = 4;
inline int check(const fs::path& file, std::string* out = nullptr) {
    const testsupport::CommandResult r = testsupport::run(
        std::string(ZENTORRA_CHEATSDB) + " check " + testsupport::shellQuote(file) + " 2>&1");
    if (out)
        *out = r.out;
    if (r.status == 0 && r.out.find(": the definition counts ") != std::string::npos)
        return kStaleCount;
    return r.status;
}

inline std::string gameRows(int count) {
    std::string csv = "\"Name Of Game\",\"Cheat 1\",\"Disc1\",\"Cheat 2\",\"Disc2\",\"Comments\"\n";
    for (int i = 0; i < count; ++i)
        csv += "\"Game " + std::to_string(i) + "\",\"CODE" + std::to_string(i) +
               "\",\"Does thing " + std::to_string(i) + "\",\"IDDQD\",\"God mode\",\"Note " +
               std::to_string(i) + "\"\n";
    return csv;
}

inline fs::path build(const fs::path& dir, const std::string& format, int rows) {
    const fs::path out = dir / ("games-" + format + ".mdb");
    EXPECT_EQ(testsupport::buildGamesFile(
                  gameRows(rows), out, format == "jet3" ? jet::Version::Jet3 : jet::Version::Jet4),
              "");
    return out;
}

inline std::vector<std::uint8_t> bytesOf(const fs::path& f) {
    return testsupport::readFile(f);
}

inline std::string repeated(const std::string& unit, std::size_t bytes) {
    std::string s;
    while (s.size() < bytes)
        s += unit;
    s.resize(bytes);
    return s;
}

inline void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Where a built Games file keeps what the crafted cases below damage.
struct GamesPages {
    const jet::Format* fmt = nullptr;
    std::uint32_t count = 0;
    std::uint32_t tdef = 0;        // the Games table's definition
    std::uint32_t rows = 0;        // a page of its rows
    std::uint32_t catalogRows = 0; // a page of MSysObjects' rows
    std::uint32_t otherTdef = 0;   // another table's definition
    jet::format::TableDefinition def;
    jet::format::LongValueMaps comments;
    std::size_t commentsEntry =
        0; // file offset of the definition's entry for those maps; 0 for none
};

inline GamesPages gamesPages(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = bytesOf(file);
    GamesPages g;
    g.fmt = bytes[jet::format::kVersionOffset] == jet::format::kVersionJet3 ? &jet::kJet3Format
                                                                            : &jet::kJet4Format;
    const std::size_t size = g.fmt->pageSize;
    auto page = [&](std::uint32_t n) {
        return std::span<const std::uint8_t>(bytes).subspan(n * size, size);
    };
    g.count = std::uint32_t(bytes.size() / size);
    g.rows = refs(file, "Games").at(0).page;
    g.tdef = jet::format::pageOwner(page(g.rows));
    g.catalogRows = refs(file, "MSysObjects").at(0).page;
    for (std::uint32_t n = jet::format::kCatalogPage + 1; n < g.count && !g.otherTdef; ++n)
        if (page(n)[0] == jet::format::kPageTableDef && n != g.tdef)
            g.otherTdef = n;
    const jet::CodePage western(1252);
    g.def = jet::format::parseTableDefinition(jet::format::loadTableDefinition(g.tdef, page),
                                              *g.fmt, western, g.tdef);
    for (const jet::Column& c : g.def.columns)
        for (const jet::format::LongValueMaps& m : g.def.longValueMaps)
            if (c.name == "Comments" && m.column == c.number)
                g.comments = m;
    std::uint8_t entry[10];
    jet::le::put16(entry, g.comments.column);
    jet::le::put32(entry + 2, g.comments.owned);
    jet::le::put32(entry + 6, g.comments.free);
    const auto tdef = page(g.tdef);
    const auto at = std::search(tdef.begin(), tdef.end(), entry, entry + sizeof entry);
    if (at != tdef.end())
        g.commentsEntry = g.tdef * size + std::size_t(at - tdef.begin());
    return g;
}

// The bytes of the usage map row `pointer` names.
inline std::span<std::uint8_t> mapRow(std::vector<std::uint8_t>& file, const jet::Format& fmt,
                                      std::uint32_t pointer) {
    const jet::RowPointer at = jet::RowPointer::from(pointer);
    const std::span<std::uint8_t> page =
        std::span<std::uint8_t>(file).subspan(at.page * fmt.pageSize, fmt.pageSize);
    const jet::format::SlotTable slots(page, fmt);
    return page.subspan(slots.rowStart(at.row), slots.rowEnd(at.row) - slots.rowStart(at.row));
}

// An inline map row listing only `page` (none for 0 with `empty`).
inline void listOnly(std::span<std::uint8_t> row, std::uint32_t page, bool empty = false) {
    std::fill(row.begin(), row.end(), std::uint8_t{0});
    row[0] = jet::format::kUsageMapInline;
    const std::uint32_t start = page & ~7u;
    jet::le::put32(row.data() + jet::format::kUsageMapInlineStartOffset, start);
    if (!empty)
        jet::format::setBitmapBit(row.data() + jet::format::kUsageMapInlineBitmapOffset,
                                  page - start, true);
}

} // namespace updatetest

// Jet3 rows of 256 bytes and more keep the high part of their one-byte
// variable offsets in a jump table. The corpus has a single such row (whose
// only jump entry is unused), so this test writes rows that cross one, two
// and three 256-byte marks, with offsets landing exactly on a mark and empty
// columns across it, into a real Access 97 file, and checks that mdb-export
// and mdb-reader read them as we do.

#include "fixtures.h"
#include "support/reference_readers.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <jet/format/data_page.h>

using namespace jettest;
using namespace testsupport;

namespace {

// The rows' text, one string per column in column order.
using TextRow = std::vector<std::string>;

std::vector<TextRow> sampleRows(std::size_t columns) {
    std::vector<TextRow> rows;
    TextRow one(columns); // crosses 256 once
    for (std::size_t c = 0; c < 6; ++c)
        one[c] = std::string(50, static_cast<char>('a' + c));
    rows.push_back(one);
    TextRow three(columns); // crosses 256, 512 and 768
    for (std::size_t c = 0; c < columns; ++c)
        three[c] = std::to_string(c) + std::string(8, 'x');
    rows.push_back(three);
    TextRow edge(columns); // a column starting exactly at offset 256, then empties
    edge[0] = std::string(50, 'p');
    edge[1] = std::string(50, 'q');
    edge[2] = std::string(50, 'r');
    edge[3] = std::string(50, 's');
    edge[4] = std::string(50, 't');
    edge[5] = std::string(5, 'u'); // 1 + 250 + 5 = 256
    edge[6] = "starts at 256";
    edge[40] = "after empties";
    rows.push_back(edge);
    return rows;
}

TEST(Jet3JumpTable, LongRowsReadAsTheReferenceReadersDo) {
    if (!corpusDir())
        GTEST_SKIP() << testsupport::noCorpus();
    Bytes file = readFile(*corpusDir() / "jet3/V1997_testV1997.mdb");
    const jet::Format& fmt = jet::kJet3Format;
    const jet::Database original = jet::Database::openBytes("test.mdb", file);
    const auto t = jet::tableImpl(original.table("Table2"));
    const std::size_t columnCount = t->columns.size();
    ASSERT_EQ(columnCount, 89u);

    // Rows in the Jet3 layout, variables in var-table order.
    const std::vector<TextRow> rows = sampleRows(columnCount);
    std::vector<Bytes> stored;
    for (const TextRow& row : rows) {
        std::vector<Bytes> variable(columnCount);
        std::vector<bool> present(columnCount, false);
        for (std::size_t c = 0; c < columnCount; ++c) {
            const jet::Column& col = t->columns[c];
            ASSERT_FALSE(col.fixed);
            variable.at(col.varIndex) = bytesOf(row[c]);
            present.at(col.number) = true;
        }
        stored.push_back(jet3Row(static_cast<std::uint8_t>(columnCount), {}, variable, present));
    }
    EXPECT_GT(stored[1].size(), 768u);

    // A new data page for the table, listed alone in its inline page map.
    const auto newPage = static_cast<std::uint32_t>(file.size() / fmt.pageSize);
    const Bytes page = dataPage(fmt, stored, false, t->tdefPage);
    file.insert(file.end(), page.begin(), page.end());
    const jet::RowPointer at = jet::RowPointer::from(t->ownedPagesMap);
    const jet::DataPage holder(t->db->gate.page(at.page), fmt);
    const auto mapRow = holder.row(at.row);
    const std::size_t start =
        at.page * fmt.pageSize +
        static_cast<std::size_t>(mapRow.data() - holder.page().bytes().data());
    std::fill(file.begin() + static_cast<long>(start),
              file.begin() + static_cast<long>(start + mapRow.size()), 0);
    const Bytes first = le32(newPage);
    std::copy(first.begin(), first.end(), file.begin() + static_cast<long>(start + 1));
    file[start + 5] = 0x01;

    // Ours.
    const jet::Database db = jet::Database::openBytes("jump.mdb", file);
    std::vector<TextRow> ours;
    db.table("Table2").scan([&](const jet::RowView& row) {
        TextRow values;
        for (const jet::Cell& c : row.cells)
            values.emplace_back(c.text);
        ours.push_back(values);
    });
    EXPECT_EQ(ours, rows);

    // Theirs.
    const testsupport::TempDir dir;
    const std::filesystem::path path = dir / "jump.mdb";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }
    for (const Reader reader : bothReaders) {
        if (!installed(reader))
            continue;
        const CommandResult r = dumpTable(reader, path, "Table2");
        ASSERT_EQ(r.status, 0) << nameOf(reader) << ": " << r.err;
        const std::vector<CsvRow> csv = parseCsv(r.out);
        ASSERT_EQ(csv.size(), rows.size() + 1) << nameOf(reader);
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t c = 0; c < columnCount; ++c)
                EXPECT_EQ(csv[i + 1].at(c).text, rows[i][c])
                    << nameOf(reader) << ": row " << i << " column " << c;
    }
}

} // namespace

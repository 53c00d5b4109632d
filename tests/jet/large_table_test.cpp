// A table larger than an inline page map can list: Access then keeps the
// map as a reference map (a list of bitmap pages). None of the corpus tables
// is that large, so the test grows one: its data pages are repeated and its
// map rewritten as a reference map; both reference readers must agree with
// us on every row.

#include "fixtures.h"
#include "support/reference_readers.h"

#include <fstream>
#include <gtest/gtest.h>
#include <jet/format/data_page.h>
#include <unistd.h>

using namespace jettest;
using namespace testsupport;

namespace {

// Repeats the data pages of `tableName` `copies` times and lists every page
// through a reference map.
Bytes growTable(Bytes file, const std::string& tableName, int copies) {
    const jet::Database db = jet::Database::openBytes("grow.mdb", file);
    const auto t = jet::tableImpl(db.table(tableName));
    const std::size_t pageSize = t->db->fmt->pageSize;
    const std::vector<std::uint32_t> pages = jet::readUsageMap(*t->db, t->ownedPagesMap, "map");
    std::vector<std::uint32_t> all = pages;
    for (int c = 0; c < copies; ++c)
        for (std::uint32_t p : pages) {
            all.push_back(static_cast<std::uint32_t>(file.size() / pageSize));
            file.insert(file.end(), file.begin() + static_cast<long>(p * pageSize),
                        file.begin() + static_cast<long>((p + 1) * pageSize));
        }
    const std::size_t bitmapPage = file.size() / pageSize;
    Bytes bitmap(pageSize, 0);
    bitmap[0] = jet::format::kPageUsageBitmap;
    bitmap[1] = 0x01;
    for (std::uint32_t p : all)
        bitmap[jet::format::kUsageBitmapPageDataOffset + p / 8] |=
            static_cast<std::uint8_t>(1u << (p % 8));
    file.insert(file.end(), bitmap.begin(), bitmap.end());

    const jet::RowPointer at = jet::RowPointer::from(t->ownedPagesMap);
    const jet::DataPage holder(t->db->gate.page(at.page), *t->db->fmt);
    const auto row = holder.row(at.row);
    const std::size_t start =
        at.page * pageSize + static_cast<std::size_t>(row.data() - holder.page().bytes().data());
    std::fill(file.begin() + static_cast<long>(start),
              file.begin() + static_cast<long>(start + row.size()), 0);
    file[start] = jet::format::kUsageMapReference;
    const Bytes entry = le32(static_cast<std::uint32_t>(bitmapPage));
    std::copy(entry.begin(), entry.end(), file.begin() + static_cast<long>(start + 1));
    return file;
}

TEST(LargeTable, ReferencePageMapMatchesBothReaders) {
    if (!corpusDir())
        GTEST_SKIP() << testsupport::noCorpus();
    const Bytes grown =
        growTable(readFile(*corpusDir() / "jet4/V2000_compIndexTestV2000.mdb"), "Table1", 80);
    const jet::Database db = jet::Database::openBytes("grown.mdb", grown);
    std::string ours = "CD_AGENTE,RS_AGENTE,DC_AGENTE\n";
    std::size_t rows = 0;
    db.table("Table1").scan([&](const jet::RowView& row) {
        ++rows;
        ours += std::string(row.cells[0].text) + ",\"" + std::string(row.cells[1].text) + "\",\"" +
                std::string(row.cells[2].text) + "\"\n";
    });
    EXPECT_EQ(rows, 512u * 81);

    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("jet-large-" + std::to_string(::getpid()) + ".mdb");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(grown.data()),
                  static_cast<std::streamsize>(grown.size()));
    }
    for (const Reader reader : bothReaders) {
        if (!installed(reader))
            continue;
        const CommandResult r = dumpTable(reader, path, "Table1");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == ours) << nameOf(reader) << " differs";
    }
    std::filesystem::remove(path);
}

} // namespace

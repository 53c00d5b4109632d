// Makes a large database for the read benchmark out of a small real one: the
// table's data pages are appended again and again, and its page map becomes a
// reference map (bitmap pages) that lists every copy. The copy is what
// mdb-export and our reader then read side by side.
//
//   bench_read_grow IN.mdb TABLE ROWS OUT.mdb

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <jet/format/data_page.h>
#include <jet/read/internal.h>
#include <string>

namespace {

// Writes v least significant byte first on any host: 0x00012345 is stored as 45 23 01 00. It
// overwrites bytes and doesn't extend the vector, so at + 4 must not pass the end of file.
void put32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: bench_read_grow IN.mdb TABLE ROWS OUT.mdb\n", stderr);
        return 1;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        std::vector<std::uint8_t> file(std::istreambuf_iterator<char>(in), {});
        const jet::Database db = jet::Database::openBytes(argv[1], file);
        const jet::Table table = db.table(argv[2]);
        const auto t = jet::tableImpl(table);
        const jet::Format& fmt = *t->db->fmt;
        const std::size_t pageSize = fmt.pageSize;

        std::size_t rows = 0;
        table.scan({}, [&](const jet::RowView&) { ++rows; });
        const std::vector<std::uint32_t> pages =
            jet::readUsageMap(*t->db, t->ownedPagesMap, "the page map");
        // The growth loop below depends on this check: with zero rows its total would never
        // advance, and with no pages it would count rows that no copied page holds.
        if (rows == 0 || pages.empty())
            throw jet::Error("the table has no rows to repeat");
        const std::size_t wanted = std::strtoull(argv[3], nullptr, 10);

        std::vector<std::uint32_t> all = pages;
        std::size_t total = rows;
        // Whole copies only, so the result can overshoot ROWS: 300 rows with 1000 wanted go 600,
        // 900, 1200. If ROWS is no more than the table already has, or isn't a number (read as 0),
        // nothing is appended.
        while (total < wanted) {
            for (std::uint32_t p : pages) {
                // A copy's page number is the file's length in pages just before it is appended,
                // so this must precede the insert.
                all.push_back(static_cast<std::uint32_t>(file.size() / pageSize));
                file.insert(file.end(), file.begin() + static_cast<long>(p * pageSize),
                            file.begin() + static_cast<long>((p + 1) * pageSize));
            }
            total += rows;
        }

        // Bitmap pages: each covers (page size - 4) * 8 pages.
        const std::size_t perBitmap = (pageSize - jet::format::kUsageBitmapPageDataOffset) * 8;
        std::size_t lastPage = file.size() / pageSize; // bitmaps go after the data
        std::vector<std::uint32_t> bitmapPages;
        // Enough bitmaps that p / perBitmap below stays a valid index for every listed page. With
        // 4096-byte pages one bitmap covers 32736 pages, so 50000 pages need 50008 / 32736 + 1 =
        // 2.
        const std::size_t bitmaps = (lastPage + 8) / perBitmap + 1;
        for (std::size_t b = 0; b < bitmaps; ++b) {
            bitmapPages.push_back(static_cast<std::uint32_t>(file.size() / pageSize));
            std::vector<std::uint8_t> page(pageSize, 0);
            page[0] = jet::format::kPageUsageBitmap;
            page[1] = 0x01;
            file.insert(file.end(), page.begin(), page.end());
        }
        // Sets one bit per owned page, lowest bit first. With 32736 pages per bitmap, page 40003
        // falls in bitmap 1 at bit 7267, which is byte 908, mask 0x08.
        for (std::uint32_t p : all) {
            const std::size_t page = bitmapPages[p / perBitmap];
            const std::size_t bit = p % perBitmap;
            file[page * pageSize + jet::format::kUsageBitmapPageDataOffset + bit / 8] |=
                static_cast<std::uint8_t>(1u << (bit % 8));
        }

        // Rewrite the map row in place as a reference map.
        const jet::RowPointer at = jet::RowPointer::from(t->ownedPagesMap);
        // The row is located in the page as the database opened it, and its offset is then applied
        // to file. That holds because everything so far was appended, leaving the original pages
        // where they were.
        const jet::DataPage holder(t->db->gate.page(at.page), fmt);
        const auto row = holder.row(at.row);
        const std::size_t rowStart =
            at.page * pageSize +
            static_cast<std::size_t>(row.data() - holder.page().bytes().data());
        // The row can't grow in place: it needs one type byte plus four bytes per bitmap page
        // number, so a 69-byte row has room for 17.
        if (1 + 4 * bitmapPages.size() > row.size())
            throw jet::Error("the page map row is too short for " +
                             std::to_string(bitmapPages.size()) + " bitmap pages");
        // Clears the old map first, so that its leftover bytes are not taken for page numbers
        // after the last entry.
        std::fill(file.begin() + static_cast<long>(rowStart),
                  file.begin() + static_cast<long>(rowStart + row.size()), 0);
        file[rowStart] = jet::format::kUsageMapReference;
        for (std::size_t b = 0; b < bitmapPages.size(); ++b)
            put32(file, rowStart + 1 + 4 * b, bitmapPages[b]);
        // The table definition keeps its own row count, which must agree with the repeated pages.
        put32(file, t->tdefPage * pageSize + fmt.tdefRowCountOffset,
              static_cast<std::uint32_t>(total));

        std::ofstream out(argv[4], std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
        if (!out)
            throw jet::Error(std::string(argv[4]) + ": cannot write");
        std::printf("%s: table %s with %zu rows on %zu pages\n", argv[4], argv[2], total,
                    all.size());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_read_grow: %s\n", e.what());
        return 1;
    }
}

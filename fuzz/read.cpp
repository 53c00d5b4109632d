// libFuzzer target over the whole read path: header, catalog, every table's
// definition, page map and rows, from arbitrary bytes. Any outcome but
// success or a jet::Error (a crash, a sanitizer report, another exception, a
// hang or runaway memory) is a finding.

#include <cstddef>
#include <cstdint>
#include <jet/read/database.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const jet::Database db =
            jet::Database::openBytes("fuzz.mdb", std::vector<std::uint8_t>(data, data + size));
        std::size_t total = 0;
        for (const std::string& name : db.tableNames()) {
            const jet::Table table = db.table(name);
            table.scan([&](const jet::RowView& row) {
                for (const jet::Cell& cell : row.cells)
                    total += cell.text.size();
            });
        }
        db.table("MSysObjects").scan([&](const jet::RowView& row) { total += row.cells.size(); });
        (void)total;
    } catch (const jet::Error&) {
        // A damaged file is reported, which is the point.
    }
    return 0;
}

// Deleting a row: its header slot becomes a dropped one (0xC000, its bytes
// given back to the page), and so does the moved data it points at; every
// long value its cells name, memo or OLE, goes with it. A page left without
// rows goes back to the file; one that keeps rows is offered again for
// inserts in the table's free-space map. The table's row count moves in the
// same save.

#include "jet/save/row_steps.h"
#include "jet/save/stored_usage_map.h"
#include "jet/save/updater.h"

#include <set>

namespace jet {

namespace {

using namespace update;

// A page of the table that still has rows after the delete is listed again
// as one with room, where the table's own map lists it.
void offerRoom(Pages& pages, const RowHome& home, std::uint32_t n) {
    if (homePage(pages, home, n).empty()) {
        releaseIfEmpty(pages, n, home);
        return;
    }
    if (home.freeMap != 0 && StoredUsageMap(pages, home.ownedMap).has(n))
        StoredUsageMap(pages, home.freeMap).set(n, true, true);
}

} // namespace

UpdateReport deleteRow(const std::filesystem::path& path, RowRef ref,
                       const std::vector<FieldValue>& expected, FileCalls& calls,
                       std::string_view password) {
    Save save(path, calls, password);
    Pages& pages = save.pages();
    const RowPage header = expectedRowHeader(pages, ref, !expected.empty());
    FieldChange change{pages, save.fileName(), save.jet3(), ref,
                       readTableSpace(pages, header.owner(), save.codePage())};
    refuseRowsChangedIn(change, "the table defined on page " + std::to_string(header.owner()));
    const std::vector<const Column*> readColumns = expectedColumns(change, expected);
    change.data = locateData(change, header);
    const RowEdit parts = readRowData(change);
    checkExpected(change, parts, expected, readColumns, {}, save.codePage());

    // Every long value is found, and refused if another row shares it,
    // before any is dropped.
    std::vector<std::pair<std::vector<std::uint32_t>, RowHome>> values;
    for (const Column& column : change.table.columns) {
        if (!column.longValue() || column.varIndex >= parts.segments.size() ||
            !parts.present(column.number))
            continue;
        RowHome home = longValueHome(change.table, column);
        std::vector<std::uint32_t> rows =
            longValueRows(pages, parts.segments[column.varIndex], home);
        refuseSharedLongValue(change, column, rows);
        values.emplace_back(std::move(rows), std::move(home));
    }
    for (const auto& [rows, home] : values)
        dropLongValue(pages, rows, home);

    const RowHome home = change.tableHome();
    if (change.moved())
        RowPage(pages, change.data.page).drop(change.data.row);
    RowPage(pages, ref.page).drop(ref.row);
    for (const std::uint32_t n : std::set<std::uint32_t>{change.data.page, ref.page})
        offerRoom(pages, home, n);
    moveRowCount(pages, change.table.tdefPage, -1);
    return save.commit();
}

} // namespace jet

// Adding a row to a user table: the row is laid out as the table's
// definition says (every column it does not name NULL, an autonumber given
// the next number), its memos stored as a change of value stores them, and
// it goes to a page the table's free-space map lists with room, else to a
// freed or new page taken into the table's maps. The table's row count moves
// in the same save.

#include "jet/base/endian.h"
#include "jet/format/format.h"
#include "jet/format/writer_format.h"
#include "jet/read/internal.h"
#include "jet/save/row_steps.h"
#include "jet/save/updater.h"

#include <algorithm>

namespace jet {

namespace {

using namespace update;

// The table's definition page, found by name in the catalog before the save
// takes the lock (a reader cannot open the file while a save holds it). Our
// saves never move a table's definition, and the save reads it again under
// the lock and refuses a page that is not one.
std::uint32_t definitionPageOf(const std::filesystem::path& path, std::string_view name) {
    const Database db = Database::open(path, Reading::OnDemand);
    const Table table = db.table(name);
    // The catalog and its companions describe the file itself: Access keeps
    // them, and a hand-made row can make every table unreadable.
    const std::vector<std::string> userTables = db.tableNames();
    if (std::find(userTables.begin(), userTables.end(), table.name()) == userTables.end())
        throw Error(messageName(path) + ": " + table.name() +
                    " is a table of the system catalog; its rows are not changed by hand");
    return tableImpl(table)->tdefPage;
}

// Whether Access numbers the column itself: a Long whose next value the
// definition keeps.
bool autoNumbered(const Column& column) {
    return (column.flags & format::kColumnAutoLongFlag) != 0 && column.type == ColumnType::Long;
}

// Gives each autonumber column the number after the last one issued, which
// the definition keeps; returns whether there was one. A number Access
// generates another way (a GUID) is not made up here.
bool numberRow(const FieldChange& c, RowEdit& row) {
    const Page& def = c.pages.get(c.table.tdefPage);
    const std::uint32_t next = le::u32(def.data() + c.pages.fmt().tdefAutoNumberOffset) + 1u;
    bool numbered = false;
    for (const Column& column : c.table.columns) {
        if ((column.flags & format::kColumnAutoGuidFlag) != 0 && column.type == ColumnType::Guid)
            c.fail("column " + column.name +
                   " takes a generated GUID; adding rows to such a table is not supported");
        if (!autoNumbered(column))
            continue;
        le::put32(row.fixed.data() + column.fixedOffset, next);
        row.setPresent(column.number, true);
        numbered = true;
    }
    if (numbered)
        le::put32(c.pages.edit(c.table.tdefPage).data() + c.pages.fmt().tdefAutoNumberOffset, next);
    return numbered;
}

} // namespace

InsertReport insertRow(const std::filesystem::path& path, std::string_view table,
                       const std::vector<FieldValue>& values, FileCalls& calls,
                       std::string_view password) {
    checkChangeable(path, password);
    const std::uint32_t tdef = definitionPageOf(path, table);
    Save save(path, calls, password);
    Pages& pages = save.pages();
    FieldChange change{
        pages, save.fileName(), save.jet3(), {}, readTableSpace(pages, tdef, save.codePage())};
    const std::string tableName = "table " + std::string(table);
    refuseRowsChangedIn(change, tableName);

    // Every value is checked against its column before anything changes.
    std::vector<std::pair<const Column*, Page>> cells;
    for (const FieldValue& v : values) {
        change.column = &changeableColumn(change, v.column);
        for (const auto& [seen, bytes] : cells)
            if (seen == change.column)
                change.fail("column " + seen->name + " is named twice");
        if (v.value)
            cells.emplace_back(change.column, encodeValue(change, v.value, save.codePage()));
    }

    RowEdit row = emptyRow(change);
    // A memo's definition takes its place first, so that the first memo
    // placed inline leaves room for the others.
    for (const auto& [column, bytes] : cells) {
        row.segments[column->varIndex] =
            column->type == ColumnType::Memo ? Page(format::kLongValueDefSize, 0) : bytes;
        row.setPresent(column->number, true);
    }
    for (const auto& [column, bytes] : cells) {
        if (column->type != ColumnType::Memo)
            continue;
        change.column = column;
        row.segments[column->varIndex] =
            placeLongValue(change, row, bytes, longValueHome(change.table, *column));
    }
    numberRow(change, row);
    const Page bytes = row.build();
    checkRowSize(change, bytes);

    const RowHome home = change.tableHome();
    const std::uint32_t n =
        pageWithRoom(pages, home, pagesWithSpace(pages, home), bytes.size(), std::nullopt);
    const std::uint16_t slot = RowPage(pages, n).add(bytes, 0);
    moveRowCount(pages, tdef, +1);
    InsertReport report;
    static_cast<UpdateReport&>(report) = save.commit();
    report.row = RowRef{n, std::uint8_t(slot)};
    return report;
}

} // namespace jet

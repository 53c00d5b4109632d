// What the reader needs of a table before its rows: the definition, turned
// into columns in number order, and the pages its usage maps list.

#include "jet/format/calculated_value.h"
#include "jet/format/data_page.h"
#include "jet/format/extended_date_time.h"
#include "jet/format/table_definition.h"
#include "jet/format/usage_map.h"
#include "jet/read/internal.h"

#include <algorithm>
#include <optional>

namespace jet {

std::size_t fixedSize(ColumnType type, std::uint16_t declaredLength) {
    if (type == ColumnType::Boolean)
        return 0;
    const std::size_t size = format::typeSize(type);
    return size != 0 ? size : declaredLength;
}

void readTableDefinition(const Database::Impl& db, std::uint32_t page, Table::Impl& table) {
    format::TableDefinition def;
    try {
        std::optional<PageView> current; // keeps the page read on demand alive
        const std::vector<std::uint8_t> bytes =
            format::loadTableDefinition(page, [&](std::uint32_t n) {
                current.emplace(db.gate.page(n));
                return current->bytes();
            });
        def = format::parseTableDefinition(bytes, *db.fmt, *db.codePage, page);
    } catch (const format::DefinitionFault& e) {
        db.fail("page " + std::to_string(e.page) + ": " + e.what());
    }
    table.tdefPage = page;
    table.rowCount = def.rowCount;
    table.varColumnCount = def.varColumnCount;
    table.ownedPagesMap = def.ownedMap;

    // Definitions list columns in no particular order (Jet4 system tables go
    // alphabetically); rows and users expect column-number order.
    std::stable_sort(def.columns.begin(), def.columns.end(),
                     [](const auto& a, const auto& b) { return a.number < b.number; });
    table.columns = std::move(def.columns);
    // Booleans live in the null mask: they have neither fixed nor variable
    // data. A calculated one keeps its result in the row like any other.
    for (Column& c : table.columns)
        if (c.type == ColumnType::Boolean && !c.calculated())
            c.fixed = true;
}

std::vector<std::uint32_t> readUsageMap(const Database::Impl& db, std::uint32_t pointer,
                                        const std::string& what) {
    const Format& f = *db.fmt;
    const RowPointer at = RowPointer::from(pointer);
    const PageView page = db.gate.page(at.page);
    if (page.u8(0) != format::kPageData)
        page.fail("holds " + what + " but is not a data page");
    const DataPage holder(page, f);
    const auto row = holder.row(at.row);
    if (row.empty())
        page.fail("row " + std::to_string(at.row) + " should hold " + what + " but is empty");

    std::vector<std::uint32_t> pages;
    const std::uint32_t count = db.gate.pageCount();
    PageView where = page;
    try {
        const format::UsageMap map(row, f.pageSize);
        map.forEachPage(
            [&](std::size_t, std::uint32_t number) {
                where = db.gate.page(number);
                if (where.u8(0) != format::kPageUsageBitmap)
                    where.fail("is listed in " + what + " but is not a page-map page");
                return where.bytes();
            },
            [&](std::uint64_t p) {
                if (p >= count)
                    where.fail(what + " lists page " + std::to_string(p) +
                               ", past the end of the file");
                pages.push_back(static_cast<std::uint32_t>(p));
            });
    } catch (const format::UsageMapFault& e) {
        page.fail("row " + std::to_string(at.row) + " holding " + what + " " + e.what());
    }
    return pages;
}

} // namespace jet

#include "jet/check/check_leftover.h"

#include "jet/format/slot_table.h"

#include <algorithm>

namespace jet {

namespace {

std::string pageName(std::uint32_t p) {
    return "page " + std::to_string(p);
}

// `what` of a dropped table, when `owner` can have been a table definition
// that no live table holds now.
std::optional<std::string> droppedOwner(std::uint32_t owner, std::uint32_t pageCount,
                                        const std::string& what) {
    if (owner <= format::kCatalogPage || owner >= pageCount)
        return std::nullopt;
    return what + " of a dropped table (definition " + pageName(owner) + ")";
}

// A data page no map lists: the usage maps of a dropped table, rows of a
// table the catalog no longer lists, or rows of a live table that no longer
// lists the page, told from a page its map lost by the table itself.
std::optional<std::string> leftOverRows(const PageView& pv, const Format& fmt,
                                        std::uint32_t pageCount, const LiveTables& live) {
    const format::SlotTable slots(pv.bytes(), fmt);
    if (!slots.fits())
        return std::nullopt;
    bool allDeleted = true;
    for (std::uint16_t r = 0; r < slots.rowCount(); ++r)
        allDeleted = allDeleted && slots.slot(r).flags() == format::kRowFlagsMask;
    const std::uint32_t owner = pv.u32(format::kPageOwnerOffset);
    if (owner == 0)
        return allDeleted ? std::optional<std::string>("the usage maps of a dropped table")
                          : std::nullopt;
    const auto table = live.find(owner);
    if (table == live.end())
        return droppedOwner(owner, pageCount, "rows");
    if (allDeleted || table->second.rowsCounted)
        return "rows table " + table->second.name + " no longer lists";
    return std::nullopt;
}

// An index page no map lists: one of a table that is gone, or one none of its
// live table's indexes reaches.
std::optional<std::string> leftOverIndex(const PageView& pv, std::uint32_t pageCount,
                                         const LiveTables& live) {
    const std::uint32_t owner = pv.u32(format::kPageOwnerOffset);
    const auto table = live.find(owner);
    if (table == live.end())
        return droppedOwner(owner, pageCount, "an index");
    if (table->second.indexReach.count(pv.number()))
        return std::nullopt;
    return "an index table " + table->second.name + " no longer has";
}

} // namespace

std::optional<std::string> leftOverFrom(const PageView& page, const Format& fmt,
                                        std::uint32_t pageCount, const LiveTables& live) {
    const auto bytes = page.bytes();
    const std::uint8_t type = page.u8(0);
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }))
        return "a page reserved but never written";
    // Deleted rows' long values stay on their LVAL pages until a compact,
    // often hundreds of pages of them.
    if (type != format::kPageDbHeader && format::isLongValuePage(bytes))
        return "long values no row reaches";
    if (!format::isPageType(type))
        return "disk contents that hold no Jet page (type " + std::to_string(type) + ")";
    switch (type) {
    case format::kPageTableDef:
    case format::kPageDroppedTableDef:
        return "the definition of a table the catalog no longer lists";
    case format::kPageData:
        return leftOverRows(page, fmt, pageCount, live);
    case format::kPageIndexNode:
    case format::kPageIndexLeaf:
        return leftOverIndex(page, pageCount, live);
    default:
        return std::nullopt;
    }
}

} // namespace jet

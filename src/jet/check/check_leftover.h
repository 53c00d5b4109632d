#pragma once

// What Access keeps in use of what it dropped or rebuilt until the file is
// compacted, told apart from a page a live structure lost. The check hands
// over a page that the global map calls in use and no live structure owns,
// with what the live tables say; the page is left over only when evidence on
// it or in its table says so:
//  - a long-value page (no live row reaches it, or it would be owned);
//  - a page reserved but never written (all zero);
//  - a page that holds no Jet page at all (a type byte no page has): what
//    the disk held before the file took the page;
//  - a table definition (type 2, or 8 once dropped) the catalog does not list;
//  - usage maps of a dropped table: a page naming no table, every row deleted;
//  - a data or index page whose owner field names a page of the file, past
//    the catalog's, that is no live table's definition (a dropped table);
//  - a data page of a live table whose definition counts exactly the rows on
//    the pages its map lists (a rebuilt table), or whose rows are all deleted;
//  - an index page of a live table that none of its indexes starts at or
//    links to (from the pages their maps list).
// Anything else is a fault: a page nothing owns, with nothing that says why.

#include "jet/base/page_gate.h"
#include "jet/format/format.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace jet {

// What a live table says about pages none of its maps list.
struct LiveTable {
    std::string name;
    bool rowsCounted = false;           // its definition counts exactly its pages' rows
    std::set<std::uint32_t> indexReach; // index pages its indexes start at or link to
};

// By definition page.
using LiveTables = std::map<std::uint32_t, LiveTable>;

// What `page` was left over from, or nullopt when nothing says it was.
std::optional<std::string> leftOverFrom(const PageView& page, const Format& fmt,
                                        std::uint32_t pageCount, const LiveTables& live);

} // namespace jet

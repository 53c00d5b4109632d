#include "jet/check/check.h"

#include "jet/base/endian.h"
#include "jet/base/error.h"
#include "jet/base/page_gate.h"
#include "jet/check/check_leftover.h"
#include "jet/check/reached_rows.h"
#include "jet/file/database_file.h"
#include "jet/format/data_page.h"
#include "jet/format/database_header.h"
#include "jet/format/format.h"
#include "jet/format/index_page.h"
#include "jet/format/long_value.h"
#include "jet/format/names.h"
#include "jet/format/row.h"
#include "jet/format/slot_table.h"
#include "jet/format/table_definition.h"
#include "jet/format/text.h"
#include "jet/format/usage_map.h"
#include "jet/format/writer_format.h"
#include "jet/read/internal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace jet {

namespace {

// What a page is, as the structures that point at it say.
enum class Role { None, Header, GlobalMap, Bitmap, Tdef, MapHolder, Data, LongValue, Index };

// A page's owner is one of few names (a table, one of its maps) shared by
// many pages: each claim keeps its name's number, so a claim costs a few
// bytes a page however large the file.
struct Claim {
    Role role = Role::None;
    std::uint32_t who = 0; // in Checker::owners_
};

struct LvMaps {
    std::uint16_t column = 0;
    std::uint32_t owned = 0;
    std::uint32_t free = 0;
};

struct TableInfo {
    std::string name;
    std::uint32_t tdef = 0;
    std::vector<Column> cols; // by column number
    std::uint16_t varColumnCount = 0;
    std::uint32_t rowCount = 0;
    bool system = false;
    // Linked: its rows are in another database, and the definition of its
    // own only describes them, so it may hold none.
    bool linked = false;
    std::uint32_t ownedMap = 0;
    std::uint32_t freeMap = 0;
    std::vector<format::RealIndexDefinition> indexes;
    std::vector<LvMaps> lv;
};

// Page numbers, ascending and each once, at four bytes a page: the pages a
// table or a column owns, which may be most of the file.
class PageSet {
  public:
    PageSet() = default;
    explicit PageSet(std::vector<std::uint32_t> pages) : pages_(std::move(pages)) {
        std::sort(pages_.begin(), pages_.end());
        pages_.erase(std::unique(pages_.begin(), pages_.end()), pages_.end());
    }
    bool count(std::uint32_t page) const {
        return std::binary_search(pages_.begin(), pages_.end(), page);
    }
    std::vector<std::uint32_t>::const_iterator begin() const { return pages_.begin(); }
    std::vector<std::uint32_t>::const_iterator end() const { return pages_.end(); }

  private:
    std::vector<std::uint32_t> pages_;
};

// The long-value pages a table's rows may use, by column number.
using LongValuePages = std::map<std::uint16_t, PageSet>;

// Where a row, or a value in it, lies: put in words only when a fault is
// told, since the check passes every row of the file.
struct RowPlace {
    const std::string* table = nullptr;
    std::uint32_t page = 0;
    std::size_t row = 0;
    const std::string* column = nullptr; // for a value

    // "page P row R"
    std::string onPage() const {
        return "page " + std::to_string(page) + " row " + std::to_string(row);
    }
    // "table T, page P row R", then ", column C" for a value.
    std::string text() const {
        std::string words = owner() + ", " + onPage();
        if (column != nullptr)
            words += ", column " + *column;
        return words;
    }
    // "table T"
    std::string owner() const { return "table " + *table; }
};

// The catalog's columns that say which rows are tables, and where and what.
struct CatalogColumns {
    const Column* id = nullptr;
    const Column* type = nullptr;
    const Column* name = nullptr;
};

std::optional<CatalogColumns> catalogColumns(const TableInfo& catalog);

// A table the catalog lists, by its definition page.
struct CatalogTable {
    std::string name;
    std::uint32_t tdef = 0;
    bool linked = false;
};

// One row's bytes, and the page they lie in, which keeps them alive.
struct RowOnPage {
    PageView page;
    std::span<const std::uint8_t> bytes;
};

// "<where>: long value at page P row R", for a fault in one row of a long value.
std::string longValueLink(const RowPlace& where, RowPointer at) {
    return where.text() + ": long value at page " + std::to_string(at.page) + " row " +
           std::to_string(at.row);
}

// A row that a second pointer reached: a long value's row that a second cell
// names, or a moved row's data that a second header points at.
struct SharedRow {
    const char* what; // "the long-value row", "the moved row"
    RowPointer at;
    std::string second; // where the second pointer lies, in words
};

// The span of each row on a data page, from the slot table.
struct Slots {
    std::vector<std::uint16_t> raw;
    std::vector<std::pair<std::size_t, std::size_t>> span; // [start, end)
};

class Checker {
  public:
    // Pages are read from `fd` as the walk comes to them (the gate closes it).
    Checker(std::string name, int fd) : name_(name), gate_(std::move(name), fd) {}

    CheckReport run();

  private:
    void fault(const std::string& what) {
        if (!naming_)
            report_.faults.push_back(name_ + ": " + what);
    }
    static std::string pageName(std::uint32_t p) { return "page " + std::to_string(p); }

    // The steps of run().
    bool readHeader();
    bool notWalked(const std::string& kind);
    bool readGlobalMap();
    void readPageOneMaps();
    std::size_t checkTables();
    void nameSharedRows();
    std::uint32_t accountForPages();
    void summarize(std::size_t tables, std::uint32_t freePages);

    void claim(std::uint32_t page, Role role, const std::string& who);
    void reach(RowPointer at, std::size_t rowsOnPage, const char* what, const RowPlace& by);
    bool readSlots(const PageView& pv, Slots& out);
    std::vector<std::uint32_t> readMap(std::uint32_t pointer, const std::string& what,
                                       bool inverted);
    std::optional<std::span<const std::uint8_t>> mapRow(const PageView& holder, std::uint16_t row,
                                                        const std::string& what);
    std::vector<std::uint32_t> visitMap(std::span<const std::uint8_t> row, const std::string& what,
                                        bool inverted);

    std::optional<TableInfo> readTable(std::uint32_t tdef, const std::string& name);
    std::optional<format::TableDefinition>
    loadDefinition(std::uint32_t tdef, const std::string& who, std::size_t& pages);
    std::vector<Column> checkColumns(const format::TableDefinition& def, const std::string& who);
    void checkDefinitionLength(const format::TableDefinition& def, std::size_t pages,
                               const std::string& who);
    void checkVariableSlots(const std::vector<Column>& cols, const std::string& who);
    std::vector<CatalogTable> readCatalog(const TableInfo& catalog);
    std::optional<CatalogTable> catalogTable(const TableInfo& catalog, const CatalogColumns& cols,
                                             std::span<const std::uint8_t> row);
    void checkTable(const TableInfo& t);
    PageSet readTableMaps(const TableInfo& t);
    void checkFreeMap(std::uint32_t pointer, const std::string& mapName, const std::string& who,
                      const char* owner, const PageSet& owned);
    LongValuePages checkLongValueMaps(const TableInfo& t);
    PageSet checkLongValueColumn(const TableInfo& t, const LvMaps& m);
    std::set<std::uint32_t> checkIndexMaps(const TableInfo& t);
    void checkIndexPage(const TableInfo& t, const std::string& what, std::uint32_t p,
                        std::set<std::uint32_t>& reach);
    std::uint64_t checkDataPage(const TableInfo& t, std::uint32_t p, const PageSet& owned,
                                const LongValuePages& lv);
    bool checkDataRow(const TableInfo& t, const PageView& pv, const Slots& slots, std::size_t r,
                      const PageSet& owned, const LongValuePages& lv);
    void checkMovedRow(const TableInfo& t, RowPointer target, const RowPlace& header);
    void checkRow(const TableInfo& t, std::span<const std::uint8_t> row, const RowPlace& where,
                  const LongValuePages& lvPages);
    void checkLongValue(std::span<const std::uint8_t> value, const RowPlace& where,
                        const PageSet* lvPages);
    std::optional<std::uint64_t> walkLongValue(const format::LongValueRef& ref,
                                               const RowPlace& where, const PageSet* lvPages);
    std::optional<RowOnPage> longValueRow(RowPointer at, const RowPlace& where,
                                          const PageSet* lvPages);

    std::string name_;
    PageGate gate_;
    const Format* fmt_ = &kJet4Format;
    bool jet4_ = true;
    std::unique_ptr<CodePage> codePage_; // Jet3 names
    std::vector<Claim> claims_;
    std::vector<std::string> owners_;                                // what claims name, by number
    std::map<std::string, std::uint32_t, std::less<>> ownerNumbers_; // and the reverse
    std::vector<bool> freePage_;                                     // the global map's view
    std::vector<bool> mapCovered_; // pages the global map speaks about
    std::uint64_t liveRows_ = 0;
    ReachedRows reached_;
    std::vector<SharedRow> shared_;
    // While the tables are walked again to name who reached each shared row
    // first (nameSharedRows): faults and claims were made the first time.
    bool naming_ = false;
    std::map<std::uint32_t, std::string> firstReach_; // by the shared row's pointer
    std::vector<TableInfo> walked_;
    LiveTables live_;
    CheckReport report_;
};

void Checker::claim(std::uint32_t page, Role role, const std::string& who) {
    if (naming_)
        return;
    if (page >= claims_.size()) {
        fault(who + " names page " + std::to_string(page) + ", past the end of the file");
        return;
    }
    Claim& c = claims_[page];
    if (c.role == Role::None) {
        const auto [at, added] =
            ownerNumbers_.try_emplace(who, static_cast<std::uint32_t>(owners_.size()));
        if (added)
            owners_.push_back(who);
        c = Claim{role, at->second};
        return;
    }
    // Several tables keep their usage maps as rows of one page.
    if (c.role == Role::MapHolder && role == Role::MapHolder)
        return;
    fault(pageName(page) + " is owned twice: by " + owners_[c.who] + " and by " + who);
}

// Notes that a pointer `by` lies at reaches row `at`, one of `rowsOnPage` rows
// of its page.
void Checker::reach(RowPointer at, std::size_t rowsOnPage, const char* what, const RowPlace& by) {
    if (naming_) {
        const auto it = firstReach_.find(at.raw());
        if (it != firstReach_.end() && it->second.empty())
            it->second = by.text();
        return;
    }
    if (!reached_.mark(at, rowsOnPage))
        shared_.push_back(SharedRow{what, at, by.text()});
}

bool Checker::readSlots(const PageView& pv, Slots& out) {
    const format::SlotTable table(pv.bytes(), *fmt_);
    if (!table.fits()) {
        fault(pageName(pv.number()) + ": the row table of " + std::to_string(table.rowCount()) +
              " rows runs past the end of the page");
        return false;
    }
    out.raw.clear();
    out.span.clear();
    // A misplaced row is reported and passed over; the rows after it are
    // measured from the last row that was in its place.
    std::size_t prev = pv.size();
    bool ok = true;
    for (std::uint16_t r = 0; r < table.rowCount(); ++r) {
        const format::Slot slot = table.slot(r);
        const std::size_t start = slot.offset();
        out.raw.push_back(slot.raw);
        if (start < table.end() || start > prev) {
            fault(pageName(pv.number()) + ": row " + std::to_string(r) + " starts at " +
                  std::to_string(start) + ", outside the room between the row table (" +
                  std::to_string(table.end()) + ") and the row before it (" + std::to_string(prev) +
                  ")");
            ok = false;
            out.span.emplace_back(prev, prev);
            continue;
        }
        out.span.emplace_back(start, prev);
        prev = start;
    }
    if (ok && table.freeSpace() != table.gap()) {
        fault(pageName(pv.number()) + ": the page says " + std::to_string(table.freeSpace()) +
              " bytes are free, its rows leave " + std::to_string(table.gap()));
        ok = false;
    }
    return ok;
}

// The pages a usage map lists. With `inverted` (the global map) the result is
// the pages whose bit is set, i.e. free; the map's reach is marked in
// mapCovered_.
std::vector<std::uint32_t> Checker::readMap(std::uint32_t pointer, const std::string& what,
                                            bool inverted) {
    const RowPointer at = RowPointer::from(pointer);
    if (at.page >= gate_.pageCount()) {
        fault(what + ": the map's row pointer names page " + std::to_string(at.page) +
              ", past the end of the file");
        return {};
    }
    const PageView holder = gate_.page(at.page);
    claim(at.page, inverted ? Role::GlobalMap : Role::MapHolder, "the usage maps");
    const std::optional<std::span<const std::uint8_t>> row = mapRow(holder, at.row, what);
    return row ? visitMap(*row, what, inverted) : std::vector<std::uint32_t>{};
}

// Row `row` of a page of usage maps, or nullopt (reported) when it is not
// there to read.
std::optional<std::span<const std::uint8_t>>
Checker::mapRow(const PageView& holder, std::uint16_t row, const std::string& what) {
    const std::string page = pageName(holder.number());
    if (holder.u8(0) != format::kPageData) {
        fault(what + ": the map's row is on " + page + ", which is not a data page");
        return std::nullopt;
    }
    Slots slots;
    if (!readSlots(holder, slots))
        return std::nullopt;
    if (row >= slots.span.size()) {
        fault(what + ": " + page + " has no row " + std::to_string(row));
        return std::nullopt;
    }
    if (slots.raw[row] & format::kRowDeletedFlag) {
        fault(what + ": the map's row " + std::to_string(row) + " on " + page + " is deleted");
        return std::nullopt;
    }
    const auto [start, end] = slots.span[row];
    if (start == end) {
        fault(what + ": the map's row is empty");
        return std::nullopt;
    }
    return holder.bytes().subspan(start, end - start);
}

// The pages a map row lists; its bitmap pages are claimed for `what`.
std::vector<std::uint32_t> Checker::visitMap(std::span<const std::uint8_t> row,
                                             const std::string& what, bool inverted) {
    std::vector<std::uint32_t> pages;
    auto note = [&](std::uint32_t p, bool set) {
        if (p < mapCovered_.size() && inverted)
            mapCovered_[p] = true;
        if (set)
            pages.push_back(p);
    };
    std::optional<PageView> bitmap; // keeps the page read on demand alive
    try {
        format::UsageMap(row, fmt_->pageSize)
            .visit(
                [&](std::size_t e, std::uint32_t bp) -> std::span<const std::uint8_t> {
                    // Entries for ranges wholly past the end of the file say nothing.
                    if (std::uint64_t{e} * format::pagesPerBitmapPage(fmt_->pageSize) >=
                        gate_.pageCount())
                        return {};
                    if (bp >= gate_.pageCount()) {
                        fault(what + ": bitmap page " + std::to_string(bp) +
                              " lies past the end of the file");
                        return {};
                    }
                    claim(bp, Role::Bitmap, what);
                    bitmap.emplace(gate_.page(bp));
                    if (bitmap->u8(0) != format::kPageUsageBitmap) {
                        fault(what + ": " + pageName(bp) +
                              " should be a usage bitmap page (type 5), is type " +
                              std::to_string(bitmap->u8(0)));
                        return {};
                    }
                    return bitmap->bytes();
                },
                [&](std::uint64_t first, std::span<const std::uint8_t> bits) {
                    for (std::size_t i = 0; i < bits.size() * 8; ++i)
                        note(static_cast<std::uint32_t>(first + i),
                             (bits[i / 8] >> (i % 8) & 1) != 0);
                });
    } catch (const format::UsageMapFault& e) {
        fault(what + ": the map's row " + e.what());
    }
    return pages;
}

std::optional<TableInfo> Checker::readTable(std::uint32_t tdef, const std::string& name) {
    const std::string who = "table " + name;
    std::size_t pages = 0;
    const std::optional<format::TableDefinition> def = loadDefinition(tdef, who, pages);
    if (!def)
        return std::nullopt;
    TableInfo t;
    t.name = name;
    t.tdef = tdef;
    t.rowCount = def->rowCount;
    t.system = def->tableType == kTableTypeSystem;
    t.varColumnCount = def->varColumnCount;
    t.ownedMap = def->ownedMap;
    t.freeMap = def->freeMap;
    t.cols = checkColumns(*def, who);
    t.indexes = def->realIndexes;
    for (const format::LongValueMaps& m : def->longValueMaps)
        t.lv.push_back(LvMaps{m.column, m.owned, m.free});
    checkDefinitionLength(*def, pages, who);
    checkVariableSlots(t.cols, who);
    std::sort(t.cols.begin(), t.cols.end(),
              [](const Column& a, const Column& b) { return a.number < b.number; });
    return t;
}

// The definition that starts on page `tdef`, its pages claimed for `who`;
// `pages` is how many it spans. Nothing (reported) when it cannot be read.
std::optional<format::TableDefinition>
Checker::loadDefinition(std::uint32_t tdef, const std::string& who, std::size_t& pages) {
    std::vector<std::uint32_t> tdefPages;
    try {
        std::optional<PageView> current; // keeps the page read on demand alive
        const std::vector<std::uint8_t> d = format::loadTableDefinition(
            tdef,
            [&](std::uint32_t p) {
                if (p >= gate_.pageCount())
                    throw format::DefinitionFault(
                        p, "the definition's page chain runs past the end of the file");
                claim(p, Role::Tdef, who + " (definition)");
                current.emplace(gate_.page(p));
                return current->bytes();
            },
            &tdefPages);
        format::TableDefinition def = format::parseTableDefinition(d, *fmt_, *codePage_, tdef);
        pages = tdefPages.size();
        return def;
    } catch (const format::DefinitionFault& e) {
        fault(who + ": " + pageName(e.page) + ": " + e.what());
        return std::nullopt;
    }
}

// The definition's columns, each number once and below max_cols, each
// variable column's slot below the count of them.
std::vector<Column> Checker::checkColumns(const format::TableDefinition& def,
                                          const std::string& who) {
    std::vector<Column> cols;
    std::set<std::uint16_t> numbers;
    for (const Column& c : def.columns) {
        if (c.number >= def.maxColumns)
            fault(who + ": column number " + std::to_string(c.number) + " is not below max_cols " +
                  std::to_string(def.maxColumns));
        if (!numbers.insert(c.number).second)
            fault(who + ": column number " + std::to_string(c.number) + " is used twice");
        if (!c.fixed && c.varIndex >= def.varColumnCount)
            fault(who + ": a variable column's slot " + std::to_string(c.varIndex) +
                  " is not below the " + std::to_string(def.varColumnCount) + " variable columns");
        cols.push_back(c);
    }
    return cols;
}

// The length the definition states is the length its contents take; Jet4
// also keeps the room left on a one-page definition in its header.
void Checker::checkDefinitionLength(const format::TableDefinition& def, std::size_t pages,
                                    const std::string& who) {
    const Format& f = *fmt_;
    const std::uint32_t length = def.length;
    const std::size_t at = def.parsedLength;
    if (at != length)
        fault(who + ": the definition says it is " + std::to_string(length) +
              " bytes long, its contents end at " + std::to_string(at));
    if (jet4_ && pages == 1 && at == length && length + 8 <= f.pageSize) {
        const std::size_t free = def.freeSpace;
        if (free != f.pageSize - length - 8)
            fault(who + ": the definition page says " + std::to_string(free) +
                  " bytes are free, the definition leaves " +
                  std::to_string(f.pageSize - length - 8));
    }
}

void Checker::checkVariableSlots(const std::vector<Column>& cols, const std::string& who) {
    std::set<std::uint16_t> slotsUsed;
    for (const Column& c : cols) {
        if (!c.fixed && !slotsUsed.insert(c.varIndex).second)
            fault(who + ": two variable columns share slot " + std::to_string(c.varIndex));
    }
}

// `lvPages` is the column's long-value map, or null for a column that lists
// none (Access's long binary system columns): their pages are owned through
// the rows that reach them.
void Checker::checkLongValue(std::span<const std::uint8_t> value, const RowPlace& where,
                             const PageSet* lvPages) {
    const std::optional<format::LongValueRef> ref = format::readLongValueRef(value);
    if (!ref) {
        fault(where.text() + ": a long value shorter than its 12-byte definition");
        return;
    }
    if (ref->kind == format::kLongValueInline) {
        if (value.size() != format::kLongValueDefSize + ref->length)
            fault(where.text() + ": an inline long value of " + std::to_string(ref->length) +
                  " bytes occupies " + std::to_string(value.size() - format::kLongValueDefSize));
        return;
    }
    if (ref->kind != format::kLongValueSingle && ref->kind != format::kLongValueChain) {
        fault(where.text() + ": unknown long-value type " + std::to_string(ref->kind));
        return;
    }
    const std::optional<std::uint64_t> total = walkLongValue(*ref, where, lvPages);
    if (total && ref->kind == format::kLongValueChain && *total != ref->length)
        fault(where.text() + ": the long-value chain holds " + std::to_string(*total) +
              " bytes, the definition says " + std::to_string(ref->length));
}

// Follows a single or chained long value row by row. Returns the bytes the
// chain's links hold, or nothing once the walk has stopped early: at a
// fault (reported) or after the one row of a single value.
std::optional<std::uint64_t> Checker::walkLongValue(const format::LongValueRef& ref,
                                                    const RowPlace& where, const PageSet* lvPages) {
    std::uint64_t total = 0;
    std::uint32_t next = ref.at.raw();
    std::set<std::uint32_t> visited;
    while (next != 0) {
        const RowPointer at = RowPointer::from(next);
        if (!visited.insert(next).second) {
            fault(where.text() + ": the long-value chain loops");
            return std::nullopt;
        }
        const std::optional<RowOnPage> row = longValueRow(at, where, lvPages);
        if (!row)
            return std::nullopt;
        reach(at, format::SlotTable(row->page.bytes(), *fmt_).rowCount(), "the long-value row",
              where);
        if (ref.kind == format::kLongValueSingle) {
            if (row->bytes.size() != ref.length)
                fault(longValueLink(where, at) + ": the row holds " +
                      std::to_string(row->bytes.size()) + " bytes, the definition says " +
                      std::to_string(ref.length));
            return std::nullopt;
        }
        const std::optional<format::ChainLink> chain = format::readChainLink(row->bytes);
        if (!chain) {
            fault(longValueLink(where, at) + ": a chain link shorter than its pointer");
            return std::nullopt;
        }
        total += chain->chunk.size();
        next = chain->next;
    }
    return total;
}

// The live row of an LVAL page that a long value's pointer names, its page
// claimed for the table when the column lists no map; nothing (reported)
// when it is not there.
std::optional<RowOnPage> Checker::longValueRow(RowPointer at, const RowPlace& where,
                                               const PageSet* lvPages) {
    if (at.page >= gate_.pageCount()) {
        fault(longValueLink(where, at) + ": past the end of the file");
        return std::nullopt;
    }
    PageView pv = gate_.page(at.page);
    if (pv.u8(0) != format::kPageData || !format::isLongValuePage(pv.bytes())) {
        fault(longValueLink(where, at) + ": not a long-value (LVAL) page");
        return std::nullopt;
    }
    if (lvPages && !lvPages->count(at.page))
        fault(longValueLink(where, at) + ": the page is not in the column's long-value map");
    else if (!lvPages && claims_[at.page].role != Role::LongValue)
        claim(at.page, Role::LongValue, where.owner() + " (long values its rows reach)");
    Slots slots;
    if (!readSlots(pv, slots))
        return std::nullopt;
    if (at.row >= slots.span.size() || (slots.raw[at.row] & format::kRowFlagsMask)) {
        fault(longValueLink(where, at) + ": no such live row");
        return std::nullopt;
    }
    const auto [s, e] = slots.span[at.row];
    const std::span<const std::uint8_t> bytes = pv.bytes().subspan(s, e - s);
    return RowOnPage{std::move(pv), bytes};
}

void Checker::checkRow(const TableInfo& t, std::span<const std::uint8_t> row, const RowPlace& where,
                       const LongValuePages& lvPages) {
    std::optional<format::RowLayout> layout;
    try {
        layout.emplace(row, !jet4_, t.varColumnCount > 0);
    } catch (const format::RowFault& f) {
        fault(where.text() + ": the row " + f.what());
        return;
    }
    const std::size_t nvar = layout->varCount();
    if (const std::size_t bad = layout->firstBadOffset(); bad <= nvar) {
        fault(where.text() + ": variable-column offset " + std::to_string(bad) + " (" +
              std::to_string(layout->varOffset(bad)) + ") is out of order or outside the row");
        return;
    }
    const std::size_t ncols = layout->columnCount();
    const std::size_t dataStart = nvar > 0 ? layout->varOffset(0) : layout->dataEnd();
    for (const Column& c : t.cols) {
        if (c.number >= ncols)
            continue;
        const bool present = layout->present(c.number);
        if (c.fixed) {
            if (present &&
                layout->fixedStart() + c.fixedOffset + fixedSize(c.type, c.length) > dataStart) {
                fault(where.text() + ": fixed column " + c.name + " runs into the variable data");
                return;
            }
            continue;
        }
        if (!present || c.varIndex >= nvar)
            continue;
        const std::span<const std::uint8_t> value = layout->variable(c.varIndex);
        if (c.longValue()) {
            const auto it = lvPages.find(c.number);
            RowPlace at = where;
            at.column = &c.name;
            checkLongValue(value, at, it == lvPages.end() ? nullptr : &it->second);
        }
    }
}

void Checker::checkTable(const TableInfo& t) {
    const PageSet owned = readTableMaps(t);
    const LongValuePages lvPages = checkLongValueMaps(t);
    LiveTable& live = live_[t.tdef];
    live.name = t.name;
    live.indexReach = checkIndexMaps(t);
    std::uint64_t rows = 0;
    for (std::uint32_t p : owned) {
        // The pages are still claimed and walked, so that a linked table's
        // map naming another table's page is told as that page owned twice.
        if (t.linked)
            fault("table " + t.name + " is linked, its rows are in another database, yet it " +
                  "lists " + pageName(p) + " as a page of its rows");
        rows += checkDataPage(t, p, owned, lvPages);
    }
    liveRows_ += rows;
    live.rowsCounted = rows == t.rowCount;
    // A count that disagrees with the rows is what Access leaves when it
    // stops before writing its statistics, and corrects at a compact; it
    // brings its system tables' counts up to date lazily even without that.
    if (!live.rowsCounted && !t.system)
        report_.notes.push_back(name_ + ": table " + t.name + ": the definition counts " +
                                std::to_string(t.rowCount) + " rows; the table holds " +
                                std::to_string(rows) + " (Access corrects the count at a compact)");
}

// The table's data pages, as its owned-pages map lists them; its free-space
// map may list only pages of those.
PageSet Checker::readTableMaps(const TableInfo& t) {
    const std::string who = "table " + t.name;
    PageSet ownedSet(readMap(t.ownedMap, who + " (owned pages)", false));
    checkFreeMap(t.freeMap, who + " (free-space pages)", who, "the table", ownedSet);
    return ownedSet;
}

// A free-space map (0: none) may list only pages its owner's map lists.
void Checker::checkFreeMap(std::uint32_t pointer, const std::string& mapName,
                           const std::string& who, const char* owner, const PageSet& owned) {
    if (pointer == 0)
        return;
    for (std::uint32_t p : readMap(pointer, mapName, false)) {
        if (!owned.count(p))
            fault(who + ": the free-space map lists " + pageName(p) + ", which " + owner +
                  " does not own");
    }
}

// Long values of any column may sit on any of the table's long-value pages.
LongValuePages Checker::checkLongValueMaps(const TableInfo& t) {
    std::vector<std::uint32_t> pages;
    for (const LvMaps& m : t.lv) {
        const PageSet column = checkLongValueColumn(t, m);
        pages.insert(pages.end(), column.begin(), column.end());
    }
    const PageSet all(std::move(pages));
    LongValuePages byColumn;
    for (const LvMaps& m : t.lv)
        byColumn[m.column] = all;
    return byColumn;
}

// The long-value pages one column's maps list.
PageSet Checker::checkLongValueColumn(const TableInfo& t, const LvMaps& m) {
    const std::string who = "table " + t.name;
    const std::string what = who + " (long values of column " + std::to_string(m.column) + ")";
    std::vector<std::uint32_t> pages;
    if (m.owned)
        pages = readMap(m.owned, what, false);
    for (std::uint32_t p : pages) {
        if (p >= gate_.pageCount()) {
            fault(what + ": lists " + pageName(p) + ", past the end of the file");
            continue;
        }
        // Access lets long-value columns of one table share LVAL pages.
        if (claims_[p].role != Role::LongValue || owners_[claims_[p].who].rfind(who, 0) != 0)
            claim(p, Role::LongValue, what);
        const PageView pv = gate_.page(p);
        if (pv.u8(0) != format::kPageData || !format::isLongValuePage(pv.bytes())) {
            fault(what + ": " + pageName(p) + " is not a long-value (LVAL) page");
            continue;
        }
        Slots slots;
        readSlots(pv, slots);
    }
    PageSet owned(std::move(pages));
    checkFreeMap(m.free, what + " free space", what, "the column", owned);
    return owned;
}

// Walks every index's map; returns the pages the live indexes reach: where
// each starts and every page a listed index page links to. An index page no
// map lists but one of these reaches was lost from its map; one that nothing
// reaches is what a dropped index left behind.
std::set<std::uint32_t> Checker::checkIndexMaps(const TableInfo& t) {
    std::set<std::uint32_t> reach;
    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
        const std::string what = "table " + t.name + " (index " + std::to_string(i) + ")";
        reach.insert(t.indexes[i].firstPage);
        for (std::uint32_t p : readMap(t.indexes[i].map, what, false))
            checkIndexPage(t, what, p, reach);
    }
    return reach;
}

void Checker::checkIndexPage(const TableInfo& t, const std::string& what, std::uint32_t p,
                             std::set<std::uint32_t>& reach) {
    if (p >= gate_.pageCount()) {
        fault(what + ": lists " + pageName(p) + ", past the end of the file");
        return;
    }
    claim(p, Role::Index, what);
    const PageView pv = gate_.page(p);
    const std::uint8_t type = pv.u8(0);
    if (type != format::kPageIndexNode && type != format::kPageIndexLeaf) {
        fault(what + ": " + pageName(p) + " is of type " + std::to_string(type) +
              ", not an index page");
        return;
    }
    if (pv.u32(format::kPageOwnerOffset) != t.tdef) {
        fault(what + ": index " + pageName(p) + " names table definition " +
              std::to_string(pv.u32(format::kPageOwnerOffset)));
        return;
    }
    try {
        const format::IndexPageLinks links = format::readIndexPageLinks(pv.bytes(), *fmt_);
        reach.insert({links.previous, links.next, links.tail});
        reach.insert(links.children.begin(), links.children.end());
    } catch (const format::IndexPageFault& e) {
        fault(what + ": index " + pageName(p) + " " + e.what());
    }
}

// Checks one page the table's owned map lists; returns the live rows on it.
std::uint64_t Checker::checkDataPage(const TableInfo& t, std::uint32_t p, const PageSet& owned,
                                     const LongValuePages& lv) {
    const std::string who = "table " + t.name;
    if (p >= gate_.pageCount()) {
        fault(who + ": the owned-pages map lists " + pageName(p) + ", past the end of the file");
        return 0;
    }
    claim(p, Role::Data, who);
    const PageView pv = gate_.page(p);
    if (pv.u8(0) != format::kPageData) {
        fault(who + ": owned " + pageName(p) + " is of type " + std::to_string(pv.u8(0)) +
              ", not a data page");
        return 0;
    }
    if (pv.u32(format::kPageOwnerOffset) != t.tdef) {
        fault(who + ": owned " + pageName(p) + " names table definition " +
              std::to_string(pv.u32(format::kPageOwnerOffset)) + ", not " + std::to_string(t.tdef));
        return 0;
    }
    Slots slots;
    if (!readSlots(pv, slots))
        return 0;
    std::uint64_t live = 0;
    for (std::size_t r = 0; r < slots.span.size(); ++r)
        live += checkDataRow(t, pv, slots, r, owned, lv) ? 1 : 0;
    return live;
}

// Checks row `r` of a table's data page; returns whether it is one of the
// table's rows (a deleted row or an overflow target is not).
bool Checker::checkDataRow(const TableInfo& t, const PageView& pv, const Slots& slots,
                           std::size_t r, const PageSet& owned, const LongValuePages& lv) {
    const std::uint16_t flags = slots.raw[r] & format::kRowFlagsMask;
    const auto [s, e] = slots.span[r];
    const RowPlace where{&t.name, pv.number(), r};
    if (flags == format::kRowFlagsMask)
        return false; // deleted
    if (flags == format::kRowOverflowFlag) {
        if (e - s < format::kRowPointerSize) {
            fault(where.onPage() + ": an overflow row shorter than its pointer");
            return true;
        }
        const RowPointer target = RowPointer::from(le::u32(pv.bytes().data() + s));
        if (!owned.count(target.page))
            fault(where.onPage() + ": the overflow row points at " + pageName(target.page) +
                  ", which " + where.owner() + " does not own");
        else
            checkMovedRow(t, target, where);
        return true;
    }
    checkRow(t, pv.bytes().subspan(s, e - s), where, lv);
    return flags == 0;
}

// An overflow pointer leads to a row marked as moved data on a page of the
// table (whose rows are checked with that page), not to another row's header.
void Checker::checkMovedRow(const TableInfo& t, RowPointer target, const RowPlace& header) {
    if (target.page >= gate_.pageCount())
        return; // said when the page itself is checked
    const PageView pv = gate_.page(target.page);
    if (pv.u8(0) != format::kPageData || pv.u32(format::kPageOwnerOffset) != t.tdef)
        return; // said when the page itself is checked
    const format::SlotTable slots(pv.bytes(), *fmt_);
    if (!slots.fits() || target.row >= slots.rowCount() ||
        slots.slot(target.row).flags() != format::kRowDeletedFlag) {
        fault(header.text() + ": the overflow row points at " + pageName(target.page) + " row " +
              std::to_string(target.row) + ", which is not a moved row");
        return;
    }
    reach(target, slots.rowCount(), "the moved row", header);
}

// The tables the catalog lists that have a definition in this file.
std::vector<CatalogTable> Checker::readCatalog(const TableInfo& catalog) {
    std::vector<CatalogTable> tables;
    const std::optional<CatalogColumns> cols = catalogColumns(catalog);
    if (!cols) {
        fault("the catalog (MSysObjects) lacks its Id, Name or Type column");
        return tables;
    }
    Slots slots;
    for (std::uint32_t p : readMap(catalog.ownedMap, "the catalog's owned pages", false)) {
        if (p >= gate_.pageCount())
            continue;
        const PageView pv = gate_.page(p);
        if (pv.u8(0) != format::kPageData || !readSlots(pv, slots))
            continue;
        for (std::size_t r = 0; r < slots.span.size(); ++r) {
            if (slots.raw[r] & format::kRowOverflowFlag)
                continue; // deleted, or its data lives elsewhere (read there)
            const auto [s, e] = slots.span[r];
            if (auto table = catalogTable(catalog, *cols, pv.bytes().subspan(s, e - s)))
                tables.push_back(std::move(*table));
        }
    }
    return tables;
}

// The catalog's columns the check reads, or nothing when one is missing or
// of a kind it cannot read: Id and Type as the reader reads any
// whole-number column, Name as text.
std::optional<CatalogColumns> catalogColumns(const TableInfo& catalog) {
    const auto col = [&](const char* name) -> const Column* {
        for (const Column& c : catalog.cols) {
            if (sameName(c.name, name))
                return &c;
        }
        return nullptr;
    };
    const auto wholeNumber = [](const Column* c) {
        static constexpr std::uint8_t kZero[8] = {};
        return c->fixed && fixedInteger(c->type, kZero).has_value();
    };
    const CatalogColumns cols{col("Id"), col("Type"), col("Name")};
    if (!cols.id || !cols.type || !cols.name || !wholeNumber(cols.id) || !wholeNumber(cols.type) ||
        cols.name->fixed)
        return std::nullopt;
    return cols;
}

// The table a catalog row gives when it is a table's with a definition in
// this file, else nothing. A row too odd to read is passed over here and
// reported when the catalog's own rows are walked (checkRow); a table whose
// name cannot be read keeps its id ("#" and its page) for messages.
//
// A linked table (type 4 through ODBC, 6 from another Access file) keeps a
// definition of its own when its Id is a page number. A link from another
// Access file may instead have an Id counted up from 0x80000000, shared with
// relationships, that names no page; it owns nothing here. Type 4 is
// compared whole: with the high bits set the same low bits are a report.
std::optional<CatalogTable> Checker::catalogTable(const TableInfo& catalog,
                                                  const CatalogColumns& cols,
                                                  std::span<const std::uint8_t> row) {
    const auto value = [](const format::RowLayout& layout,
                          const Column& c) -> std::optional<std::int64_t> {
        if (!layout.present(c.number))
            return std::nullopt;
        return fixedInteger(c.type,
                            layout.fixedField(c.fixedOffset, fixedSize(c.type, c.length)).data());
    };
    std::optional<format::RowLayout> layout;
    std::optional<std::int64_t> type;
    std::optional<std::int64_t> objectId;
    try {
        layout.emplace(row, !jet4_, catalog.varColumnCount > 0);
        type = value(*layout, *cols.type);
        objectId = value(*layout, *cols.id);
    } catch (const format::RowFault&) {
        return std::nullopt;
    }
    if (!type || !objectId)
        return std::nullopt;
    const bool linked =
        *type == format::kObjectTypeLinkedOdbc || *type == format::kObjectTypeLinked;
    if (linked) {
        const auto id = static_cast<std::uint32_t>(*objectId);
        if (id == 0 || (id & ~format::kObjectIdPageMask) != 0)
            return std::nullopt;
    } else if ((*type & format::kObjectTypeMask) != format::kObjectTypeTable) {
        return std::nullopt;
    }
    const auto page = static_cast<std::uint32_t>(*objectId) & format::kObjectIdPageMask;
    std::string name = "#" + std::to_string(page);
    try {
        if (layout->present(cols.name->number) && cols.name->varIndex < layout->varCount()) {
            const auto bytes = layout->variable(cols.name->varIndex);
            name.clear();
            if (jet4_)
                appendJet4Text(name, bytes);
            else
                codePage_->append(name, bytes);
        }
    } catch (const format::RowFault&) {
        name = "#" + std::to_string(page);
    }
    return CatalogTable{std::move(name), page, linked};
}

CheckReport Checker::run() {
    if (!readHeader())
        return report_;
    const std::uint32_t pages = gate_.pageCount();
    claims_.assign(pages, Claim{});
    reached_ = ReachedRows(pages);
    mapCovered_.assign(pages, false);
    freePage_.assign(pages, false);
    claim(0, Role::Header, "the database header");
    if (!readGlobalMap())
        return report_;
    readPageOneMaps();
    const std::size_t tables = checkTables();
    nameSharedRows();
    const std::uint32_t freePages = accountForPages();
    summarize(tables, freePages);
    return report_;
}

// Whether the file is a Jet3 or Jet4 file the check walks; sets the format
// and the code page of its names.
bool Checker::readHeader() {
    const auto head = gate_.headBytes();
    const std::uint64_t size = gate_.fileSize();
    constexpr const char* kAce = "an ACE (Access 2007 or later) file";
    const format::HeaderMagic magic = format::headerMagic(head);
    if (magic == format::HeaderMagic::Ace)
        return notWalked(kAce);
    if (magic != format::HeaderMagic::Jet || size < kJet3Format.pageSize) {
        fault("not a Jet database (no \"Standard Jet DB\" header)");
        return false;
    }
    const format::DatabaseHeader header = format::decodeDatabaseHeader(head);
    if (header.version >= format::kVersionAceFirst)
        return notWalked(kAce);
    jet4_ = header.version == format::kVersionJet4;
    fmt_ = &format::formatOfVersion(header.version);
    gate_.setPageSize(fmt_->pageSize);
    if (size % fmt_->pageSize != 0)
        fault("the file size " + std::to_string(size) + " is not a whole number of " +
              std::to_string(fmt_->pageSize) + "-byte pages");
    if (header.encodingKey != 0)
        return notWalked("an encrypted file");
    codePage_ = std::make_unique<CodePage>(header.codePage);
    return true;
}

// Says the file is of a kind the check does not walk; returns false, for
// readHeader to pass on.
bool Checker::notWalked(const std::string& kind) {
    report_.supported = false;
    report_.summary = name_ + ": " + kind + ", which check does not walk";
    return false;
}

// Page 1 row 0: the global map, in which a set bit marks a free page.
bool Checker::readGlobalMap() {
    try {
        if (gate_.pageCount() < 3)
            throw Error("the file has no catalog");
        for (std::uint32_t p : readMap(kGlobalMapRow.raw(), "the global page map", true)) {
            if (p < gate_.pageCount())
                freePage_[p] = true;
        }
    } catch (const Error& e) {
        fault(e.what());
        return false;
    }
    return true;
}

// Page 1 holds more usage maps after the global map. In some files Access
// makes the second one a reference map, whose bitmap pages it keeps in use.
// What its bits stand for is not known (every file seen leaves them clear),
// so only the bitmap pages it names are accounted for. A row table too
// broken to read was reported with the global map.
void Checker::readPageOneMaps() {
    const PageView page = gate_.page(kGlobalMapRow.page);
    const format::SlotTable slots(page.bytes(), *fmt_);
    if (page.u8(0) != format::kPageData || !slots.fits())
        return;
    for (std::uint16_t r = 0; r < slots.rowCount(); ++r) {
        if (r == kGlobalMapRow.row || slots.slot(r).deleted() || !slots.placed(r))
            continue;
        const std::size_t start = slots.rowStart(r);
        const std::span<const std::uint8_t> row =
            page.bytes().subspan(start, slots.rowEnd(r) - start);
        if (!row.empty())
            visitMap(row, "page 1's usage map in row " + std::to_string(r), false);
    }
}

// Every table the catalog lists; returns how many were read.
std::size_t Checker::checkTables() {
    std::size_t tables = 0;
    try {
        const std::optional<TableInfo> catalog = readTable(format::kCatalogPage, "MSysObjects");
        if (!catalog)
            return 0;
        for (const CatalogTable& listed : readCatalog(*catalog)) {
            const std::string& name = listed.name;
            try {
                std::optional<TableInfo> t =
                    listed.tdef == format::kCatalogPage ? catalog : readTable(listed.tdef, name);
                if (!t)
                    continue;
                t->linked = listed.linked;
                checkTable(*t);
                walked_.push_back(*t);
                ++tables;
            } catch (const Error& e) {
                fault(std::string("table ") + name + ": " + e.what());
            }
        }
    } catch (const Error& e) {
        fault(e.what());
    }
    return tables;
}

// Says which two rows share each row found reached twice. The walk keeps a
// bit a row, not who reached it, which for a file of small long values would
// cost more than the file's pages; so the tables' rows are walked again,
// silently, and the first to reach a shared row is the one the walk met
// first. Only a damaged file pays for the second walk.
void Checker::nameSharedRows() {
    if (shared_.empty())
        return;
    for (const SharedRow& s : shared_)
        firstReach_.try_emplace(s.at.raw());
    naming_ = true;
    for (const TableInfo& t : walked_) {
        try {
            const PageSet owned = readTableMaps(t);
            const LongValuePages lvPages = checkLongValueMaps(t);
            for (std::uint32_t p : owned)
                checkDataPage(t, p, owned, lvPages);
        } catch (const Error&) {
            // Said when the table was walked the first time.
        }
    }
    naming_ = false;
    for (const SharedRow& s : shared_) {
        const std::string& first = firstReach_.at(s.at.raw());
        fault(s.second + ": shares " + s.what + " at " + pageName(s.at.page) + " row " +
              std::to_string(s.at.row) + " with " + (first.empty() ? "another row" : first) +
              "; a change to either would change the other");
    }
}

// Every page the global map calls in use is owned by a live structure, or is
// what Access keeps of dropped and rebuilt objects until the file is
// compacted (check_leftover.h). Returns the number of free pages.
std::uint32_t Checker::accountForPages() {
    std::uint32_t freePages = 0;
    for (std::uint32_t p = 0; p < gate_.pageCount(); ++p) {
        const Claim& c = claims_[p];
        if (freePage_[p]) {
            ++freePages;
            if (c.role != Role::None)
                fault(pageName(p) + " belongs to " + owners_[c.who] +
                      ", but the global map marks it free");
            continue;
        }
        if (c.role != Role::None || !mapCovered_[p])
            continue;
        if (std::optional<std::string> what =
                leftOverFrom(gate_.page(p), *fmt_, gate_.pageCount(), live_))
            report_.leftOver.push_back(LeftOverPage{p, std::move(*what)});
        else
            fault(pageName(p) + " (type " + std::to_string(gate_.page(p).u8(0)) +
                  ") is in use by the global map, but nothing owns it");
    }
    return freePages;
}

void Checker::summarize(std::size_t tables, std::uint32_t freePages) {
    constexpr std::size_t kMaxFaults = 50;
    if (report_.faults.size() > kMaxFaults) {
        const std::size_t more = report_.faults.size() - kMaxFaults;
        report_.faults.resize(kMaxFaults);
        report_.faults.push_back(name_ + ": ... and " + std::to_string(more) + " more faults");
    }
    std::string pages =
        std::to_string(gate_.pageCount()) + " pages (" + std::to_string(freePages) + " free";
    if (!report_.leftOver.empty())
        pages += ", " + std::to_string(report_.leftOver.size()) +
                 " left over until the file is compacted";
    report_.summary = name_ + ": " + (jet4_ ? "Jet4" : "Jet3") + ", " + pages + "), " +
                      std::to_string(tables) + " tables, " + std::to_string(liveRows_) +
                      " rows: sound";
}

} // namespace

CheckReport checkDatabase(const std::filesystem::path& path) {
    // The shared lock is held while the walk lasts, as while a whole file
    // is copied; the gate reads through a second descriptor of the same
    // open file, which shares the lock.
    const LockedDatabaseFile file = openDatabaseFile(path);
    const std::string name = messageName(path);
    const int fd = ::fcntl(file.file->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw Error(name + ": cannot read the file: " + errnoText(errno));
    Checker checker(name, fd);
    return checker.run();
}

} // namespace jet

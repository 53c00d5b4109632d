#include "updater.h"

#include "data_page.h"
#include "endian.h"
#include "error.h"
#include "format.h"
#include "format/database_header.h"
#include "format/long_value.h"
#include "format/row.h"
#include "format/slot_table.h"
#include "format/table_definition.h"
#include "format/usage_map.h"
#include "journal.h"
#include "names.h"
#include "page_gate.h"
#include "text.h"
#include "format/writer_format.h"
#include "writer_pages.h"
#include "writer_text.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <time.h>

namespace jet {

namespace {

// Pages looked at for room before a new one is added; keeps a save cheap on
// tables of many thousand pages.
constexpr int kPagesTriedForRoom = 64;
constexpr std::uint32_t kGlobalMapPointer = kGlobalMapRow.raw();

std::uint32_t pointerTo(std::uint32_t page, std::uint16_t row) {
    return RowPointer{page, row}.raw();
}
std::uint32_t pageOf(std::uint32_t pointer) {
    return RowPointer::from(pointer).page;
}
std::uint16_t rowOf(std::uint32_t pointer) {
    return RowPointer::from(pointer).row;
}

using Page = std::vector<std::uint8_t>;

// The pages one update reads and changes: read through the journal, changed
// in memory, and handed back to it only when everything is decided.
class Pages {
  public:
    Pages(Journal& journal, const WriterFormat& wf, std::string name)
        : journal_(journal), wf_(wf), fmt_(*wf.read), name_(std::move(name)),
          next_(journal.pageCount()) {}

    const Format& fmt() const { return fmt_; }
    const WriterFormat& wf() const { return wf_; }
    std::uint32_t count() const { return next_; }

    [[noreturn]] void fail(const std::string& what) const { throw Error(name_ + ": " + what); }
    [[noreturn]] void fail(std::uint32_t page, const std::string& what) const {
        fail("page " + std::to_string(page) + ": " + what);
    }

    Page& get(std::uint32_t n) {
        if (const auto it = pages_.find(n); it != pages_.end())
            return it->second;
        if (n >= next_)
            fail("a pointer names page " + std::to_string(n) + ", past the end of the file");
        return pages_.emplace(n, journal_.readPage(n)).first->second;
    }

    // The page, to be changed: only such pages are written back.
    Page& edit(std::uint32_t n) {
        Page& p = get(n);
        dirty_.insert(n);
        return p;
    }

    std::uint32_t append(Page image) {
        if (next_ >= wf_.maxPages)
            fail("the file would grow past the size a Jet database may have");
        pages_.emplace(next_, std::move(image));
        dirty_.insert(next_);
        return next_++;
    }

    void stageAll() {
        for (const std::uint32_t n : dirty_)
            journal_.stage(n, std::move(pages_.at(n)));
    }
    std::size_t touched() const { return dirty_.size(); }

  private:
    Journal& journal_;
    const WriterFormat& wf_;
    const Format& fmt_;
    std::string name_;
    std::uint32_t next_;
    std::map<std::uint32_t, Page> pages_;
    std::set<std::uint32_t> dirty_; // ascending, so appended pages are staged in order
};

// Rows on a data or long-value page, changed in place. Every change keeps
// the slot table's rules (format/slot_table.h): rows packed downward in slot
// order, and the free-space count equal to the gap above the table.
class RowPage {
  public:
    RowPage(Pages& pages, std::uint32_t number) : pages_(pages), n_(number), p_(pages.get(number)) {
        if (p_[0] != format::kPageData)
            fail("is not a data page");
        const format::SlotTable t = table();
        count_ = t.rowCount();
        if (count_ > format::kMaxRowsPerPage || !t.fits())
            fail("claims more rows than a page holds");
        for (std::uint16_t i = 0; i < count_; ++i)
            if (!t.placed(i))
                fail("row " + std::to_string(i) + " is not where the rows before it end");
        if (t.gap() != t.freeSpace())
            fail("its free-space count disagrees with its rows; nothing was changed");
    }

    std::uint32_t number() const { return n_; }
    std::uint16_t rowCount() const { return count_; }
    std::uint32_t owner() const { return format::pageOwner(p_); }
    bool isLongValuePage() const { return format::isLongValuePage(p_); }
    std::uint16_t freeSpace() const { return table().freeSpace(); }
    std::uint16_t flags(std::uint16_t i) const { return table().slot(i).flags(); }

    std::span<const std::uint8_t> row(std::uint16_t i) const {
        checkRow(i);
        return std::span<const std::uint8_t>(p_).subspan(start(i), end(i) - start(i));
    }

    bool fits(std::size_t length) const {
        if (reusableSlot())
            return std::size_t(freeSpace()) >= length;
        return count_ < format::kMaxRowsWritten && std::size_t(freeSpace()) >= length + 2;
    }

    bool empty() const { return count_ == 0; }

    // Gives row i new bytes and flags; the rows after it in slot order move
    // to keep the page packed.
    void replace(std::uint16_t i, std::span<const std::uint8_t> bytes, std::uint16_t newFlags) {
        checkRow(i);
        pages_.edit(n_);
        const std::size_t s = start(i);
        const std::size_t e = end(i);
        const std::size_t lowest = table().end() + freeSpace();
        const std::ptrdiff_t delta = std::ptrdiff_t(e - s) - std::ptrdiff_t(bytes.size());
        if (delta < 0 && std::size_t(-delta) > freeSpace())
            fail("internal error: row " + std::to_string(i) + " does not fit");
        std::memmove(p_.data() + std::ptrdiff_t(lowest) + delta, p_.data() + lowest, s - lowest);
        if (delta > 0)
            std::memset(p_.data() + lowest, 0, std::size_t(delta));
        for (std::uint16_t j = std::uint16_t(i + 1); j < count_; ++j)
            format::writeSlot(p_, pages_.fmt(), j, std::size_t(std::ptrdiff_t(start(j)) + delta),
                              flags(j));
        const std::size_t newStart = e - bytes.size();
        if (!bytes.empty()) // a dropped row has no bytes, and memcpy takes no null source
            std::memcpy(p_.data() + newStart, bytes.data(), bytes.size());
        format::writeSlot(p_, pages_.fmt(), i, newStart, newFlags);
        format::writeFreeSpace(p_, std::uint16_t(std::ptrdiff_t(freeSpace()) + delta));
    }

    // Drops row i as Access does: flags 0xC000, no bytes, its space returned.
    // Dropped slots at the end of the table go too, and give back their two
    // bytes, so a page whose rows are all dropped is as empty as a new one.
    void drop(std::uint16_t i) {
        replace(i, {}, format::kRowFlagsMask);
        while (count_ > 0 && isDropped(std::uint16_t(count_ - 1))) {
            format::writeRowCount(p_, pages_.fmt(), --count_);
            format::writeFreeSpace(p_, std::uint16_t(freeSpace() + 2));
        }
    }

    // A new row takes the slot of a dropped one where there is one: nothing
    // points at a dropped row, and the slot table does not grow.
    std::uint16_t add(std::span<const std::uint8_t> bytes, std::uint16_t newFlags) {
        if (!fits(bytes.size()))
            fail("internal error: no room for a new row");
        if (const std::optional<std::uint16_t> reuse = reusableSlot()) {
            replace(*reuse, bytes, newFlags);
            return *reuse;
        }
        pages_.edit(n_);
        const std::size_t s = table().end() + freeSpace() - bytes.size();
        std::memcpy(p_.data() + s, bytes.data(), bytes.size());
        const std::uint16_t i = count_++;
        format::writeRowCount(p_, pages_.fmt(), count_);
        format::writeSlot(p_, pages_.fmt(), i, s, newFlags);
        format::writeFreeSpace(p_, std::uint16_t(freeSpace() - bytes.size() - 2));
        return i;
    }

    [[noreturn]] void fail(const std::string& what) const { pages_.fail(n_, what); }

  private:
    format::SlotTable table() const { return format::SlotTable(p_, pages_.fmt()); }
    bool isDropped(std::uint16_t i) const {
        return flags(i) == format::kRowFlagsMask && start(i) == end(i);
    }
    std::optional<std::uint16_t> reusableSlot() const {
        for (std::uint16_t i = 0; i < count_; ++i)
            if (isDropped(i))
                return i;
        return std::nullopt;
    }
    std::size_t start(std::uint16_t i) const { return table().rowStart(i); }
    std::size_t end(std::uint16_t i) const { return table().rowEnd(i); }
    void checkRow(std::uint16_t i) const {
        if (i >= count_)
            fail("row " + std::to_string(i) + " does not exist");
    }

    Pages& pages_;
    std::uint32_t n_;
    Page& p_;
    std::uint16_t count_ = 0;
};

// What a page is, in words for a message about a map or pointer that names
// it where it does not belong.
std::string whatPageIs(std::uint32_t n, std::span<const std::uint8_t> p) {
    if (n == 0)
        return "the file's header";
    if (n == kGlobalMapRow.page)
        return "the page of the global usage map";
    switch (p[0]) {
    case format::kPageTableDef:
        return n == format::kCatalogPage ? "the system catalog's table definition"
                                         : "a table definition";
    case format::kPageUsageBitmap:
        return "a usage map's bitmap page";
    case format::kPageIndexNode:
    case format::kPageIndexLeaf:
        return "an index page";
    case format::kPageData:
        if (format::isLongValuePage(p))
            return "a long-value page";
        if (format::pageOwner(p) == format::kCatalogPage)
            return "a page of the system catalog's rows";
        if (format::pageOwner(p) == 0)
            return "a page of usage maps";
        return "a page of the table defined on page " + std::to_string(format::pageOwner(p));
    default:
        return "a page of type " + std::to_string(p[0]);
    }
}

// Page n, when `is` finds it to be what `role` says; otherwise the save is
// refused, naming the page and what it really is.
template <typename Is>
const Page& pageAs(Pages& pages, std::uint32_t n, const std::string& role, Is&& is) {
    if (n >= pages.count())
        pages.fail(n, "is named as " + role + ", but lies past the end of the file");
    const Page& p = pages.get(n);
    if (!is(std::span<const std::uint8_t>(p)))
        pages.fail(n, "is named as " + role + ", but is " + whatPageIs(n, p));
    return p;
}

Page newRowPage(const Pages& pages, std::uint32_t owner, bool longValues) {
    Page p(pages.fmt().pageSize, 0);
    format::startDataPage(p, pages.fmt(), owner, longValues);
    return p;
}

// A usage map row. For the global map a set bit means "free"; for every
// other map it means "belongs".
class UsageMap {
  public:
    UsageMap(Pages& pages, std::uint32_t pointer) : pages_(pages), pointer_(pointer) {}

    // Every listed page; pages past the end of the file are refused.
    std::set<std::uint32_t> members() {
        std::set<std::uint32_t> out;
        const RowPage holder = holderPage();
        const auto row = holder.row(rowOf(pointer_));
        try {
            format::visitUsageMap(
                row, pages_.fmt().pageSize,
                [&](std::size_t, std::uint32_t n) {
                    return std::span<const std::uint8_t>(bitmap(n));
                },
                [&](std::uint64_t first, std::span<const std::uint8_t> bits) {
                    format::forEachSetBit(first, bits,
                                          [&](std::uint64_t p) { out.insert(std::uint32_t(p)); });
                });
        } catch (const format::UsageMapFault& e) {
            fault(holder, e);
        }
        return out;
    }

    // Sets or clears the bit of `page`. Returns false when the map cannot
    // reach that page and `mayGrow` is off: the global map covers a fixed
    // range, and a page past it is one the file does not track at all,
    // which files written by Access show too.
    bool set(std::uint32_t page, bool on, bool mayGrow) {
        RowPage holder = holderPage();
        const std::uint16_t row = rowOf(pointer_);
        const std::span<const std::uint8_t> stored = holder.row(row);
        Page bytes(stored.begin(), stored.end());
        std::optional<format::UsageBitPlace> at = find(holder, bytes, page);
        if (!at) {
            if (!mayGrow)
                return false;
            if (bytes[0] != format::kUsageMapInline)
                holder.fail("its usage map cannot reach page " + std::to_string(page));
            relayout(holder, bytes, page, on);
            return true;
        }
        if (at->inRow) {
            format::setUsageBit(bytes, *at, on);
            holder.replace(row, bytes, holder.flags(row));
            return true;
        }
        if (at->bitmapPage == 0) {
            if (!mayGrow)
                return false;
            const std::uint32_t per = pages_.wf().pagesPerBitmapPage();
            at->bitmapPage = pages_.append(usageBitmapPage(
                pages_.wf(), std::uint32_t(at->entry * per), [](std::uint32_t) { return false; }));
            format::setUsageMapEntry(bytes, at->entry, at->bitmapPage);
            holder.replace(row, bytes, holder.flags(row));
            markInUse(pages_, at->bitmapPage);
        }
        bitmap(at->bitmapPage); // refuses a page that is not one before it changes
        format::setUsageBit(pages_.edit(at->bitmapPage), *at, on);
        return true;
    }

    // Whether the map lists `page`, from its one bit.
    bool has(std::uint32_t page) {
        const RowPage holder = holderPage();
        const std::span<const std::uint8_t> row = holder.row(rowOf(pointer_));
        const std::optional<format::UsageBitPlace> at = find(holder, row, page);
        if (!at || (!at->inRow && at->bitmapPage == 0))
            return false;
        try {
            return format::usageBit(
                at->inRow ? row : std::span<const std::uint8_t>(bitmap(at->bitmapPage)), *at);
        } catch (const format::UsageMapFault& e) {
            fault(holder, e);
        }
    }

    // The global map: the page is now in use.
    static void markInUse(Pages& pages, std::uint32_t page) {
        UsageMap(pages, kGlobalMapPointer).set(page, false, false);
    }

  private:
    // The page the map's row lies on. A pointer to another kind of row, on
    // the catalog's pages say, would have that row rewritten bit by bit.
    RowPage holderPage() const {
        const std::uint32_t n = pageOf(pointer_);
        pageAs(pages_, n, "the page of a usage map", [&](std::span<const std::uint8_t> p) {
            return format::mayHoldUsageMap(p, n, pointer_ == kGlobalMapPointer);
        });
        return RowPage(pages_, n);
    }

    // A bitmap page the map names, once it is known to be one.
    const Page& bitmap(std::uint32_t n) const {
        return pageAs(pages_, n, "a usage map's bitmap page", format::isUsageBitmapPage);
    }

    std::optional<format::UsageBitPlace>
    find(const RowPage& holder, std::span<const std::uint8_t> row, std::uint32_t page) const {
        try {
            return format::findUsageBit(row, pages_.fmt().pageSize, page);
        } catch (const format::UsageMapFault& e) {
            fault(holder, e);
        }
    }

    [[noreturn]] void fault(const RowPage& holder, const format::UsageMapFault& e) const {
        holder.fail("row " + std::to_string(rowOf(pointer_)) + " holding a usage map " + e.what());
    }

    // An inline map whose window no longer covers its pages: a new window
    // where one fits, else the reference form with bitmap pages.
    void relayout(RowPage& holder, Page& bytes, std::uint32_t page, bool on) {
        std::set<std::uint32_t> all = members();
        if (on)
            all.insert(page);
        else
            all.erase(page);
        const std::uint64_t capacity = format::inlineMapCapacity(bytes.size());
        const std::uint32_t first = all.empty() ? 0 : (*all.begin() & ~7u);
        if (all.empty() || *all.rbegin() - first < capacity) {
            bytes = inlineUsageMapRow(
                pages_.wf(), first, [&all](std::uint32_t p) { return all.count(p) != 0; },
                bytes.size());
            holder.replace(rowOf(pointer_), bytes, holder.flags(rowOf(pointer_)));
            return;
        }
        bytes = referenceUsageMapRow(pages_.wf(), {}, bytes.size());
        holder.replace(rowOf(pointer_), bytes, holder.flags(rowOf(pointer_)));
        for (const std::uint32_t p : all)
            set(p, true, true);
    }

    Pages& pages_;
    std::uint32_t pointer_;
};

// What a table's definition says about its columns and about where its
// pages are kept.
struct TableSpace {
    std::uint32_t tdefPage = 0;
    std::uint32_t ownedMap = 0;
    std::uint32_t freeMap = 0;
    std::vector<Column> columns;
    std::set<std::uint16_t> indexed; // column numbers that some index keys on
    std::map<std::uint16_t, std::pair<std::uint32_t, std::uint32_t>> longValueMaps; // owned, free

    // Letter case is not significant, as in Access.
    const Column* find(std::string_view name) const {
        for (const Column& c : columns)
            if (sameName(c.name, name))
                return &c;
        return nullptr;
    }
};

TableSpace readTableSpace(Pages& pages, std::uint32_t tdefPage, const CodePage& codePage) {
    format::TableDefinition def;
    try {
        const Page bytes = format::loadTableDefinition(
            tdefPage, [&](std::uint32_t n) { return std::span<const std::uint8_t>(pages.get(n)); });
        def = format::parseTableDefinition(bytes, pages.fmt(), codePage, tdefPage);
    } catch (const format::DefinitionFault& e) {
        pages.fail(e.page, e.what());
    }
    TableSpace ts;
    ts.tdefPage = tdefPage;
    ts.ownedMap = def.ownedMap;
    ts.freeMap = def.freeMap;
    ts.columns = std::move(def.columns);
    for (const format::RealIndexDefinition& index : def.realIndexes)
        ts.indexed.insert(index.columns.begin(), index.columns.end());
    for (const format::LongValueMaps& m : def.longValueMaps)
        ts.longValueMaps[m.column] = {m.owned, m.free};
    return ts;
}

// A table row taken apart: the fixed area, one segment per variable column,
// and the null mask. Put back together it gives the same row, so a change
// touches only the one segment and the one mask bit.
struct RowEdit {
    bool jet3 = false;
    std::size_t columnCount = 0;
    Page fixed;
    std::vector<Page> segments;
    Page mask;

    static RowEdit parse(std::span<const std::uint8_t> row, bool jet3, const RowPage& where) {
        try {
            const format::RowLayout layout(row, jet3, true);
            if (layout.firstBadOffset() <= layout.varCount())
                throw format::RowFault("has variable data out of order or outside itself");
            RowEdit edit;
            edit.jet3 = jet3;
            edit.columnCount = layout.columnCount();
            const auto fixed = layout.fixedArea();
            edit.fixed.assign(fixed.begin(), fixed.end());
            for (std::size_t i = 0; i < layout.varCount(); ++i) {
                const auto v = layout.variable(i);
                edit.segments.emplace_back(v.begin(), v.end());
            }
            edit.mask.assign(layout.mask().begin(), layout.mask().end());
            return edit;
        } catch (const format::RowFault& f) {
            where.fail(std::string("the row ") + f.what());
        }
    }

    bool present(std::uint16_t number) const {
        return number / 8u < mask.size() && (mask[number / 8u] >> (number % 8) & 1);
    }
    void setPresent(std::uint16_t number, bool on) {
        const auto bit = std::uint8_t(1u << (number % 8));
        mask[number / 8u] =
            on ? std::uint8_t(mask[number / 8u] | bit) : std::uint8_t(mask[number / 8u] & ~bit);
    }

    Page build() const {
        format::RowParts parts;
        parts.columnCount = columnCount;
        parts.fixedArea = fixed;
        for (const Page& s : segments)
            parts.variable.emplace_back(s);
        parts.mask = mask;
        Page row;
        format::writeRow(jet3, parts, row);
        return row;
    }
};

// Where rows of one kind live: a table's data pages, or the long-value pages
// of one of its columns, and the maps that list them.
struct RowHome {
    std::string name;       // in words: "the long values of column Comments"
    std::uint32_t tdef = 0; // the owner of data pages; 0 for long values
    bool longValues = false;
    std::uint32_t ownedMap = 0;
    std::uint32_t freeMap = 0;
};

// Page n, once it is known to be one of `home`'s. A map or a pointer may
// name any page, and rows added to or dropped from the wrong one damage what
// it really holds; a long-value page has no owner field, so its column's map
// must list it.
RowPage homePage(Pages& pages, const RowHome& home, std::uint32_t n) {
    pageAs(pages, n, "a page of " + home.name, [&](std::span<const std::uint8_t> p) {
        return home.longValues ? format::holdsLongValues(p) : format::holdsRowsOf(p, home.tdef);
    });
    if (home.longValues && home.ownedMap != 0 && !UsageMap(pages, home.ownedMap).has(n))
        pages.fail(n, "holds long values, but the map of " + home.name + " does not list it");
    return RowPage(pages, n);
}

// A page given back earlier: free in the global map, inside the file, and
// wiped. Pages Access freed keep their old contents; those are left alone,
// since only a wiped header shows that nothing refers to the page any more.
std::optional<std::uint32_t> freedPage(Pages& pages) {
    for (const std::uint32_t n : UsageMap(pages, kGlobalMapPointer).members()) {
        if (n == 0 || n >= pages.count())
            continue;
        const Page& p = pages.get(n);
        if (std::all_of(p.begin(), p.begin() + 4, [](std::uint8_t b) { return b == 0; }))
            return n;
    }
    return std::nullopt;
}

// Gives a page whose rows are all gone back to the file: out of the maps that
// list it, free in the global map, its header wiped (readers that look for a
// table's rows page by page then pass it by).
void releaseIfEmpty(Pages& pages, std::uint32_t n, const RowHome& home) {
    if (!homePage(pages, home, n).empty())
        return;
    UsageMap(pages, home.ownedMap).set(n, false, false);
    if (home.freeMap != 0)
        UsageMap(pages, home.freeMap).set(n, false, false);
    UsageMap(pages, kGlobalMapPointer).set(n, true, false);
    Page& p = pages.edit(n);
    std::fill(p.begin(), p.begin() + 4, std::uint8_t{0});
}

// The pages of `home` that may have room, as its free-space map lists them.
std::set<std::uint32_t> pagesWithSpace(Pages& pages, const RowHome& home) {
    return UsageMap(pages, home.freeMap != 0 ? home.freeMap : home.ownedMap).members();
}

// Finds a page among `candidates` (newest first) with room for `length`
// bytes, else adds a new one to both maps. A candidate that is not one of
// `home`'s is refused, not passed over: the map that lists it is damaged.
std::uint32_t pageWithRoom(Pages& pages, const RowHome& home,
                           const std::set<std::uint32_t>& candidates, std::size_t length,
                           std::optional<std::uint32_t> avoid) {
    int tried = 0;
    for (auto it = candidates.rbegin(); it != candidates.rend() && tried < kPagesTriedForRoom;
         ++it) {
        if (*it == avoid)
            continue;
        ++tried;
        if (homePage(pages, home, *it).fits(length))
            return *it;
    }
    std::uint32_t n = 0;
    if (const std::optional<std::uint32_t> freed = freedPage(pages)) {
        n = *freed;
        pages.edit(n) = newRowPage(pages, home.tdef, home.longValues);
    } else {
        n = pages.append(newRowPage(pages, home.tdef, home.longValues));
    }
    UsageMap(pages, home.ownedMap).set(n, true, true);
    if (home.freeMap != 0)
        UsageMap(pages, home.freeMap).set(n, true, true);
    UsageMap::markInUse(pages, n);
    return n;
}

// The rows of an old long value: none for inline data, one, or a chain, each
// on a page of `home`.
std::vector<std::uint32_t> longValueRows(Pages& pages, std::span<const std::uint8_t> def,
                                         const RowHome& home) {
    std::vector<std::uint32_t> rows;
    const std::optional<format::LongValueRef> ref = format::readLongValueRef(def);
    if (!ref)
        return rows;
    const std::uint8_t type = ref->kind;
    std::uint32_t next = ref->at.raw();
    if (type == format::kLongValueSingle) {
        rows.push_back(next);
    } else if (type == format::kLongValueChain) {
        std::set<std::uint32_t> seen;
        while (next != 0) {
            if (!seen.insert(next).second || seen.size() > 256u * pages.count())
                pages.fail(pageOf(next), "a long value's chain runs in a loop");
            rows.push_back(next);
            const RowPage page = homePage(pages, home, pageOf(next));
            const std::optional<format::ChainLink> link =
                format::readChainLink(page.row(rowOf(next)));
            if (!link)
                page.fail("a long value's chain row is too short");
            next = link->next;
        }
    }
    for (const std::uint32_t r : rows)
        (void)homePage(pages, home, pageOf(r)).row(rowOf(r));
    return rows;
}

// What page 0 says about changing the file: refused for an ACE, an
// encrypted or an unknown format, and for a file with a database password
// unless it is given. Otherwise its version and the code page of Jet3 text.
std::unique_ptr<CodePage> changeableHeader(std::span<const std::uint8_t> page0,
                                           const std::string& fileName, std::string_view password,
                                           Version& version) {
    format::DatabaseHeader header;
    try {
        header = format::readDatabaseHeader(page0);
    } catch (const format::HeaderFault& e) {
        throw Error(fileName + ": " + e.what());
    }
    if (header.ace)
        throw Error(fileName +
                    ": Access 2007 and later files (.accdb) can be read but not changed");
    const std::uint8_t v = header.version;
    if (v != format::kVersionJet3 && v != format::kVersionJet4)
        throw Error(fileName + ": unsupported format for changes (version byte " +
                    std::to_string(v) + ")");
    version = v == format::kVersionJet3 ? Version::Jet3 : Version::Jet4;
    // Pages of an encrypted file cannot be changed byte by byte.
    if (header.encodingKey != 0)
        throw Error(fileName + ": the database is encrypted; changing it is not supported");
    if (header.hasPassword()) {
        // Access asks for the password before it lets anyone change the
        // file; so do we. The password is compared in its stored form and
        // forgotten: no message repeats it.
        if (password.empty())
            throw PasswordError(fileName + ": the database has a password; it is changed only "
                                           "when that password is given");
        bool right = false;
        Page stored;
        try {
            storeText(password, version == Version::Jet3, false, stored);
            right = format::isPassword(header, stored);
        } catch (const Error&) {
            // A password the file could not hold is not its password.
        }
        std::fill(stored.begin(), stored.end(), std::uint8_t{0});
        if (!right)
            throw PasswordError(fileName + ": the password given is not the database's password");
    }
    return std::make_unique<CodePage>(header.codePage);
}

} // namespace

RowRef rowInTableOrder(const Database& db, std::string_view table, std::uint64_t number) {
    const Table t = db.table(table);
    // The catalog and its companions describe the file itself: Access
    // keeps them, and a hand-made change can make every table unreadable.
    const std::vector<std::string> userTables = db.tableNames();
    if (std::find(userTables.begin(), userTables.end(), t.name()) == userTables.end())
        throw Error(db.path().filename().string() + ": " + t.name() +
                    " is a table of the system catalog; its rows are not changed by hand");
    std::uint64_t seen = 0;
    std::optional<RowRef> found;
    t.scan(std::span<const std::size_t>(), [&](const RowView& v) {
        if (++seen == number)
            found = v.ref;
    });
    if (number == 0 || !found)
        throw Error(db.path().filename().string() + ": table " + t.name() + " has no row " +
                    std::to_string(number) + " (it has " + std::to_string(seen) + ")");
    return *found;
}

std::optional<FileStamp> fileStamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileStamp stamp;
    stamp.device = std::uint64_t(st.st_dev);
    stamp.inode = std::uint64_t(st.st_ino);
    stamp.size = std::int64_t(st.st_size);
    stamp.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return stamp;
}

namespace {

// Called with the lock still held. A write stamps a file with the system's
// coarse clock, so another write in the same tick could leave the size and
// time we saw; a time to the nanosecond, set by us, no other write leaves.
std::optional<FileStamp> stampFile(const std::filesystem::path& path) {
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return std::nullopt;
    const struct timespec times[2] = {{0, UTIME_OMIT}, now};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        return fileStamp(path);
    std::optional<FileStamp> stamp = fileStamp(path);
    // A file system that keeps coarser times cut ours: then it tells nothing.
    if (stamp)
        stamp->exact = stamp->modifiedNs == std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return stamp;
}

} // namespace

void checkChangeable(const std::filesystem::path& path, std::string_view password) {
    const std::string fileName = path.filename().string();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error(fileName + ": cannot open the file: " + errnoText(errno));
    Page page0(kJet4Writer.read->pageSize);
    in.read(reinterpret_cast<char*>(page0.data()), static_cast<std::streamsize>(page0.size()));
    page0.resize(static_cast<std::size_t>(in.gcount()));
    Version version{};
    changeableHeader(page0, fileName, password, version);
}

UpdateReport updateField(const std::filesystem::path& path, RowRef ref, std::string_view columnName,
                         const std::optional<std::string>& value, FileCalls& calls,
                         std::string_view password) {
    const std::string fileName = path.filename().string();
    Journal journal(path, calls); // takes the lock and rolls back an interrupted update first
    const std::optional<FileStamp> before = fileStamp(path);
    Version version{};
    const std::unique_ptr<CodePage> codePage =
        changeableHeader(journal.readPage(0), fileName, password, version);
    const bool jet3 = version == Version::Jet3;
    const WriterFormat& wf = writerFormat(version);
    Pages pages(journal, wf, fileName);

    // The row: its header slot, its table, and where its data lies now.
    RowPage header(pages, ref.page);
    if (ref.row >= header.rowCount())
        header.fail("row " + std::to_string(ref.row) + " does not exist");
    const std::uint16_t headerFlags = header.flags(ref.row);
    if (headerFlags & format::kRowDeletedFlag)
        header.fail("row " + std::to_string(ref.row) + " is deleted or is not a row's header");
    if (header.isLongValuePage() || header.owner() == 0)
        header.fail("holds no table rows");
    if (header.owner() == format::kCatalogPage)
        header.fail("holds rows of the system catalog, which are not changed by hand");
    const TableSpace ts = readTableSpace(pages, header.owner(), *codePage);
    const Column* found = ts.find(columnName);
    if (!found)
        throw Error(fileName + ": the table has no column " + std::string(columnName));
    const Column& column = *found;
    const bool memo = column.type == ColumnType::Memo;
    if ((column.type != ColumnType::Text && !memo) || column.fixed)
        throw Error(fileName + ": column " + column.name + " is not a text or memo column");
    // An index keeps the old value in its own pages, in Access's sort codes;
    // changing the row alone would leave the index pointing at a stale key.
    if (ts.indexed.contains(column.number))
        throw Error(fileName + ": column " + column.name +
                    " is indexed; changing indexed values is not supported");

    // The new value's stored bytes, checked against the column before
    // anything changes.
    Page stored;
    if (value) {
        if (jet3 && codePage->codePage() != kCodePageWestern)
            throw Error(fileName + ": writing text in code page " +
                        std::to_string(codePage->codePage()) + " is not supported");
        TextLength length;
        try {
            length = storeText(*value, jet3, column.compressedUnicode, stored);
        } catch (const Error& e) {
            throw Error(fileName + ": " + column.name + ": " + e.what());
        }
        const std::size_t limit = jet3 ? column.length : column.length / 2u;
        if (!memo && length.places > limit)
            throw Error(fileName + ": " + column.name + ": " +
                        textTooLong(length, limit, "the column"));
        if (memo && stored.size() > kMaxLongValueLength)
            throw Error(fileName + ": " + column.name + ": the text is too long for a memo");
    }

    const RowHome tableHome{"the table defined on page " + std::to_string(ts.tdefPage), ts.tdefPage,
                            false, ts.ownedMap, ts.freeMap};
    std::uint32_t dataPage = ref.page;
    std::uint16_t dataRow = ref.row;
    if (headerFlags & format::kRowOverflowFlag) {
        const auto h = header.row(ref.row);
        if (h.size() < format::kRowPointerSize)
            header.fail("row " + std::to_string(ref.row) +
                        " is too short for its overflow pointer");
        const std::uint32_t target = le::u32(h.data());
        dataPage = pageOf(target);
        dataRow = rowOf(target);
        const RowPage data = homePage(pages, tableHome, dataPage);
        if (data.flags(dataRow) != format::kRowDeletedFlag)
            data.fail("row " + std::to_string(dataRow) + " is not the moved row it should be");
    }

    RowEdit parts = [&] {
        const RowPage data(pages, dataPage);
        return RowEdit::parse(data.row(dataRow), jet3, data);
    }();
    if (column.varIndex >= parts.segments.size() || column.number / 8u >= parts.mask.size())
        throw Error(fileName + ": the row was written before column " + column.name +
                    " existed; changing it is not supported");

    // A memo: drop the rows of the old value, then store the new one.
    Page cell = stored;
    if (memo) {
        const auto maps = ts.longValueMaps.find(column.number);
        const bool mapped = maps != ts.longValueMaps.end() && maps->second.first != 0;
        const RowHome lvHome{"the long values of column " + column.name, 0, true,
                             mapped ? maps->second.first : 0, mapped ? maps->second.second : 0};
        if (parts.present(column.number)) {
            std::set<std::uint32_t> emptied;
            for (const std::uint32_t r :
                 longValueRows(pages, parts.segments[column.varIndex], lvHome)) {
                RowPage(pages, pageOf(r)).drop(rowOf(r));
                emptied.insert(pageOf(r));
            }
            if (mapped)
                for (const std::uint32_t n : emptied)
                    releaseIfEmpty(pages, n, lvHome);
        }
        if (value) {
            format::LongValueRef lv{std::uint32_t(stored.size()), format::kLongValueInline, {}};
            const std::size_t otherBytes = [&] {
                RowEdit without = parts;
                without.segments[column.varIndex].clear();
                return without.build().size();
            }();
            if (stored.size() <= kMaxInlineLongValue &&
                otherBytes + format::kLongValueDefSize + stored.size() <= wf.maxRowSize) {
                format::writeLongValueRef(lv, cell);
                cell.insert(cell.end(), stored.begin(), stored.end());
            } else {
                if (!mapped)
                    throw Error(fileName + ": column " + column.name +
                                " keeps no map of its long-value pages");
                const std::set<std::uint32_t> candidates = pagesWithSpace(pages, lvHome);
                auto place = [&](std::span<const std::uint8_t> bytes) {
                    const std::uint32_t n =
                        pageWithRoom(pages, lvHome, candidates, bytes.size(), std::nullopt);
                    return pointerTo(n, RowPage(pages, n).add(bytes, 0));
                };
                if (stored.size() <= wf.maxLongValueRow) {
                    lv.kind = format::kLongValueSingle;
                    lv.at = RowPointer::from(place(stored));
                } else {
                    // Written back to front, so each link knows the next.
                    const std::size_t chunk = format::chainChunkSize(wf.maxLongValueRow);
                    std::uint32_t next = 0;
                    Page link;
                    for (std::size_t end = stored.size(); end > 0;) {
                        const std::size_t begin = (end - 1) / chunk * chunk;
                        format::writeChainLink(
                            next, std::span<const std::uint8_t>(stored).subspan(begin, end - begin),
                            link);
                        next = place(link);
                        end = begin;
                    }
                    lv.kind = format::kLongValueChain;
                    lv.at = RowPointer::from(next);
                }
                format::writeLongValueRef(lv, cell);
            }
        }
    }

    parts.segments[column.varIndex] = value ? cell : Page{};
    parts.setPresent(column.number, value.has_value());
    const Page newRow = parts.build();
    if (newRow.size() > wf.maxRowSize)
        throw Error(fileName + ": the row would hold " + std::to_string(newRow.size()) +
                    " bytes, more than a row may (" + std::to_string(wf.maxRowSize) + ")");

    RowPage data(pages, dataPage);
    const std::size_t oldLength = data.row(dataRow).size();
    if (std::size_t(data.freeSpace()) + oldLength >= newRow.size()) {
        data.replace(dataRow, newRow, data.flags(dataRow));
    } else {
        // Too big for its page: move it, and leave a pointer in the header.
        const std::uint32_t target = pageWithRoom(
            pages, tableHome, pagesWithSpace(pages, tableHome), newRow.size(), dataPage);
        const std::uint16_t row = RowPage(pages, target).add(newRow, format::kRowDeletedFlag);
        if (dataPage != ref.page || dataRow != ref.row) {
            RowPage(pages, dataPage).drop(dataRow); // the previous move's row
            releaseIfEmpty(pages, dataPage, tableHome);
        }
        std::uint8_t pointer[format::kRowPointerSize];
        le::put32(pointer, pointerTo(target, row));
        RowPage(pages, ref.page).replace(ref.row, pointer, format::kRowOverflowFlag);
    }

    pages.stageAll();
    const std::size_t touched = pages.touched();
    journal.commit();
    return {journal.bytesWritten(), touched, before, stampFile(path)};
}

} // namespace jet

#include "jet/save/row_steps.h"

#include "jet/base/endian.h"
#include "jet/base/error.h"
#include "jet/format/data_page.h"
#include "jet/format/database_header.h"
#include "jet/format/format.h"
#include "jet/format/names.h"
#include "jet/format/slot_table.h"
#include "jet/format/table_definition.h"
#include "jet/format/writer_format.h"
#include "jet/save/stored_usage_map.h"
#include "jet/write/writer_text.h"

#include <algorithm>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <time.h>

namespace jet::update {

namespace {

// Pages looked at for room before a new one is added; keeps a save cheap on
// tables of many thousand pages.
constexpr int kPagesTriedForRoom = 64;

Page newRowPage(const Pages& pages, std::uint32_t owner, bool longValues) {
    Page p(pages.fmt().pageSize, 0);
    format::startDataPage(p, pages.fmt(), owner, longValues);
    return p;
}

// A page given back earlier: free in the global map, inside the file, and
// wiped. Pages Access freed keep their old contents; those are left alone,
// since only a wiped header shows that nothing refers to the page any more.
std::optional<std::uint32_t> freedPage(Pages& pages) {
    for (const std::uint32_t n : StoredUsageMap(pages, kGlobalMapPointer).members()) {
        if (n == 0 || n >= pages.count())
            continue;
        const Page& p = pages.get(n);
        if (std::all_of(p.begin(), p.begin() + 4, [](std::uint8_t b) { return b == 0; }))
            return n;
    }
    return std::nullopt;
}

// A file with a database password is changed only by someone who gives
// that password. It is compared in its stored form and forgotten: no
// message repeats it.
void checkPassword(const format::DatabaseHeader& header, std::string_view password, bool jet3,
                   const std::string& fileName) {
    if (password.empty())
        throw PasswordError(fileName + ": the database has a password; it is changed only "
                                       "when that password is given");
    bool right = false;
    Page stored;
    try {
        storeText(password, jet3, false, stored);
        right = format::isPassword(header, stored);
    } catch (const Error&) {
        // A password the file could not hold is not its password.
    }
    std::fill(stored.begin(), stored.end(), std::uint8_t{0});
    if (!right)
        throw PasswordError(fileName + ": the password given is not the database's password");
}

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

const Column* TableSpace::find(std::string_view name) const {
    for (const Column& c : columns)
        if (sameName(c.name, name))
            return &c;
    return nullptr;
}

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
    ts.tableType = def.tableType;
    ts.maxColumns = def.maxColumns;
    ts.varColumnCount = def.varColumnCount;
    ts.hasIndex = !def.realIndexes.empty() || def.logicalIndexCount != 0;
    ts.columns = std::move(def.columns);
    for (const format::RealIndexDefinition& index : def.realIndexes)
        ts.indexed.insert(index.columns.begin(), index.columns.end());
    for (const format::LongValueMaps& m : def.longValueMaps)
        ts.longValueMaps[m.column] = {m.owned, m.free};
    return ts;
}

RowEdit RowEdit::parse(std::span<const std::uint8_t> row, bool jet3, const RowPage& where) {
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

void RowEdit::setPresent(std::uint16_t number, bool on) {
    const auto bit = std::uint8_t(1u << (number % 8));
    mask[number / 8u] =
        on ? std::uint8_t(mask[number / 8u] | bit) : std::uint8_t(mask[number / 8u] & ~bit);
}

Page RowEdit::build() const {
    format::RowParts parts;
    parts.columnCount = columnCount;
    parts.fixedArea = fixed;
    for (const Page& s : segments)
        parts.variable.emplace_back(s);
    parts.mask = mask;
    parts.varTable = varTable;
    Page row;
    format::writeRow(jet3, parts, row);
    return row;
}

// Page n, once it is known to be one of `home`'s. A map or a pointer may
// name any page, and rows added to or dropped from the wrong one damage what
// it really holds; a long-value page has no owner field, so its column's map
// must list it.
RowPage homePage(Pages& pages, const RowHome& home, std::uint32_t n) {
    pageAs(pages, n, "a page of " + home.name, [&](std::span<const std::uint8_t> p) {
        return home.longValues ? format::holdsLongValues(p) : format::holdsRowsOf(p, home.tdef);
    });
    if (home.longValues && home.ownedMap != 0 && !StoredUsageMap(pages, home.ownedMap).has(n))
        pages.fail(n, "holds long values, but the map of " + home.name + " does not list it");
    return RowPage(pages, n);
}

// Gives a page whose rows are all gone back to the file: out of the maps that
// list it, free in the global map, its header wiped (readers that look for a
// table's rows page by page then pass it by).
void releaseIfEmpty(Pages& pages, std::uint32_t n, const RowHome& home) {
    if (!homePage(pages, home, n).empty())
        return;
    StoredUsageMap(pages, home.ownedMap).set(n, false, false);
    if (home.freeMap != 0)
        StoredUsageMap(pages, home.freeMap).set(n, false, false);
    StoredUsageMap(pages, kGlobalMapPointer).set(n, true, false);
    Page& p = pages.edit(n);
    std::fill(p.begin(), p.begin() + 4, std::uint8_t{0});
}

// The pages of `home` that may have room, as its free-space map lists them.
std::set<std::uint32_t> pagesWithSpace(Pages& pages, const RowHome& home) {
    return StoredUsageMap(pages, home.freeMap != 0 ? home.freeMap : home.ownedMap).members();
}

// Finds a page among `candidates` (newest first, `avoid` passed over) with
// room for `length` bytes; else takes a page given back earlier, or a new
// one, lists it in `home`'s maps and marks it in use. A candidate
// that is not one of `home`'s is refused, not passed over: the map that
// lists it is damaged.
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
    StoredUsageMap(pages, home.ownedMap).set(n, true, true);
    if (home.freeMap != 0)
        StoredUsageMap(pages, home.freeMap).set(n, true, true);
    StoredUsageMap::markInUse(pages, n);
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
    // A dropped slot is taken again by the next value stored on its page.
    for (const std::uint32_t r : rows) {
        const RowPage page = homePage(pages, home, pageOf(r));
        (void)page.row(rowOf(r));
        if (page.flags(rowOf(r)) != 0)
            page.fail("row " + std::to_string(rowOf(r)) +
                      " is named as a long value's row, but it is deleted");
    }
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
    if (header.hasPassword())
        checkPassword(header, password, version == Version::Jet3, fileName);
    return std::make_unique<CodePage>(header.codePage);
}

RowHome FieldChange::tableHome() const {
    return {"the table defined on page " + std::to_string(table.tdefPage), table.tdefPage, false,
            table.ownedMap, table.freeMap};
}

// The header slot of the row to change, refused unless it heads a row of a
// table of the user's.
RowPage rowHeader(Pages& pages, RowRef ref) {
    RowPage header(pages, ref.page);
    const std::string row = "row " + std::to_string(ref.row);
    if (ref.row >= header.rowCount())
        header.fail(row + " does not exist");
    if (header.flags(ref.row) & format::kRowDeletedFlag)
        header.fail(row + " is deleted or is not a row's header");
    if (header.isLongValuePage() || header.owner() == 0)
        header.fail("holds no table rows");
    if (header.owner() == format::kCatalogPage)
        header.fail("holds rows of the system catalog, which are not changed by hand");
    return header;
}

// The column to change: a text or memo column that no index keys on. An
// index keeps the old value in its own pages, in Access's sort codes;
// changing the row alone would leave the index pointing at a stale key.
const Column& changeableColumn(const FieldChange& c, std::string_view name) {
    const Column* found = c.table.find(name);
    if (!found)
        c.fail("the table has no column " + std::string(name));
    const Column& column = *found;
    if ((column.type != ColumnType::Text && column.type != ColumnType::Memo) || column.fixed)
        c.fail("column " + column.name + " is not a text or memo column");
    if (c.table.indexed.contains(column.number))
        c.fail("column " + column.name + " is indexed; changing indexed values is not supported");
    return column;
}

// The new value's stored bytes, checked against the column before anything
// changes; none for NULL.
Page encodeValue(const FieldChange& c, const std::optional<std::string>& value,
                 const CodePage& codePage) {
    Page stored;
    if (!value)
        return stored;
    const Column& column = *c.column;
    if (c.jet3 && codePage.codePage() != kCodePageWestern)
        c.fail("writing text in code page " + std::to_string(codePage.codePage()) +
               " is not supported");
    TextLength length;
    try {
        length = storeText(*value, c.jet3, column.compressedUnicode(), stored);
    } catch (const Error& e) {
        c.fail(column.name + ": " + e.what());
    }
    const std::size_t limit = c.jet3 ? column.length : column.length / 2u;
    if (!c.memo() && length.places > limit)
        c.fail(column.name + ": " + textTooLong(length, limit, "the column"));
    if (c.memo() && stored.size() > kMaxLongValueLength)
        c.fail(column.name + ": the text is too long for a memo");
    return stored;
}

// Refused when another header's overflow pointer names the row's data too:
// a change would show in both rows. Only the pages the save has read are
// looked at, the header's and the data's; a header on another page of the
// table is not seen (updater.h).
void refuseSharedData(const FieldChange& c, RowPointer data,
                      std::initializer_list<const RowPage*> pagesRead) {
    for (const RowPage* page : pagesRead)
        for (std::uint16_t i = 0; i < page->rowCount(); ++i) {
            if (page->flags(i) != format::kRowOverflowFlag ||
                (page->number() == c.header.page && i == c.header.row))
                continue;
            const auto other = page->row(i);
            if (other.size() >= format::kRowPointerSize && le::u32(other.data()) == data.raw())
                c.fail("row " + std::to_string(i) + " of page " + std::to_string(page->number()) +
                       " points at this row's data (page " + std::to_string(data.page) + " row " +
                       std::to_string(data.row) +
                       ") too; a save would change both rows, so nothing was changed");
        }
}

// Where the row's data lies now: in its header slot, or, once it has moved,
// where the header's overflow pointer says: a slot on a page of the table
// that is marked as a moved row.
RowPointer locateData(const FieldChange& c, const RowPage& header) {
    const RowRef ref = c.header;
    if (!(header.flags(ref.row) & format::kRowOverflowFlag)) {
        refuseSharedData(c, {ref.page, ref.row}, {&header});
        return {ref.page, ref.row};
    }
    const auto h = header.row(ref.row);
    if (h.size() < format::kRowPointerSize)
        header.fail("row " + std::to_string(ref.row) + " is too short for its overflow pointer");
    const RowPointer target = RowPointer::from(le::u32(h.data()));
    const RowPage data = homePage(c.pages, c.tableHome(), target.page);
    if (data.flags(target.row) != format::kRowDeletedFlag)
        data.fail("row " + std::to_string(target.row) + " is not the moved row it should be");
    refuseSharedData(c, target, {&header, &data});
    return target;
}

RowEdit readRowData(const FieldChange& c) {
    const RowPage page(c.pages, c.data.page);
    return RowEdit::parse(page.row(c.data.row), c.jet3, page);
}

namespace {

// The bytes a fixed column takes in the fixed area.
std::size_t fixedWidth(const Column& column) {
    return fixedSize(column.type, column.length);
}

} // namespace

RowEdit emptyRow(const FieldChange& c) {
    RowEdit row;
    row.jet3 = c.jet3;
    row.varTable = c.table.varColumnCount > 0;
    std::size_t columns = c.table.maxColumns;
    std::size_t fixedArea = 0;
    std::size_t slots = c.table.varColumnCount;
    for (const Column& column : c.table.columns) {
        columns = std::max<std::size_t>(columns, column.number + 1u);
        if (column.fixed) {
            fixedArea = std::max(fixedArea, column.fixedOffset + fixedWidth(column));
        } else {
            if (!row.varTable)
                c.fail("column " + column.name +
                       " is variable, but the table's definition counts no variable columns");
            slots = std::max<std::size_t>(slots, column.varIndex + 1u);
        }
    }
    row.columnCount = columns;
    row.fixed.assign(fixedArea, 0);
    row.segments.resize(row.varTable ? slots : 0);
    row.mask.assign(format::nullMaskSize(columns), 0);
    return row;
}

RowEdit widenedRow(const FieldChange& c, RowEdit row) {
    const RowEdit full = emptyRow(c);
    if (row.columnCount < full.columnCount) {
        // Bits past the row's own columns in its last mask byte meant
        // nothing; they would mean the new columns now.
        for (std::size_t n = row.columnCount; n < row.mask.size() * 8u; ++n)
            row.setPresent(static_cast<std::uint16_t>(n), false);
        row.columnCount = full.columnCount;
        row.mask.resize(full.mask.size(), 0);
    }
    if (row.fixed.size() < full.fixed.size())
        row.fixed.resize(full.fixed.size(), 0);
    if (row.segments.size() < full.segments.size())
        row.segments.resize(full.segments.size());
    row.varTable = full.varTable;
    return row;
}

// Where `column` keeps its long values; maps of 0 when the table lists none
// for it.
RowHome longValueHome(const TableSpace& table, const Column& column) {
    const auto maps = table.longValueMaps.find(column.number);
    const bool mapped = maps != table.longValueMaps.end() && maps->second.first != 0;
    return RowHome{"the long values of column " + column.name, 0, true,
                   mapped ? maps->second.first : 0, mapped ? maps->second.second : 0};
}

namespace {

// The long-value row a cell's definition names; nothing for NULL, an inline
// value, or a cell that cannot be read.
std::optional<std::uint32_t> longValueNamed(const format::RowLayout& row, const Column& column) {
    try {
        if (!row.present(column.number) || column.varIndex >= row.varCount())
            return std::nullopt;
        const std::optional<format::LongValueRef> ref =
            format::readLongValueRef(row.variable(column.varIndex));
        if (ref && ref->kind != format::kLongValueInline)
            return ref->at.raw();
    } catch (const format::RowFault&) {
        // A cell that cannot be read names nothing this save could see.
    }
    return std::nullopt;
}

// Refused when another cell names a row of the memo's old value, whose
// value would go with it. Only the rows of the pages the save has read are
// looked at, the data's and the header's; a cell on another page of the table
// is not seen, nor one whose chain joins the value past its first row
// (updater.h).
} // namespace

void refuseSharedLongValue(const FieldChange& c, const Column& column,
                           const std::vector<std::uint32_t>& rows) {
    const std::set<std::uint32_t> ours(rows.begin(), rows.end());
    for (const std::uint32_t n : std::set<std::uint32_t>{c.data.page, c.header.page}) {
        const RowPage page(c.pages, n);
        for (std::uint16_t i = 0; i < page.rowCount(); ++i) {
            if (page.flags(i) & format::kRowOverflowFlag)
                continue; // a header holds a pointer, a deleted row nothing
            std::optional<format::RowLayout> layout;
            try {
                layout.emplace(page.row(i), c.jet3, true);
            } catch (const format::RowFault&) {
                continue;
            }
            for (const Column& col : c.table.columns) {
                if (!col.longValue() || (n == c.data.page && i == c.data.row && &col == &column))
                    continue;
                const std::optional<std::uint32_t> named = longValueNamed(*layout, col);
                if (named && ours.contains(*named))
                    c.fail("column " + column.name + ": its long value's row at page " +
                           std::to_string(pageOf(*named)) + " row " +
                           std::to_string(rowOf(*named)) + " is named by row " + std::to_string(i) +
                           " of page " + std::to_string(n) + " (column " + col.name +
                           ") too; dropping it would lose that value, so nothing was changed");
            }
        }
    }
}

namespace {

// A long value's bytes, from the definition `def` and the rows it names.
Page longValueBytes(Pages& pages, std::span<const std::uint8_t> def, const RowHome& home) {
    const std::optional<format::LongValueRef> ref = format::readLongValueRef(def);
    Page bytes;
    if (ref && ref->kind == format::kLongValueInline)
        bytes.assign(def.begin() + format::kLongValueDefSize, def.end());
    // longValueRows has seen that each row of a chain holds its link.
    for (const std::uint32_t r : longValueRows(pages, def, home)) {
        std::span<const std::uint8_t> chunk = RowPage(pages, pageOf(r)).row(rowOf(r));
        if (ref->kind == format::kLongValueChain)
            chunk = format::readChainLink(chunk)->chunk;
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    }
    if (!ref || bytes.size() < ref->length)
        pages.fail("a long value of " + home.name + " is shorter than its definition says");
    bytes.resize(ref->length);
    return bytes;
}

// The text `column` holds in the row, as UTF-8; nullopt for NULL, as a row
// written before the column was added reads.
std::optional<std::string> storedText(const FieldChange& c, const RowEdit& parts,
                                      const Column& column, const CodePage& codePage) {
    if (column.varIndex >= parts.segments.size() || !parts.present(column.number))
        return std::nullopt;
    Page bytes = parts.segments[column.varIndex];
    if (column.type == ColumnType::Memo && !bytes.empty())
        bytes = longValueBytes(c.pages, bytes, longValueHome(c.table, column));
    std::string text;
    if (c.jet3)
        codePage.append(text, bytes);
    else
        appendJet4Text(text, bytes);
    return text;
}

} // namespace

// The row's header, when the caller expects values there: a row that is
// gone, or whose page went to another use, is not the one the caller read.
RowPage expectedRowHeader(Pages& pages, RowRef ref, bool expecting) {
    try {
        return rowHeader(pages, ref);
    } catch (const Error& e) {
        if (!expecting)
            throw;
        throw ConflictError(e.what(), {});
    }
}

// The columns the caller's values are for, in the same order: text or memo
// columns of the row's table. A table without one is not the one the row
// was read from.
std::vector<const Column*> expectedColumns(const FieldChange& c,
                                           const std::vector<FieldValue>& expected) {
    std::vector<const Column*> columns;
    for (const FieldValue& e : expected) {
        const Column* column = c.table.find(e.column);
        if (!column)
            throw ConflictError(c.fileName + ": the row's table has no column " + e.column +
                                    "; it is not the row that was read",
                                {});
        if (column->type != ColumnType::Text && column->type != ColumnType::Memo)
            c.fail("column " + column->name + " is not a text or memo column");
        columns.push_back(column);
    }
    return columns;
}

// Refused, before anything changes, when the row no longer holds what the
// caller read there. A column being changed may hold its new value already:
// then another program saved the same, and nothing is lost.
void checkExpected(const FieldChange& c, const RowEdit& parts,
                   const std::vector<FieldValue>& expected,
                   const std::vector<const Column*>& columns,
                   const std::vector<std::pair<const Column*, std::optional<std::string>>>& changes,
                   const CodePage& codePage) {
    std::vector<FieldValue> found;
    std::string changed;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::optional<std::string> now = storedText(c, parts, *columns[i], codePage);
        const bool savedAlready = std::any_of(changes.begin(), changes.end(), [&](const auto& ch) {
            return ch.first == columns[i] && ch.second == now;
        });
        if (now != expected[i].value && !savedAlready)
            changed += (changed.empty() ? "" : ", ") + columns[i]->name;
        found.push_back({expected[i].column, std::move(now)});
    }
    if (!changed.empty())
        throw ConflictError(c.fileName + ": page " + std::to_string(c.header.page) + ": row " +
                                std::to_string(c.header.row) +
                                " no longer holds what was read there (" + changed + ")",
                            std::move(found));
}

// Drops the rows of a long value; a page left with none goes back to the
// file when the column keeps a map of its pages.
void dropLongValue(Pages& pages, const std::vector<std::uint32_t>& rows, const RowHome& home) {
    std::set<std::uint32_t> emptied;
    for (const std::uint32_t r : rows) {
        RowPage(pages, pageOf(r)).drop(rowOf(r));
        emptied.insert(pageOf(r));
    }
    if (home.ownedMap != 0)
        for (const std::uint32_t n : emptied)
            releaseIfEmpty(pages, n, home);
}

namespace {

// Stores a long value in rows of `home`: one row when it fits one, else a
// chain written back to front, so that each link knows the next.
format::LongValueRef storeLongValueRows(Pages& pages, const RowHome& home, const Page& stored) {
    const std::set<std::uint32_t> candidates = pagesWithSpace(pages, home);
    auto place = [&](std::span<const std::uint8_t> bytes) {
        const std::uint32_t n = pageWithRoom(pages, home, candidates, bytes.size(), std::nullopt);
        return RowPointer{n, RowPage(pages, n).add(bytes, 0)};
    };
    const std::size_t maxRow = pages.wf().maxLongValueRow;
    if (stored.size() <= maxRow)
        return {std::uint32_t(stored.size()), format::kLongValueSingle, place(stored)};
    const std::size_t chunk = format::chainChunkSize(maxRow);
    std::uint32_t next = 0;
    Page link;
    for (std::size_t end = stored.size(); end > 0;) {
        const std::size_t begin = (end - 1) / chunk * chunk;
        format::writeChainLink(
            next, std::span<const std::uint8_t>(stored).subspan(begin, end - begin), link);
        next = place(link).raw();
        end = begin;
    }
    return {std::uint32_t(stored.size()), format::kLongValueChain, RowPointer::from(next)};
}

} // namespace

// A memo's cell for its new value: the value itself after its definition
// when it is short and the row has room for it, else a definition that
// points at long-value rows.
Page placeLongValue(const FieldChange& c, const RowEdit& parts, const Page& stored,
                    const RowHome& home) {
    RowEdit without = parts;
    without.segments[c.column->varIndex].clear();
    const std::size_t otherBytes = without.build().size();
    Page cell;
    if (stored.size() <= kMaxInlineLongValue &&
        otherBytes + format::kLongValueDefSize + stored.size() <= c.pages.wf().maxRowSize) {
        format::writeLongValueRef({std::uint32_t(stored.size()), format::kLongValueInline, {}},
                                  cell);
        cell.insert(cell.end(), stored.begin(), stored.end());
        return cell;
    }
    if (home.ownedMap == 0)
        c.fail("column " + c.column->name + " keeps no map of its long-value pages");
    format::writeLongValueRef(storeLongValueRows(c.pages, home, stored), cell);
    return cell;
}

// The cell the row gets: the stored text, or for a memo, its old value's
// rows dropped first (their room then serves the new one) and the new one
// placed. NULL is no cell.
Page newCell(const FieldChange& c, const RowEdit& parts, const std::optional<std::string>& value,
             const Page& stored) {
    if (!c.memo())
        return stored;
    const RowHome home = longValueHome(c.table, *c.column);
    if (parts.present(c.column->number)) {
        const std::vector<std::uint32_t> rows =
            longValueRows(c.pages, parts.segments[c.column->varIndex], home);
        refuseSharedLongValue(c, *c.column, rows);
        dropLongValue(c.pages, rows, home);
    }
    if (!value)
        return {};
    return placeLongValue(c, parts, stored, home);
}

void checkRowSize(const FieldChange& c, const Page& row) {
    const std::size_t maxRow = c.pages.wf().maxRowSize;
    if (row.size() > maxRow)
        c.fail("the row would hold " + std::to_string(row.size()) +
               " bytes, more than a row may (" + std::to_string(maxRow) + ")");
}

namespace {

// A row too big for its page moves to one with room. The slot an earlier
// move left is dropped, and the header keeps an overflow pointer to the new
// place, so whatever points at the header still finds the row.
void moveRow(const FieldChange& c, const Page& row) {
    Pages& pages = c.pages;
    const RowHome home = c.tableHome();
    const std::uint32_t target =
        pageWithRoom(pages, home, pagesWithSpace(pages, home), row.size(), c.data.page);
    const std::uint16_t slot = RowPage(pages, target).add(row, format::kRowDeletedFlag);
    if (c.moved()) {
        RowPage(pages, c.data.page).drop(c.data.row);
        releaseIfEmpty(pages, c.data.page, home);
    }
    std::uint8_t pointer[format::kRowPointerSize];
    le::put32(pointer, pointerTo(target, slot));
    RowPage(pages, c.header.page).replace(c.header.row, pointer, format::kRowOverflowFlag);
}

} // namespace

// The row goes back where its data lies when that page has room for it.
void placeRow(const FieldChange& c, const Page& row) {
    RowPage data(c.pages, c.data.page);
    if (std::size_t(data.freeSpace()) + data.row(c.data.row).size() < row.size()) {
        moveRow(c, row);
        return;
    }
    data.replace(c.data.row, row, data.flags(c.data.row));
}

Save::Save(const std::filesystem::path& path, FileCalls& calls, std::string_view password)
    : path_(path), fileName_(messageName(path)), journal_(path, calls),
      before_(fileStamp(path)),
      codePage_(changeableHeader(journal_.readPage(0), fileName_, password, version_)),
      pages_(journal_, writerFormat(version_), fileName_) {}

// Every changed page goes to the journal, and becomes part of the file with
// the others or not at all.
UpdateReport Save::commit() {
    pages_.stageAll();
    journal_.commit();
    return {journal_.bytesWritten(), journal_.pagesWritten(), before_, stampFile(path_)};
}

void refuseRowsChangedIn(const FieldChange& c, const std::string& tableName) {
    if (c.table.tableType != kTableTypeUser)
        c.fail(tableName + " is a system table; its rows are not added or deleted by hand");
    if (c.table.hasIndex)
        c.fail(tableName +
               " has an index; adding or deleting rows of an indexed table is not supported (the "
               "index would not know of the change)");
}

void moveRowCount(Pages& pages, std::uint32_t tdefPage, int delta) {
    pageAs(pages, tdefPage, "a table definition",
           [](std::span<const std::uint8_t> p) { return p[0] == format::kPageTableDef; });
    const std::size_t at = pages.fmt().tdefRowCountOffset;
    Page& p = pages.edit(tdefPage);
    const std::uint32_t count = le::u32(p.data() + at);
    if (delta < 0 && count < std::uint32_t(-delta))
        le::put32(p.data() + at, 0);
    else
        le::put32(p.data() + at, count + std::uint32_t(delta));
}

} // namespace jet::update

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
#include "row_page.h"
#include "stored_usage_map.h"
#include "text.h"
#include "update_pages.h"
#include "writer_format.h"
#include "writer_pages.h"
#include "writer_text.h"

#include <algorithm>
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

std::uint32_t pointerTo(std::uint32_t page, std::uint16_t row) {
    return RowPointer{page, row}.raw();
}
std::uint32_t pageOf(std::uint32_t pointer) {
    return RowPointer::from(pointer).page;
}
std::uint16_t rowOf(std::uint32_t pointer) {
    return RowPointer::from(pointer).row;
}

using update::Page;
using update::pageAs;
using update::Pages;
using update::RowPage;
using UsageMap = update::StoredUsageMap;
using update::kGlobalMapPointer;

Page newRowPage(const Pages& pages, std::uint32_t owner, bool longValues) {
    Page p(pages.fmt().pageSize, 0);
    format::startDataPage(p, pages.fmt(), owner, longValues);
    return p;
}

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

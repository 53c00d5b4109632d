#include "jet/write/create_database.h"

#include "jet/base/page_gate.h"
#include "jet/format/database_header.h"
#include "jet/format/long_value.h"
#include "jet/write/writer_pages.h"
#include "jet/write/writer_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>

namespace jet {

namespace {

// Page numbers of everything that is not table data, in the order a new
// file holds them: header, global map, the four system TDEFs, the page of
// their usage maps, the catalog's rows, then the user table's TDEF and maps.
constexpr std::uint32_t kHeaderPage = 0;
constexpr std::uint32_t kGlobalMapPage = kGlobalMapRow.page;
constexpr std::uint32_t kCatalogTdef = format::kCatalogPage; // MSysObjects
constexpr std::uint32_t kAcesTdef = 3;
constexpr std::uint32_t kQueriesTdef = 4;
constexpr std::uint32_t kRelationshipsTdef = 5;
constexpr std::uint32_t kSystemMapsPage = 6;
constexpr std::uint32_t kCatalogDataPage = 7;
constexpr std::uint32_t kUserTdef = 8;
constexpr std::uint32_t kUserMapsPage = 9;
constexpr std::uint32_t kFirstDataPage = 10;
constexpr std::uint32_t kCatalogObjects = 9; // rows of MSysObjects

// Catalog ids and flags of the containers and system objects.
constexpr std::uint32_t kRootId = 0x0F000000;
constexpr std::uint32_t kTablesId = 0x0F000001;
constexpr std::uint32_t kDatabasesId = 0x0F000002;
constexpr std::uint32_t kRelationshipsId = 0x0F000003;
constexpr std::uint32_t kMSysDbId = 0x10000000;
constexpr std::uint32_t kSystemFlags = 0x80000000;
constexpr std::int16_t kTypeTable = 1;
constexpr std::int16_t kTypeDatabase = 2;
constexpr std::int16_t kTypeContainer = 3;
// The owner SID Access records for objects made by the default Admin user.
constexpr std::array<std::uint8_t, 2> kAdminOwner = {0xA6, 0x33};

const std::vector<NewColumn>& catalogColumns() {
    static const std::vector<NewColumn> cols = {{"Id", ColumnType::Long, 0},
                                                {"ParentId", ColumnType::Long, 0},
                                                {"Name", ColumnType::Text, 255},
                                                {"Type", ColumnType::Integer, 0},
                                                {"DateCreate", ColumnType::DateTime, 0},
                                                {"DateUpdate", ColumnType::DateTime, 0},
                                                {"Owner", ColumnType::Binary, 255},
                                                {"Flags", ColumnType::Long, 0},
                                                {"Database", ColumnType::Memo, 0},
                                                {"Connect", ColumnType::Memo, 0},
                                                {"ForeignName", ColumnType::Text, 255},
                                                {"RmtInfoShort", ColumnType::Binary, 255},
                                                {"RmtInfoLong", ColumnType::Ole, 0},
                                                {"Lv", ColumnType::Ole, 0},
                                                {"LvProp", ColumnType::Ole, 0},
                                                {"LvModule", ColumnType::Ole, 0},
                                                {"LvExtra", ColumnType::Ole, 0}};
    return cols;
}

const std::vector<NewColumn>& acesColumns() {
    static const std::vector<NewColumn> cols = {{"ObjectId", ColumnType::Long, 0},
                                                {"SID", ColumnType::Binary, 255},
                                                {"ACM", ColumnType::Long, 0},
                                                {"FInheritable", ColumnType::Boolean, 0}};
    return cols;
}

const std::vector<NewColumn>& queriesColumns() {
    static const std::vector<NewColumn> cols = {
        {"ObjectId", ColumnType::Long, 0},  {"Attribute", ColumnType::Byte, 0},
        {"Order", ColumnType::Binary, 255}, {"Name1", ColumnType::Text, 255},
        {"Name2", ColumnType::Text, 255},   {"Expression", ColumnType::Memo, 0},
        {"Flag", ColumnType::Integer, 0},   {"LvExtra", ColumnType::Long, 0}};
    return cols;
}

const std::vector<NewColumn>& relationshipsColumns() {
    static const std::vector<NewColumn> cols = {{"szRelationship", ColumnType::Text, 255},
                                                {"grbit", ColumnType::Long, 0},
                                                {"ccolumn", ColumnType::Long, 0},
                                                {"icolumn", ColumnType::Long, 0},
                                                {"szObject", ColumnType::Text, 255},
                                                {"szColumn", ColumnType::Text, 255},
                                                {"szReferencedObject", ColumnType::Text, 255},
                                                {"szReferencedColumn", ColumnType::Text, 255}};
    return cols;
}

CellBytes u32Cell(std::uint32_t v) {
    CellBytes c{true, std::vector<std::uint8_t>(4)};
    putU32(c.bytes, 0, v);
    return c;
}

CellBytes i16Cell(std::int16_t v) {
    CellBytes c{true, std::vector<std::uint8_t>(2)};
    putU16(c.bytes, 0, static_cast<std::uint16_t>(v));
    return c;
}

CellBytes doubleCell(double v) {
    CellBytes c{true, std::vector<std::uint8_t>(8)};
    le::put64(c.bytes.data(), std::bit_cast<std::uint64_t>(v));
    return c;
}

// Now as an OLE automation date: days since 1899-12-30, local time ignored.
// SOURCE_DATE_EPOCH, the reproducible-builds convention, stands for now where
// it is set: the creation date is the only part of a new file that the rows
// do not decide, so with it two writes of the same rows are the same bytes.
double oleNow() {
    long long secs = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    if (const char* pinned = std::getenv("SOURCE_DATE_EPOCH")) {
        long long given = 0;
        const char* end = pinned + std::strlen(pinned);
        if (const auto [at, ec] = std::from_chars(pinned, end, given);
            ec == std::errc() && at == end && at != pinned)
            secs = given;
    }
    return static_cast<double>(secs) / 86400.0 + 25569.0;
}

// The data page and the LVAL page still being filled when the writer
// commits (none, or one each): they keep room, and so stay in the
// free-space maps; every page before them turned a row away.
struct LastPages {
    std::vector<std::uint32_t> data;
    std::vector<std::uint32_t> longValues;
};

// The pages a table's usage maps name: its data pages and those of them
// with room, and the same for the long-value pages its memo and OLE columns
// share.
struct MapPages {
    std::span<const std::uint32_t> owned = {};
    std::span<const std::uint32_t> free = {};
    std::span<const std::uint32_t> longValuesOwned = {};
    std::span<const std::uint32_t> longValuesFree = {};
};

// Stores a map's row on a page and returns its row pointer.
using PlaceMapRow = std::function<std::uint32_t(const std::vector<std::uint8_t>&)>;

} // namespace

struct DatabaseWriter::Impl {
    Impl(const std::filesystem::path& out, Version v, std::string tableName,
         std::vector<NewColumn> columns, FileCalls& calls)
        : wf(writerFormat(v)), file(out, wf, calls), jet4(v == Version::Jet4),
          user(layoutTable(wf, std::move(tableName), false, columns)) {
        for (const TableLayout::Col& c : user.columns) {
            if (c.type != ColumnType::Text && c.type != ColumnType::Memo)
                throw Error("the writer stores only Text and Memo columns");
        }
        // Reserve the fixed pages so table data starts after them.
        while (file.pageCount() < kFirstDataPage)
            file.allocate();
        cells.resize(user.columns.size());
    }

    const WriterFormat& wf;
    PageFile file;
    bool jet4;
    TableLayout user;
    std::optional<PageBuilder> data;
    std::optional<PageBuilder> lval;
    std::vector<std::uint32_t> dataPages;
    std::vector<std::uint32_t> lvalPages;
    std::uint32_t rows = 0;
    std::vector<CellBytes> cells;
    std::vector<std::uint8_t> rowBuf;
    std::vector<std::vector<std::uint8_t>> stored; // memo bytes kept until placed
    double created = oleNow();

    void addRow(std::span<const std::optional<std::string>> values);
    void encodeText(std::size_t i, const std::string& value);
    void placeMemos();
    std::size_t moveLargestMemoOut();
    void placeLongValue(std::size_t i);
    void flushData();
    void flushLval();

    // commit() in its steps, in the order they run: the order decides which
    // page numbers the bitmap pages of large maps take.
    void commit();
    LastPages closeLastPages();
    void writeUserTable(const LastPages& last);
    void writeSystemTables();
    void writeGlobalMap();
    void writeHeaderPage();

    TableMaps addTableMaps(const TableLayout& t, const MapPages& pages, const PlaceMapRow& place);
    std::vector<std::uint8_t> mapRow(std::span<const std::uint32_t> pages);
    std::vector<std::uint8_t> globalMapRow();
    std::vector<std::uint8_t> catalogPage(const TableLayout& catalog);
};

void DatabaseWriter::Impl::encodeText(std::size_t i, const std::string& value) {
    const TableLayout::Col& c = user.columns[i];
    CellBytes& cell = cells[i];
    cell.present = true;
    cell.bytes.clear();
    std::vector<std::uint8_t>& out = c.type == ColumnType::Memo ? stored[i] : cell.bytes;
    TextLength length;
    try {
        length = storeText(value, !jet4, c.compressedUnicode(), out);
    } catch (const Error& e) {
        throw CellError(i, e.what());
    }
    if (c.type == ColumnType::Text) {
        if (length.places > c.maxChars)
            throw CellError(i, textTooLong(length, c.maxChars, "the field"));
    } else if (stored[i].size() > kMaxLongValueLength) {
        throw CellError(i, "the memo needs " + std::to_string(stored[i].size()) +
                               " bytes, more than the 16 MiB a memo may hold here");
    }
}

void DatabaseWriter::Impl::addRow(std::span<const std::optional<std::string>> values) {
    if (values.size() != user.columns.size())
        throw Error("a row must have one value per column");
    stored.resize(user.columns.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i]) {
            encodeText(i, *values[i]);
            continue;
        }
        cells[i].present = false;
        cells[i].bytes.clear();
    }
    placeMemos();
    encodeRow(wf, user, cells, rowBuf);
    if (!data || !data->fits(rowBuf.size())) {
        flushData();
        data.emplace(wf, file.allocate(), kUserTdef);
    }
    data->add(rowBuf);
    ++rows;
}

// A memo of up to kMaxInlineLongValue bytes stays in its row while the row
// is within the size limit; the rest go to long-value pages.
void DatabaseWriter::Impl::placeMemos() {
    std::vector<std::size_t> outOfRow;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (user.columns[i].type != ColumnType::Memo || !cells[i].present)
            continue;
        const std::vector<std::uint8_t>& s = stored[i];
        std::vector<std::uint8_t>& def = cells[i].bytes;
        format::writeLongValueRef(
            {static_cast<std::uint32_t>(s.size()), format::kLongValueInline, {}}, def);
        if (s.size() <= kMaxInlineLongValue) {
            def.insert(def.end(), s.begin(), s.end());
        } else {
            outOfRow.push_back(i);
        }
    }
    while (rowSize(wf, user, cells) > wf.maxRowSize)
        outOfRow.push_back(moveLargestMemoOut());
    for (std::size_t i : outOfRow)
        placeLongValue(i);
}

// Cuts the largest memo still inline down to its definition, to be stored
// out of the row, and returns its column; throws Error when none is left.
std::size_t DatabaseWriter::Impl::moveLargestMemoOut() {
    std::size_t best = cells.size();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (user.columns[i].type == ColumnType::Memo && cells[i].present &&
            cells[i].bytes.size() > format::kLongValueDefSize &&
            (best == cells.size() || cells[i].bytes.size() > cells[best].bytes.size()))
            best = i;
    }
    if (best == cells.size())
        throw Error("the row needs " + std::to_string(rowSize(wf, user, cells)) +
                    " bytes, more than the " + std::to_string(wf.maxRowSize) + " a row may hold");
    cells[best].bytes.resize(format::kLongValueDefSize);
    return best;
}

void DatabaseWriter::Impl::placeLongValue(std::size_t i) {
    const std::vector<std::uint8_t>& s = stored[i];
    format::LongValueRef ref{static_cast<std::uint32_t>(s.size()), format::kLongValueSingle, {}};
    if (s.size() <= wf.maxLongValueRow) {
        // One LVAL row holding exactly the value.
        if (!lval || !lval->fits(s.size())) {
            flushLval();
            lval.emplace(wf, file.allocate(), 0, true);
        }
        ref.at = RowPointer{lval->number(), lval->add(s)};
        format::writeLongValueRef(ref, cells[i].bytes);
        return;
    }
    // A chain of full rows, each filling a page of its own, linked forward:
    // every link starts with the pointer to the next, the last with 0.
    const std::size_t chunk = format::chainChunkSize(wf.maxLongValueRow);
    const std::size_t links = (s.size() + chunk - 1) / chunk;
    flushLval();
    std::vector<std::uint32_t> pages(links);
    for (std::uint32_t& p : pages)
        p = file.allocate();
    std::vector<std::uint8_t> link;
    for (std::size_t k = 0; k < links; ++k) {
        const std::size_t from = k * chunk;
        const std::size_t n = std::min(chunk, s.size() - from);
        const std::uint32_t next = k + 1 < links ? RowPointer{pages[k + 1], 0}.raw() : 0;
        format::writeChainLink(next, std::span<const std::uint8_t>(s).subspan(from, n), link);
        lval.emplace(wf, pages[k], 0, true);
        lval->add(link);
        if (k + 1 < links)
            flushLval();
    }
    ref.kind = format::kLongValueChain;
    ref.at = RowPointer{pages[0], 0};
    format::writeLongValueRef(ref, cells[i].bytes);
}

void DatabaseWriter::Impl::flushData() {
    if (!data)
        return;
    file.write(data->number(), data->bytes());
    dataPages.push_back(data->number());
    data.reset();
}

void DatabaseWriter::Impl::flushLval() {
    if (!lval)
        return;
    file.write(lval->number(), lval->bytes());
    lvalPages.push_back(lval->number());
    lval.reset();
}

// An inline map where the pages fit one; otherwise a reference map whose
// bitmap pages are appended now.
std::vector<std::uint8_t> DatabaseWriter::Impl::mapRow(std::span<const std::uint32_t> pages) {
    auto member = [&pages](std::uint32_t p) {
        return std::binary_search(pages.begin(), pages.end(), p);
    };
    if (pages.empty())
        return inlineUsageMapRow(wf, 0, [](std::uint32_t) { return false; });
    const std::uint32_t start = pages.front() & ~7u;
    if (pages.back() - start < wf.inlineMapCapacity())
        return inlineUsageMapRow(wf, start, member);
    const std::uint32_t per = wf.pagesPerBitmapPage();
    std::vector<std::uint32_t> entries(pages.back() / per + 1, 0);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const auto first = static_cast<std::uint32_t>(e * per);
        const auto it = std::lower_bound(pages.begin(), pages.end(), first);
        if (it == pages.end() || *it >= first + per)
            continue;
        entries[e] = file.allocate();
        file.write(entries[e], usageBitmapPage(wf, first, member));
    }
    return referenceUsageMapRow(wf, entries);
}

// The global map: a set bit is a free page. Every page of the file is in use
// and everything past its end is free.
std::vector<std::uint8_t> DatabaseWriter::Impl::globalMapRow() {
    if (file.pageCount() <= wf.inlineMapCapacity()) {
        const std::uint32_t end = file.pageCount();
        return inlineUsageMapRow(wf, 0, [end](std::uint32_t p) { return p >= end; });
    }
    const std::uint32_t per = wf.pagesPerBitmapPage();
    std::uint32_t bitmapPages = (file.pageCount() + per - 1) / per;
    while ((file.pageCount() + bitmapPages + per - 1) / per > bitmapPages)
        ++bitmapPages;
    std::vector<std::uint32_t> entries(bitmapPages);
    for (std::uint32_t& e : entries)
        e = file.allocate();
    const std::uint32_t end = file.pageCount();
    for (std::size_t e = 0; e < entries.size(); ++e)
        file.write(entries[e], usageBitmapPage(wf, static_cast<std::uint32_t>(e * per),
                                               [end](std::uint32_t p) { return p >= end; }));
    return referenceUsageMapRow(wf, entries);
}

std::vector<std::uint8_t> DatabaseWriter::Impl::catalogPage(const TableLayout& catalog) {
    struct Object {
        std::uint32_t id;
        std::uint32_t parent;
        const char* name;
        std::int16_t type;
        std::uint32_t flags;
    };
    const std::string userName = user.name;
    const std::array<Object, kCatalogObjects> objects = {{
        {kTablesId, kRootId, "Tables", kTypeContainer, kSystemFlags},
        {kDatabasesId, kRootId, "Databases", kTypeContainer, kSystemFlags},
        {kRelationshipsId, kRootId, "Relationships", kTypeContainer, kSystemFlags},
        {kMSysDbId, kDatabasesId, "MSysDb", kTypeDatabase, kSystemFlags},
        {kCatalogTdef, kTablesId, "MSysObjects", kTypeTable, kSystemFlags},
        {kAcesTdef, kTablesId, "MSysACEs", kTypeTable, kSystemFlags},
        {kQueriesTdef, kTablesId, "MSysQueries", kTypeTable, kSystemFlags},
        {kRelationshipsTdef, kTablesId, "MSysRelationships", kTypeTable, kSystemFlags},
        {kUserTdef, kTablesId, userName.c_str(), kTypeTable, 0},
    }};
    PageBuilder page(wf, kCatalogDataPage, kCatalogTdef);
    std::vector<CellBytes> row(catalog.columns.size());
    std::vector<std::uint8_t> bytes;
    for (const Object& o : objects) {
        for (CellBytes& c : row)
            c = CellBytes{};
        row[0] = u32Cell(o.id);
        row[1] = u32Cell(o.parent);
        row[2].present = true;
        const std::u32string name = decodeUtf8(o.name);
        if (jet4)
            appendJet4Text(row[2].bytes, name, false);
        else
            appendCp1252Text(row[2].bytes, name);
        row[3] = i16Cell(o.type);
        row[4] = doubleCell(created);
        row[5] = doubleCell(created);
        row[6] = CellBytes{true, {kAdminOwner.begin(), kAdminOwner.end()}};
        row[7] = u32Cell(o.flags);
        encodeRow(wf, catalog, row, bytes);
        page.add(bytes);
    }
    return page.bytes();
}

void DatabaseWriter::Impl::commit() {
    const LastPages last = closeLastPages();
    writeUserTable(last);
    writeSystemTables();
    // The global map comes last: it must see every page, its own included.
    writeGlobalMap();
    writeHeaderPage();
    file.commit();
}

LastPages DatabaseWriter::Impl::closeLastPages() {
    LastPages last;
    if (data)
        last.data.push_back(data->number());
    if (lval)
        last.longValues.push_back(lval->number());
    flushData();
    flushLval();
    return last;
}

// A table's maps, each row stored by `place`: which pages it owns and which
// have room, then the same pair for each long-value column in column order.
TableMaps DatabaseWriter::Impl::addTableMaps(const TableLayout& t, const MapPages& pages,
                                             const PlaceMapRow& place) {
    TableMaps maps;
    maps.owned = place(mapRow(pages.owned));
    maps.free = place(mapRow(pages.free));
    for (const TableLayout::Col& c : t.columns) {
        if (!c.longValue())
            continue;
        const std::uint32_t owned = place(mapRow(pages.longValuesOwned));
        const std::uint32_t free = place(mapRow(pages.longValuesFree));
        maps.longValue.emplace_back(owned, free);
    }
    return maps;
}

// The user table's maps, on a page of their own, and its definition.
void DatabaseWriter::Impl::writeUserTable(const LastPages& last) {
    PageBuilder maps(wf, kUserMapsPage, 0);
    const TableMaps pointers =
        addTableMaps(user, {dataPages, last.data, lvalPages, last.longValues},
                     [&maps](const std::vector<std::uint8_t>& row) {
                         return rowPointer(kUserMapsPage, maps.add(row));
                     });
    file.write(kUserMapsPage, maps.bytes());
    file.write(kUserTdef, tableDefinitionPage(wf, user, rows, pointers));
}

// The four system tables: their maps share a page, which Jet3's small pages
// may overflow into a second one appended at the end; the catalog's rows
// fill a page of their own; then each table's definition.
void DatabaseWriter::Impl::writeSystemTables() {
    const TableLayout catalog = layoutTable(wf, "MSysObjects", true, catalogColumns());
    const TableLayout aces = layoutTable(wf, "MSysACEs", true, acesColumns());
    const TableLayout queries = layoutTable(wf, "MSysQueries", true, queriesColumns());
    const TableLayout relationships =
        layoutTable(wf, "MSysRelationships", true, relationshipsColumns());

    std::optional<PageBuilder> maps;
    maps.emplace(wf, kSystemMapsPage, 0);
    const PlaceMapRow place = [&](const std::vector<std::uint8_t>& row) {
        if (!maps->fits(row.size())) {
            file.write(maps->number(), maps->bytes());
            maps.emplace(wf, file.allocate(), 0);
        }
        return rowPointer(maps->number(), maps->add(row));
    };
    // Every system table but the catalog is empty; the catalog's one page
    // is listed as owned and as having room.
    const std::uint32_t catalogPages[] = {kCatalogDataPage};
    const TableMaps catalogMaps = addTableMaps(catalog, {catalogPages, catalogPages}, place);
    const TableMaps acesMaps = addTableMaps(aces, {}, place);
    const TableMaps queriesMaps = addTableMaps(queries, {}, place);
    const TableMaps relationshipsMaps = addTableMaps(relationships, {}, place);
    file.write(maps->number(), maps->bytes());

    file.write(kCatalogDataPage, catalogPage(catalog));
    file.write(kCatalogTdef, tableDefinitionPage(wf, catalog, kCatalogObjects, catalogMaps));
    file.write(kAcesTdef, tableDefinitionPage(wf, aces, 0, acesMaps));
    file.write(kQueriesTdef, tableDefinitionPage(wf, queries, 0, queriesMaps));
    file.write(kRelationshipsTdef, tableDefinitionPage(wf, relationships, 0, relationshipsMaps));
}

// Page 1: the global map's row, then a row of zeros.
void DatabaseWriter::Impl::writeGlobalMap() {
    PageBuilder global(wf, kGlobalMapPage, kGlobalMapPage);
    const std::vector<std::uint8_t> row = globalMapRow();
    global.add(row);
    global.add(std::vector<std::uint8_t>(row.size(), 0));
    file.write(kGlobalMapPage, global.bytes());
}

void DatabaseWriter::Impl::writeHeaderPage() {
    file.write(kHeaderPage, format::writeDatabaseHeader(
                                {.version = jet4 ? format::kVersionJet4 : format::kVersionJet3,
                                 .codePage = kCodePageWestern,
                                 .sortOrder = kSortOrderGeneral,
                                 .creationDate = created}));
}

DatabaseWriter::DatabaseWriter(const std::filesystem::path& out, Version version,
                               std::string tableName, std::vector<NewColumn> columns,
                               FileCalls& calls)
    : impl_(version == Version::Ace ? throw Error("the writer creates Jet3 and Jet4 files only")
                                    : std::make_unique<Impl>(out, version, std::move(tableName),
                                                             std::move(columns), calls)) {}

DatabaseWriter::~DatabaseWriter() = default;

void DatabaseWriter::addRow(std::span<const std::optional<std::string>> values) {
    impl_->addRow(values);
}

void DatabaseWriter::commit() {
    impl_->commit();
}

std::uint64_t DatabaseWriter::rowCount() const {
    return impl_->rows;
}

std::uint32_t DatabaseWriter::pageCount() const {
    return impl_->file.pageCount();
}

} // namespace jet

#include "handmade.h"

#include "support/temp_dir.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <functional>
#include <games/build_games.h>
#include <jet/base/endian.h>
#include <jet/check/check.h>
#include <jet/format/index_page.h>
#include <jet/format/slot_table.h>
#include <jet/write/create_database.h>
#include <jet/write/writer_pages.h>
#include <jet/write/writer_table.h>
#include <jet/write/writer_text.h>
#include <map>
#include <stdexcept>

namespace jettest {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kUserTdefPage = 8;   // where the writer puts the user table's definition
constexpr std::uint32_t kFirstDataPage = 10; // and its first data page

Bytes readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::filesystem::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void replacePage(Bytes& file, std::uint32_t page, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), file.begin() + std::ptrdiff_t(page) * 2048);
}

jet::CellBytes cell(std::uint64_t value, std::size_t size) {
    jet::CellBytes c{true, Bytes(size)};
    for (std::size_t i = 0; i < size; ++i)
        c.bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return c;
}

// Order lines: numbers only, as Access 97 keeps them with no variable part.
void makeAllFixed(const std::filesystem::path& out) {
    const jet::WriterFormat& wf = jet::kJet3Writer;
    {
        // A table of one row and one column, whose pages the new table takes over.
        jet::DatabaseWriter writer(out, jet::Version::Jet3, kAllFixedTable,
                                   {{"Placeholder", jet::ColumnType::Text, 10}});
        const std::optional<std::string> value = "x";
        writer.addRow(std::span(&value, 1));
        writer.commit();
    }
    Bytes file = readAll(out);
    const jet::Format& f = jet::kJet3Format;
    const std::uint8_t* tdef = file.data() + kUserTdefPage * f.pageSize;
    jet::TableMaps maps;
    maps.owned = jet::le::u32(tdef + f.tdefOwnedPagesOffset);
    maps.free = jet::le::u32(tdef + f.tdefFreePagesOffset);

    const std::vector<jet::NewColumn> columns = {
        {"OrderId", jet::ColumnType::Long, 0},     {"Line", jet::ColumnType::Byte, 0},
        {"Quantity", jet::ColumnType::Integer, 0}, {"Shipped", jet::ColumnType::Boolean, 0},
        {"Price", jet::ColumnType::Double, 0},     {"Ordered", jet::ColumnType::DateTime, 0}};
    const jet::TableLayout t = jet::layoutTable(wf, kAllFixedTable, false, columns);
    auto dbl = [](double v) { return cell(std::bit_cast<std::uint64_t>(v), 8); };
    const jet::CellBytes yes{true, {}};
    const jet::CellBytes null{};
    const std::vector<std::vector<jet::CellBytes>> rows = {
        {cell(1, 4), cell(1, 1), cell(3, 2), yes, dbl(2.5), dbl(36526.5)},
        {cell(1, 4), cell(2, 1), cell(std::uint16_t(-7), 2), null, dbl(-0.125), null},
        {cell(0x7FFFFFFF, 4), null, null, yes, null, dbl(29221.25)},
        {cell(std::uint32_t(-2), 4), cell(255, 1), cell(32767, 2), null, dbl(1e10), dbl(0)},
    };
    jet::PageBuilder page(wf, kFirstDataPage, kUserTdefPage);
    Bytes row;
    for (const auto& r : rows) {
        jet::encodeRow(wf, t, r, row);
        page.add(row);
    }
    replacePage(file, kFirstDataPage, page.bytes());
    replacePage(file, kUserTdefPage,
                jet::tableDefinitionPage(wf, t, static_cast<std::uint32_t>(rows.size()), maps));
    writeAll(out, file);
}

// Replaces the one occurrence of `marker` in `file` with `bytes` (same length).
void patch(Bytes& file, const std::string& marker, const Bytes& bytes) {
    const auto at = std::search(file.begin(), file.end(), marker.begin(), marker.end());
    if (at == file.end() ||
        std::search(at + 1, file.end(), marker.begin(), marker.end()) != file.end())
        throw std::logic_error("marker " + marker + " is not in the file exactly once");
    std::copy(bytes.begin(), bytes.end(), at);
}

// Text holding the five bytes Windows-1252 leaves undefined.
void makeCp1252Gaps(const std::filesystem::path& out) {
    games::buildGames(
        "Name Of Game,Comments\n\"Plain\",\"plain\"\n\"Gap@@@@@Game\",\"memo:%%%%%\"\n", "gaps.csv",
        out, jet::Version::Jet3);
    Bytes file = readAll(out);
    const Bytes gaps(std::begin(kCp1252Gaps), std::end(kCp1252Gaps));
    patch(file, "@@@@@", gaps);
    patch(file, "%%%%%", gaps);
    writeAll(out, file);
}

// A small file of our own writer's, edited page by page: pages appended at its
// end are marked in use in the global map (page 1, row 0) by finish().
class PageEditor {
  public:
    PageEditor(const std::filesystem::path& out, jet::Version version)
        : out_(out), wf_(jet::writerFormat(version)) {
        jet::DatabaseWriter writer(out, version, kLeftOverTable,
                                   {{"Name", jet::ColumnType::Text, 40}});
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
            const std::optional<std::string> value = name;
            writer.addRow(std::span(&value, 1));
        }
        writer.commit();
        file_ = readAll(out);
    }

    const jet::Format& format() const { return *wf_.read; }
    std::size_t pageSize() const { return format().pageSize; }
    std::uint32_t pageCount() const {
        return static_cast<std::uint32_t>(file_.size() / pageSize());
    }
    Bytes page(std::uint32_t p) const {
        const auto at = file_.begin() + std::ptrdiff_t(p * pageSize());
        return Bytes(at, at + std::ptrdiff_t(pageSize()));
    }
    std::uint32_t append(const Bytes& page) {
        file_.insert(file_.end(), page.begin(), page.end());
        return pageCount() - 1;
    }
    void replace(std::uint32_t p, const Bytes& page) {
        std::copy(page.begin(), page.end(), file_.begin() + std::ptrdiff_t(p * pageSize()));
    }

    // Writes the file with page 1 rebuilt: the global map for the pages
    // there are now, then `secondRow`, or a clear map as the writer makes.
    void finish(std::optional<Bytes> secondRow = std::nullopt) {
        const std::uint32_t end = pageCount();
        const Bytes global =
            jet::inlineUsageMapRow(wf_, 0, [end](std::uint32_t p) { return p >= end; });
        jet::PageBuilder page1(wf_, jet::kGlobalMapRow.page, jet::kGlobalMapRow.page);
        page1.add(global);
        page1.add(secondRow.value_or(Bytes(global.size(), 0)));
        replace(jet::kGlobalMapRow.page, page1.bytes());
        writeAll(out_, file_);
    }

  private:
    std::filesystem::path out_;
    const jet::WriterFormat& wf_;
    Bytes file_;
};

// An index leaf of `owner` with one entry: a text key and the row it names.
Bytes indexLeaf(const jet::Format& f, std::uint32_t owner) {
    const jet::format::IndexPageLayout& l = jet::format::indexPageLayout(f);
    // "Alpha" in the General sort codes, ended, then page 10 row 0 (big-endian).
    const Bytes entry = {0x7F, 0x60, 0x6B, 0x6F, 0x67, 0x60, 0x00, 0x00, 0x00, 0x0A, 0x00};
    Bytes page(f.pageSize, 0);
    page[0] = jet::format::kPageIndexLeaf;
    page[1] = 0x01;
    jet::le::put16(page.data() + jet::format::kPageFreeSpaceOffset,
                   static_cast<std::uint16_t>(f.pageSize - l.firstEntry - entry.size()));
    jet::le::put32(page.data() + jet::format::kPageOwnerOffset, owner);
    std::copy(entry.begin(), entry.end(), page.begin() + std::ptrdiff_t(l.firstEntry));
    // The one set bit marks where the entries end.
    page[l.entryMask + entry.size() / 8] = static_cast<std::uint8_t>(1u << (entry.size() % 8));
    return page;
}

// Page 1 row 1 as a reference map naming one (clear) bitmap page, as Access
// leaves it in some files.
void makePageOneReferenceMap(const std::filesystem::path& out, jet::Version version) {
    PageEditor file(out, version);
    const jet::WriterFormat& wf = jet::writerFormat(version);
    const std::uint32_t bitmap =
        file.append(jet::usageBitmapPage(wf, 0, [](std::uint32_t) { return false; }));
    const std::uint32_t entries[] = {bitmap};
    file.finish(jet::referenceUsageMapRow(wf, entries));
}

// What Access keeps of a dropped table until a compact: its definition turned
// into a type 8 page, its page of usage maps with every row deleted, a data
// page and an index leaf that name the definition.
void makeDroppedTable(const std::filesystem::path& out, jet::Version version) {
    PageEditor file(out, version);
    const jet::WriterFormat& wf = jet::writerFormat(version);
    Bytes definition = file.page(kUserTdefPage);
    definition[0] = jet::format::kPageDroppedTableDef;
    const std::uint32_t dropped = file.append(definition);
    jet::PageBuilder maps(wf, file.pageCount(), 0);
    maps.add({});
    maps.add({});
    Bytes mapsPage = maps.bytes();
    for (std::uint16_t r = 0; r < 2; ++r)
        jet::format::writeSlot(mapsPage, file.format(), r, file.pageSize(),
                               jet::format::kRowFlagsMask);
    file.append(mapsPage);
    Bytes rows = file.page(kFirstDataPage);
    jet::le::put32(rows.data() + jet::format::kPageOwnerOffset, dropped);
    file.append(rows);
    file.append(indexLeaf(file.format(), dropped));
    file.finish();
}

// An index leaf of the live table, which has no index: what dropping an
// index leaves.
void makeDroppedIndex(const std::filesystem::path& out, jet::Version version) {
    PageEditor file(out, version);
    file.append(indexLeaf(file.format(), kUserTdefPage));
    file.finish();
}

// The table's data page as it was before Access rebuilt the table: the same
// rows, on a page the table's map no longer lists.
void makeRebuiltTable(const std::filesystem::path& out, jet::Version version) {
    PageEditor file(out, version);
    file.append(file.page(kFirstDataPage));
    file.finish();
}

// The catalog's columns, in the order our writer lays them out.
const std::vector<jet::NewColumn>& catalogColumns() {
    using T = jet::ColumnType;
    static const std::vector<jet::NewColumn> cols = {{"Id", T::Long, 0},
                                                     {"ParentId", T::Long, 0},
                                                     {"Name", T::Text, 255},
                                                     {"Type", T::Integer, 0},
                                                     {"DateCreate", T::DateTime, 0},
                                                     {"DateUpdate", T::DateTime, 0},
                                                     {"Owner", T::Binary, 255},
                                                     {"Flags", T::Long, 0},
                                                     {"Database", T::Memo, 0},
                                                     {"Connect", T::Memo, 0},
                                                     {"ForeignName", T::Text, 255},
                                                     {"RmtInfoShort", T::Binary, 255},
                                                     {"RmtInfoLong", T::Ole, 0},
                                                     {"Lv", T::Ole, 0},
                                                     {"LvProp", T::Ole, 0},
                                                     {"LvModule", T::Ole, 0},
                                                     {"LvExtra", T::Ole, 0}};
    return cols;
}

// Text as the catalog stores it in `version`.
Bytes storedText(jet::Version version, const std::string& text) {
    Bytes out;
    if (version == jet::Version::Jet3)
        jet::appendCp1252Text(out, jet::decodeUtf8(text));
    else
        jet::appendJet4Text(out, jet::decodeUtf8(text), false);
    return out;
}

// A memo held whole in its row: the 12-byte definition, then the text.
jet::CellBytes inlineMemo(jet::Version version, const std::string& text) {
    const Bytes stored = storedText(version, text);
    jet::CellBytes c{true, Bytes(jet::format::kLongValueDefSize, 0)};
    for (std::size_t i = 0; i < 3; ++i)
        c.bytes[jet::format::kLongValueLengthOffset + i] =
            static_cast<std::uint8_t>(stored.size() >> (8 * i));
    c.bytes[jet::format::kLongValueTypeOffset] = jet::format::kLongValueInline;
    c.bytes.insert(c.bytes.end(), stored.begin(), stored.end());
    return c;
}

// A catalog row of a linked table.
struct LinkRow {
    std::uint32_t id;
    const char* name;
    std::int16_t type;
    std::uint32_t flags;
    const char* database; // null: none
    const char* connect;  // null: none
    const char* foreignName;
};

// Tables linked from elsewhere, as Access lists them: "Remote" through ODBC
// and "Borrowed" from another Access file, each with a definition of its own
// whose usage maps (empty) are rows of a page that names no table; and
// "Elsewhere", another file's table listed by a synthetic id, which names no
// page. The catalog's rows are the writer's and these three.
void makeLinkedTables(const std::filesystem::path& out, jet::Version version) {
    PageEditor file(out, version);
    const jet::WriterFormat& wf = jet::writerFormat(version);
    const jet::Format& f = file.format();
    const std::uint32_t mapsPage = file.pageCount();
    const std::uint32_t remote = mapsPage + 1;
    const std::uint32_t borrowed = mapsPage + 2;

    const std::vector<jet::NewColumn> columns = {{"Title", jet::ColumnType::Text, 40},
                                                 {"Notes", jet::ColumnType::Memo, 0}};
    jet::PageBuilder maps(wf, mapsPage, 0);
    const Bytes empty = jet::inlineUsageMapRow(wf, 0, [](std::uint32_t) { return false; });
    std::vector<Bytes> definitions;
    for (const char* name : {"Remote", "Borrowed"}) {
        const jet::TableLayout t = jet::layoutTable(wf, name, false, columns);
        jet::TableMaps m;
        m.owned = jet::rowPointer(mapsPage, maps.add(empty));
        m.free = jet::rowPointer(mapsPage, maps.add(empty));
        const std::uint32_t lvOwned = jet::rowPointer(mapsPage, maps.add(empty));
        m.longValue.emplace_back(lvOwned, jet::rowPointer(mapsPage, maps.add(empty)));
        definitions.push_back(jet::tableDefinitionPage(wf, t, 0, m));
    }
    file.append(maps.bytes());
    for (const Bytes& d : definitions)
        file.append(d);

    constexpr std::uint32_t kCatalogDataPage = 7; // where the writer puts the catalog's rows
    constexpr std::uint32_t kTablesId = 0x0F000001;
    const Bytes old = file.page(kCatalogDataPage);
    const jet::format::SlotTable slots(old, f);
    jet::PageBuilder catalog(wf, kCatalogDataPage, jet::format::kCatalogPage);
    for (std::uint16_t r = 0; r < slots.rowCount(); ++r)
        catalog.add(std::span(old).subspan(slots.rowStart(r), slots.rowEnd(r) - slots.rowStart(r)));
    const LinkRow links[] = {
        {remote, "Remote", jet::format::kObjectTypeLinkedOdbc, 0x20100000, nullptr, "DSN=MySQL;",
         "remote_games"},
        {borrowed, "Borrowed", jet::format::kObjectTypeLinked, 0, "C:\\Games\\other.mdb", nullptr,
         "Titles"},
        {0x80000001, "Elsewhere", jet::format::kObjectTypeLinked, 0, "C:\\Games\\other.mdb",
         nullptr, "Titles"},
    };
    const jet::TableLayout layout = jet::layoutTable(wf, "MSysObjects", true, catalogColumns());
    const auto text = [&](const char* t) { return jet::CellBytes{true, storedText(version, t)}; };
    const auto date = cell(std::bit_cast<std::uint64_t>(45000.5), 8);
    Bytes row;
    for (const LinkRow& l : links) {
        std::vector<jet::CellBytes> cells(layout.columns.size());
        cells[0] = cell(l.id, 4);
        cells[1] = cell(kTablesId, 4);
        cells[2] = text(l.name);
        cells[3] = cell(static_cast<std::uint16_t>(l.type), 2);
        cells[4] = date;
        cells[5] = date;
        cells[6] = jet::CellBytes{true, {0xA6, 0x33}};
        cells[7] = cell(l.flags, 4);
        if (l.database)
            cells[8] = inlineMemo(version, l.database);
        if (l.connect)
            cells[9] = inlineMemo(version, l.connect);
        cells[10] = text(l.foreignName);
        jet::encodeRow(wf, layout, cells, row);
        catalog.add(row);
    }
    file.replace(kCatalogDataPage, catalog.bytes());
    Bytes catalogDefinition = file.page(jet::format::kCatalogPage);
    std::uint8_t* count = catalogDefinition.data() + f.tdefRowCountOffset;
    jet::le::put32(count, jet::le::u32(count) + static_cast<std::uint32_t>(std::size(links)));
    file.replace(jet::format::kCatalogPage, catalogDefinition);
    file.finish();
}

// The table's three rows as they were before columns were added to it: its
// definition gains a Long, a text and a memo column after Name, and the
// rows, written with Name alone, hold nothing of them.
void makeOlderRows(const std::filesystem::path& out, jet::Version version) {
    PageEditor file(out, version);
    const jet::WriterFormat& wf = jet::writerFormat(version);
    const jet::Format& f = file.format();
    const Bytes old = file.page(kUserTdefPage);
    jet::TableMaps maps;
    maps.owned = jet::le::u32(old.data() + f.tdefOwnedPagesOffset);
    maps.free = jet::le::u32(old.data() + f.tdefFreePagesOffset);
    const std::uint32_t mapsPage = file.pageCount();
    jet::PageBuilder lvMaps(wf, mapsPage, 0);
    const Bytes empty = jet::inlineUsageMapRow(wf, 0, [](std::uint32_t) { return false; });
    const std::uint32_t lvOwned = jet::rowPointer(mapsPage, lvMaps.add(empty));
    maps.longValue.emplace_back(lvOwned, jet::rowPointer(mapsPage, lvMaps.add(empty)));
    file.append(lvMaps.bytes());
    const std::vector<jet::NewColumn> columns = {{"Name", jet::ColumnType::Text, 40},
                                                 {"Score", jet::ColumnType::Long, 0},
                                                 {kAddedColumn, jet::ColumnType::Text, 40},
                                                 {"Notes", jet::ColumnType::Memo, 0}};
    const jet::TableLayout t = jet::layoutTable(wf, kLeftOverTable, false, columns);
    file.replace(kUserTdefPage, jet::tableDefinitionPage(wf, t, 3, maps));
    file.finish();
}

using Maker = std::function<void(const std::filesystem::path&)>;

const std::map<std::string, Maker>& makers() {
    static const std::map<std::string, Maker> m = [] {
        std::map<std::string, Maker> all = {{"jet3_all_fixed.mdb", makeAllFixed},
                                            {"jet3_cp1252_gaps.mdb", makeCp1252Gaps}};
        using MakeLeftOver = void (*)(const std::filesystem::path&, jet::Version);
        const std::pair<const char*, MakeLeftOver> leftOvers[] = {
            {"page1_reference_map", makePageOneReferenceMap},
            {"dropped_table", makeDroppedTable},
            {"dropped_index", makeDroppedIndex},
            {"rebuilt_table", makeRebuiltTable},
            {"linked_tables", makeLinkedTables},
            {"older_rows", makeOlderRows}};
        const std::pair<const char*, jet::Version> versions[] = {{"jet3_", jet::Version::Jet3},
                                                                 {"jet4_", jet::Version::Jet4}};
        // Plain copies: clang does not capture structured bindings.
        for (const auto& leftOver : leftOvers) {
            for (const auto& [prefix, v] : versions) {
                const MakeLeftOver make = leftOver.second;
                const jet::Version version = v;
                all[std::string(prefix) + leftOver.first + ".mdb"] =
                    [make, version](const std::filesystem::path& p) { make(p, version); };
            }
        }
        return all;
    }();
    return m;
}

} // namespace

std::vector<std::string> handmadeFiles() {
    std::vector<std::string> out;
    for (const auto& [name, make] : makers())
        out.push_back("handmade/" + name);
    return out;
}

std::filesystem::path handmadeFile(const std::string& parameter) {
    static const testsupport::TempDir dir;
    const std::string name = parameter.substr(parameter.find('/') + 1);
    const std::filesystem::path path = dir / name;
    if (!std::filesystem::exists(path))
        makers().at(name)(path);
    return path;
}

jet::CheckReport checkBytes(const std::vector<std::uint8_t>& file) {
    const testsupport::TempDir dir;
    const std::filesystem::path path = dir / "edited.mdb";
    writeAll(path, file);
    return jet::checkDatabase(path);
}

std::string gapsText() {
    return "Gap\u0081\u008D\u008F\u0090\u009DGame";
}

} // namespace jettest

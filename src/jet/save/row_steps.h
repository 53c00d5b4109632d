#pragma once

// The steps every save of rows is made of, shared by the change of values
// (updater.cpp), the insert (row_insert.cpp) and the delete
// (row_delete.cpp): the lock and the checks of page 0, the table's
// definition, a row taken apart and put back together, where rows of one
// kind live and how a page with room is found, the long values a cell names,
// and the commit. Each step reads pages through `Pages` and checks each page
// it touches to be what it is said to be, so a save refused by any of them
// has written nothing.

#include "jet/file/journal.h"
#include "jet/format/column.h"
#include "jet/format/long_value.h"
#include "jet/format/row.h"
#include "jet/format/text.h"
#include "jet/save/row_page.h"
#include "jet/save/update_pages.h"
#include "jet/save/updater.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jet::update {

// What a table's definition says about its columns and about where its
// pages are kept.
struct TableSpace {
    std::uint32_t tdefPage = 0;
    std::uint32_t ownedMap = 0;
    std::uint32_t freeMap = 0;
    std::uint8_t tableType = 0;
    std::uint16_t maxColumns = 0;
    std::uint16_t varColumnCount = 0;
    bool hasIndex = false; // a real or a logical index
    std::vector<Column> columns;
    std::set<std::uint16_t> indexed; // column numbers that some index keys on
    std::map<std::uint16_t, std::pair<std::uint32_t, std::uint32_t>> longValueMaps; // owned, free

    // Letter case is not significant in a column's name.
    const Column* find(std::string_view name) const;
};

TableSpace readTableSpace(Pages& pages, std::uint32_t tdefPage, const CodePage& codePage);

// A table row taken apart: the fixed area, one segment per variable column,
// and the null mask. Put back together it gives the same row, so a change
// touches only the one segment and the one mask bit.
struct RowEdit {
    bool jet3 = false;
    bool varTable = true; // false for a table without variable columns
    std::size_t columnCount = 0;
    Page fixed;
    std::vector<Page> segments;
    Page mask;

    static RowEdit parse(std::span<const std::uint8_t> row, bool jet3, const RowPage& where);

    bool present(std::uint16_t number) const {
        return number / 8u < mask.size() && (mask[number / 8u] >> (number % 8) & 1);
    }
    void setPresent(std::uint16_t number, bool on);
    Page build() const;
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

// Page n, once it is known to be one of `home`'s.
RowPage homePage(Pages& pages, const RowHome& home, std::uint32_t n);

// Gives a page whose rows are all gone back to the file.
void releaseIfEmpty(Pages& pages, std::uint32_t n, const RowHome& home);

// The pages of `home` that may have room, as its free-space map lists them.
std::set<std::uint32_t> pagesWithSpace(Pages& pages, const RowHome& home);

// A page among `candidates` with room for `length` bytes, else a freed or
// new one listed in `home`'s maps and marked in use.
std::uint32_t pageWithRoom(Pages& pages, const RowHome& home,
                           const std::set<std::uint32_t>& candidates, std::size_t length,
                           std::optional<std::uint32_t> avoid);

// The rows of a long value (none for inline data), each on a page of `home`.
std::vector<std::uint32_t> longValueRows(Pages& pages, std::span<const std::uint8_t> def,
                                         const RowHome& home);

// Drops the rows of a long value; a page left with none goes back to the
// file when the column keeps a map of its pages.
void dropLongValue(Pages& pages, const std::vector<std::uint32_t>& rows, const RowHome& home);

// Where `column` keeps its long values; maps of 0 when the table lists none.
RowHome longValueHome(const TableSpace& table, const Column& column);

// One save under way: the file's lock taken (and an interrupted save rolled
// back), page 0 found changeable, and the pages read and changed through the
// journal until commit() hands them over all at once.
class Save {
  public:
    Save(const std::filesystem::path& path, FileCalls& calls, std::string_view password);

    bool jet3() const { return version_ == Version::Jet3; }
    const CodePage& codePage() const { return *codePage_; }
    const std::string& fileName() const { return fileName_; }
    Pages& pages() { return pages_; }
    [[noreturn]] void fail(const std::string& what) const { pages_.fail(what); }

    UpdateReport commit();

  private:
    std::filesystem::path path_;
    std::string fileName_;
    Journal journal_; // takes the lock and rolls back an interrupted update first
    std::optional<FileStamp> before_;
    Version version_{};
    std::unique_ptr<CodePage> codePage_;
    Pages pages_;
};

// What page 0 says about changing the file: refused for an ACE, an encrypted
// or an unknown format, and for a file with a database password unless it
// is given. Otherwise its version and the code page of Jet3 text.
std::unique_ptr<CodePage> changeableHeader(std::span<const std::uint8_t> page0,
                                           const std::string& fileName, std::string_view password,
                                           Version& version);

// One row being changed, as the steps below learn it: the file's pages,
// the row's header and where its data lies, its table and the column.
struct FieldChange {
    Pages& pages;
    std::string fileName;
    bool jet3 = false;
    RowRef header;
    TableSpace table;
    const Column* column = nullptr; // the one the current step changes
    RowPointer data{};              // the header itself, or where its overflow pointer leads

    RowHome tableHome() const;
    bool memo() const { return column->type == ColumnType::Memo; }
    bool moved() const { return data.page != header.page || data.row != header.row; }
    [[noreturn]] void fail(const std::string& what) const { throw Error(fileName + ": " + what); }
};

// The header slot of the row to change, refused unless it heads a row of a
// table of the user's.
RowPage rowHeader(Pages& pages, RowRef ref);

// The same; when the caller expects values there, a row that is gone is a
// conflict.
RowPage expectedRowHeader(Pages& pages, RowRef ref, bool expecting);

// A text or memo column of the table that no index keys on.
const Column& changeableColumn(const FieldChange& c, std::string_view name);

// The stored bytes of a value for `c.column`, checked against the column;
// none for NULL.
Page encodeValue(const FieldChange& c, const std::optional<std::string>& value,
                 const CodePage& codePage);

// Where the row's data lies now: in its header, or where its overflow
// pointer leads; refused when another header the save sees points there too.
RowPointer locateData(const FieldChange& c, const RowPage& header);

// The row's data taken apart.
RowEdit readRowData(const FieldChange& c);

// An empty row of the table: every column NULL, the fixed area as wide as
// the fixed columns need, a segment for every variable slot.
RowEdit emptyRow(const FieldChange& c);

// `row` with a place for every column of the table: a row written before
// columns were added to the table holds none for them, and readers read
// them NULL. Those columns come NULL in the null mask, zero in the fixed
// area and empty in the variable part; what the row held stays as it was.
RowEdit widenedRow(const FieldChange& c, RowEdit row);

// Refused when another cell the save can see names a row of `rows`, the
// long value `column` of the row holds.
void refuseSharedLongValue(const FieldChange& c, const Column& column,
                           const std::vector<std::uint32_t>& rows);

// The text and memo columns `expected` names, in its order.
std::vector<const Column*> expectedColumns(const FieldChange& c,
                                           const std::vector<FieldValue>& expected);

// Refused, with ConflictError, when the row no longer holds what the caller
// read there. A column of `changes` may hold its new value already.
void checkExpected(const FieldChange& c, const RowEdit& parts,
                   const std::vector<FieldValue>& expected,
                   const std::vector<const Column*>& columns,
                   const std::vector<std::pair<const Column*, std::optional<std::string>>>& changes,
                   const CodePage& codePage);

// A memo's cell for a new value of `c.column`: inline when short and the
// row has room, else a definition naming long-value rows stored for it.
Page placeLongValue(const FieldChange& c, const RowEdit& parts, const Page& stored,
                    const RowHome& home);

// The cell `c.column` gets: for a memo, its old value's rows dropped first
// and the new one placed. NULL is no cell.
Page newCell(const FieldChange& c, const RowEdit& parts, const std::optional<std::string>& value,
             const Page& stored);

// Refused when a row would outgrow what a row may hold.
void checkRowSize(const FieldChange& c, const Page& row);

// The row goes back where its data lies, or moves to a page with room.
void placeRow(const FieldChange& c, const Page& row);

// Refused for a table whose rows are not added or deleted here: a system
// table, or one with an index, which keeps its own list of the rows.
void refuseRowsChangedIn(const FieldChange& c, const std::string& tableName);

// The table definition's row count, moved by `delta`; a count already 0
// stays 0 (Access leaves stale counts, and a file we did not write may
// hold one).
void moveRowCount(Pages& pages, std::uint32_t tdefPage, int delta);

} // namespace jet::update

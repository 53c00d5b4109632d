#pragma once

// Changing one text or memo value of one existing row, in Jet3 and Jet4
// files, whether we or Access wrote them. Everything goes through a Journal,
// so the file holds either the old or the new value, never a mix.
//
// A row that still fits its page is rewritten there (the rows below it
// shift); one that does not moves to a page of the table with room, or a new
// one, and its header slot keeps an overflow pointer, so row order and
// whatever points at the row stay valid. A memo's value lies in its row when
// it is short and the row has room, else in one long-value row when it fits
// one, else in a chain of them; the rows of the old value are dropped and
// their space returns to their page.
//
// A long value belongs to the one cell that names it, and a moved row's data
// to the one header that points at it. A damaged file may break that: a save
// through one of two rows that share would drop or change the other's value.
// A save reads only the pages it needs, and nothing on a long-value or moved
// row says who points at it, so it refuses only the sharing it can see
// there: a moved row's slot that is not marked as one (another row's header),
// a long-value row that is deleted or on a page the column's map does not
// list, another header on the header's or the data's page that points at the
// same data, and another cell in the rows of those pages that names a row of
// the memo's old value. A row elsewhere in the table that shares, or a chain
// that joins the old value past its first row, is not seen: finding it would
// mean reading the whole table. `cheatsdb check` finds every such sharing.

#include "jet/base/error.h"
#include "jet/base/journal_files.h"
#include "jet/read/database.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jet {

// What a file looked like to a save that held its lock.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // since the epoch
    // The modification time is the one the save set, to the nanosecond; no
    // later write by anyone else leaves the same.
    bool exact = false;
};

// The file at `path` (a symbolic link followed) as it is now; nothing when
// it cannot be looked at or is not a regular file.
std::optional<FileStamp> fileStamp(const std::filesystem::path& path);

struct UpdateReport {
    std::uint64_t bytesWritten = 0; // database and journal together
    std::size_t pagesWritten = 0;
    // The file once locked, before anything was written, and as the save
    // left it, before letting go of the lock; nothing when the file could
    // not be looked at.
    std::optional<FileStamp> before;
    std::optional<FileStamp> after;
};

// A value of one column of a row, by the column's name: UTF-8 text, nullopt
// for NULL.
struct FieldValue {
    std::string column;
    std::optional<std::string> value;
};

// A save refused because its row no longer holds what the caller read there:
// another program saved in between, or another file took the name. Nothing
// was written.
class ConflictError : public Error {
  public:
    ConflictError(const std::string& what, std::vector<FieldValue> found)
        : Error(what), found_(std::move(found)) {}

    // What the row holds now in each column the caller named, in its order;
    // empty when no such row is there any more, or its table has no column
    // of one of those names.
    const std::vector<FieldValue>& found() const { return found_; }

  private:
    std::vector<FieldValue> found_;
};

// Sets `column` of the row whose header is `row` to `value` (UTF-8; nullopt
// is NULL); the table is the one that owns that row. Only the pages the
// change needs are read, so a save costs the same on any size of file.
// Throws Error naming the file and the fault: no such row or column, a
// column that is neither text nor memo, a row of the catalog (MSysObjects),
// text longer than the column allows
// or characters a Jet3 code page cannot hold, a usage map or pointer that
// names a page of another kind or owner (the message names the page), a
// row that shares its data or a long value with another row the save can
// see (above), an
// ACE, encrypted, busy or unwritable file, or one with a database password
// when `password` is not that password (PasswordError). Nothing is written
// then.
UpdateReport updateField(const std::filesystem::path& path, RowRef row, std::string_view column,
                         const std::optional<std::string>& value,
                         FileCalls& calls = FileCalls::system(), std::string_view password = {});

// The same, but only while the row holds what the caller read there: each of
// `expected` names a text or memo column and the value it held then. They
// are read under the lock the change is made under, so no save of another
// program can come between the look and the change; when one differs,
// ConflictError says what the row holds now, and nothing is written. The
// column being changed may hold `value` already: writing it again loses
// nothing. A row that is not there any more, or whose table has no column of
// an expected name, is a conflict too.
UpdateReport updateField(const std::filesystem::path& path, RowRef row, std::string_view column,
                         const std::optional<std::string>& value,
                         const std::vector<FieldValue>& expected,
                         FileCalls& calls = FileCalls::system(), std::string_view password = {});

// Sets several text or memo columns of one row in one save: the file holds
// every new value or none. `changes` name each column once; `expected` is
// as for updateField. The same refusals as updateField.
UpdateReport updateFields(const std::filesystem::path& path, RowRef row,
                          const std::vector<FieldValue>& changes,
                          const std::vector<FieldValue>& expected = {},
                          FileCalls& calls = FileCalls::system(), std::string_view password = {});

struct InsertReport : UpdateReport {
    RowRef row; // the new row's header
};

// Adds a row to the user table `table`, in one save. `values` name text or
// memo columns, each once; every column not named is NULL, except an
// AutoNumber (Long) column, which gets the number after the last one the
// definition records (a generated GUID column is refused). The row goes to a
// page of the table that its free-space map lists and that has room, else to
// a new page, and the table's row count moves with it. Refused, with nothing
// written, for a table with an index (the index would not know the row), a
// column that is not text or memo, text too long for its column, and
// whatever updateField refuses for the file as a whole.
InsertReport insertRow(const std::filesystem::path& path, std::string_view table,
                       const std::vector<FieldValue>& values,
                       FileCalls& calls = FileCalls::system(), std::string_view password = {});

// Deletes the row whose header is `row`, with its moved data and its long
// values, in one save; the table's row count moves with it. With `expected`,
// only while the row holds those values (ConflictError otherwise, as for
// updateField). Refused, with nothing written, for a table with an index and
// whatever updateField refuses for the file as a whole.
UpdateReport deleteRow(const std::filesystem::path& path, RowRef row,
                       const std::vector<FieldValue>& expected = {},
                       FileCalls& calls = FileCalls::system(), std::string_view password = {});

// Throws the Error updateField would for a file it cannot change at all (an
// ACE, encrypted or unknown format; a database password not given), so a
// caller can say so before it looks for a row.
void checkChangeable(const std::filesystem::path& path, std::string_view password = {});

// The header of the `number`th row (from 1) in table order, as export lists
// rows; throws Error when the table has fewer, or is a system table.
RowRef rowInTableOrder(const Database& db, std::string_view table, std::uint64_t number);

} // namespace jet

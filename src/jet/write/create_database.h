#pragma once

// Creating a Jet database from scratch: page 0, the global page-usage map,
// the system catalog and system tables Access expects, and one user table
// whose rows are streamed in. The file appears at its path only once it is
// complete and synced (see writer_pages.h for the invariants).

#include "jet/base/error.h"
#include "jet/base/journal_files.h"
#include "jet/read/database.h"
#include "jet/write/writer_table.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace jet {

// A value the new table cannot hold; `column` is its index in the table.
class CellError : public Error {
  public:
    CellError(std::size_t index, const std::string& what) : Error(what), column(index) {}
    std::size_t column;
};

class DatabaseWriter {
  public:
    // Starts a new database at `out` (Jet3 or Jet4) with one user table.
    // Supported column types: Text (size = characters, at most 255) and Memo.
    // Every call that changes the disk goes through `calls`.
    DatabaseWriter(const std::filesystem::path& out, Version version, std::string tableName,
                   std::vector<NewColumn> columns, FileCalls& calls = FileCalls::system());
    ~DatabaseWriter();
    DatabaseWriter(const DatabaseWriter&) = delete;
    DatabaseWriter& operator=(const DatabaseWriter&) = delete;

    // Appends one row: one UTF-8 value per column, nullopt for NULL. Throws
    // CellError for a value the column cannot hold and Error for a row too
    // large for a page; nothing of the row is kept then.
    void addRow(std::span<const std::optional<std::string>> values);

    // Finishes the file and moves it into place. Without commit() the
    // destructor removes everything written.
    void commit();

    std::uint64_t rowCount() const;
    std::uint32_t pageCount() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace jet

#pragma once

// The engine's private state behind the public Database and Table handles.

#include "jet/base/endian.h"
#include "jet/base/page_gate.h"
#include "jet/format/format.h"
#include "jet/format/text.h"
#include "jet/read/database.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace jet {

struct CatalogEntry {
    std::string name;
    std::uint32_t tdefPage = 0;
    bool user = false; // a user table, not a system one
    RowRef row;        // the catalog row, which holds the table's properties
};

// A table that stands for one in another database.
struct LinkedTable {
    std::string name;
    std::string foreignName; // the table's name there, when the catalog gives it
    std::string database;    // the file it is in, when the catalog gives it
    std::string connect;     // an ODBC link's connection string
    bool odbc = false;
};

// Where a linked table's rows are, for a message: "table T of FILE", or of
// the ODBC data source its connection names. Nothing else of the connection
// is repeated, as it may hold a password.
std::string linkedSource(const LinkedTable& link);

struct Database::Impl {
    Impl(std::filesystem::path filePath, std::string fileName, std::vector<std::uint8_t> bytes)
        : path(std::move(filePath)), gate(std::move(fileName), std::move(bytes)) {}
    Impl(std::filesystem::path filePath, std::string fileName,
         std::unique_ptr<std::uint8_t[]> bytes, std::size_t size)
        : path(std::move(filePath)), gate(std::move(fileName), std::move(bytes), size) {}
    Impl(std::filesystem::path filePath, std::string fileName, int fd)
        : path(std::move(filePath)), gate(std::move(fileName), fd) {}

    std::filesystem::path path;
    PageGate gate;
    Version version = Version::Jet4;
    const Format* fmt = &kJet4Format;
    std::unique_ptr<CodePage> codePage; // how Jet3 text is stored
    std::vector<CatalogEntry> tables;   // every table object, in catalog order
    std::vector<LinkedTable> linkedTables;
    mutable int sharedReads = 0; // SharedRead objects alive (pages read on demand)

    [[noreturn]] void fail(const std::string& what) const { gate.fail(what); }
};

// While one lives, a handle that reads pages on demand holds the file's
// shared lock, so no save changes a page it reads; the first one rolls back
// what an interrupted save left and takes the file's size afresh. Nothing for
// a file read whole. They nest; the outermost one lets go of the lock.
class SharedRead {
  public:
    explicit SharedRead(const Database::Impl& db);
    ~SharedRead();
    SharedRead(const SharedRead&) = delete;
    SharedRead& operator=(const SharedRead&) = delete;

  private:
    const Database::Impl* db_ = nullptr; // when this one holds the lock
};

struct Table::Impl {
    std::shared_ptr<const Database::Impl> db;
    std::string name;
    std::uint32_t tdefPage = 0;
    std::vector<Column> columns; // by column number
    // The definition's count of variable-length columns: rows of a table
    // without any carry no variable part.
    std::uint16_t varColumnCount = 0;
    std::uint32_t rowCount = 0;
    std::uint32_t ownedPagesMap = 0; // row pointer to the owned-pages usage map
};

std::shared_ptr<const Table::Impl> tableImpl(const Table& table);

// Reads the table definition starting at `page` (following its continuation
// pages) into `table`.
void readTableDefinition(const Database::Impl& db, std::uint32_t page, Table::Impl& table);

// The pages a usage map lists, ascending. `what` names the map in errors.
std::vector<std::uint32_t> readUsageMap(const Database::Impl& db, std::uint32_t pointer,
                                        const std::string& what);

// Size in bytes of a fixed column's value; 0 for types that are never fixed.
std::size_t fixedSize(ColumnType type, std::uint16_t declaredLength);

// The value of a whole-number column (Byte, Integer, Long, Complex, BigInt)
// from its fixed bytes; nullopt for any other type.
inline std::optional<std::int64_t> fixedInteger(ColumnType type, const std::uint8_t* p) {
    switch (type) {
    case ColumnType::Byte:
        return p[0];
    case ColumnType::Integer:
        return le::i16(p);
    case ColumnType::Long:
    case ColumnType::Complex:
        return le::i32(p);
    case ColumnType::BigInt:
        return le::i64(p);
    default:
        return std::nullopt;
    }
}

} // namespace jet

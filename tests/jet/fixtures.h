#pragma once

// Small hand-made databases for the decoding tests: rows built byte by byte
// the way Access lays them out, and long-value pages to point them at.

#include <cstdint>
#include <jet/read/internal.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace jettest {

using Bytes = std::vector<std::uint8_t>;

Bytes utf16(const std::u16string& s);
Bytes bytesOf(const std::string& s);
Bytes le16(std::uint16_t v);
Bytes le32(std::uint32_t v);
Bytes concat(std::initializer_list<Bytes> parts);

// A row in the Jet4 layout: column count, fixed area, variable data, EOD,
// variable offsets (last first), variable count, null mask (1 = present).
Bytes jet4Row(std::uint16_t columnCount, const Bytes& fixed, const std::vector<Bytes>& variable,
              const std::vector<bool>& present);
// The same in the Jet3 layout, with the jump table rows of 256 bytes and
// more need for their one-byte offsets.
Bytes jet3Row(std::uint8_t columnCount, const Bytes& fixed, const std::vector<Bytes>& variable,
              const std::vector<bool>& present);

// A data page (or "LVAL" page) holding `rows`, packed down from the page end.
Bytes dataPage(const jet::Format& fmt, const std::vector<Bytes>& rows, bool longValues,
               std::uint32_t owner = 0);

// A database of the given pages (page 0 is left blank when `pages` starts at
// page 1) and one table whose columns are given.
struct Fixture {
    std::shared_ptr<jet::Database::Impl> db;
    std::shared_ptr<jet::Table::Impl> table;
};
Fixture makeFixture(jet::Version version, std::vector<jet::Column> columns,
                    const std::vector<Bytes>& pagesFromOne = {});

// Every cell of `row`, decoded as row 3 of page 7 of "fixture.mdb" (nullopt
// for NULL), and the fault that ends the decoding ("(no error)" without one).
using Expected = std::vector<std::optional<std::string>>;
Expected decodeAll(const Fixture& f, const Bytes& row);
std::string decodeError(const Fixture& f, const Bytes& row);

// What scanning `table` of `db` gives, as text: every row's cells, or the
// fault that ends the scan. With more than one part, the table is read in
// that many parts at once and the parts' rows are put back in order.
std::string scanOutcome(const jet::Database& db, const std::string& table, std::size_t parts);

jet::Column column(std::string name, jet::ColumnType type, std::uint16_t number,
                   std::uint16_t fixedOffsetOrVarIndex, bool fixed, std::uint16_t length = 0);

} // namespace jettest

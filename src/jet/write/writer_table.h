#pragma once

// A table as the writer lays it out: column numbers, variable-table slots
// and fixed offsets, all in column order; the table definition (TDEF) page;
// and rows in the on-disk form of each version.

#include "jet/format/writer_format.h"
#include "jet/read/database.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jet {

// A column of a table to be created. `size` is the declared size in
// characters (Text) or bytes (Binary); other types ignore it.
struct NewColumn {
    std::string name;
    ColumnType type{};
    std::uint16_t size = 0;
};

struct TableLayout {
    // What the layout adds to a column: its room in the fixed area and, for
    // text, the characters a value may hold.
    struct Col : Column {
        std::uint16_t fixedSize = 0; // bytes in the fixed area (0 for variable columns)
        std::uint16_t maxChars = 0;  // Text: the places a value may take (TextLength)
    };
    std::string name;
    bool system = false;
    std::vector<Col> columns; // by column number
    std::uint16_t fixedAreaSize = 0;
    std::uint16_t varCount = 0;
};

TableLayout layoutTable(const WriterFormat& wf, std::string name, bool system,
                        std::span<const NewColumn> columns);

// One value ready for a row: absent (NULL) or the stored bytes. A memo's bytes
// are its 12-byte definition followed by any inline data; a Boolean's value is
// `present` alone.
struct CellBytes {
    bool present = false;
    std::vector<std::uint8_t> bytes;
};

// The row's size before it is built, to choose where a memo goes.
std::size_t rowSize(const WriterFormat& wf, const TableLayout& t, std::span<const CellBytes> cells);

// Appends the row to `out` (cleared first). The caller checks the size limit.
void encodeRow(const WriterFormat& wf, const TableLayout& t, std::span<const CellBytes> cells,
               std::vector<std::uint8_t>& out);

// Where a table's usage maps live (row pointers), one pair per long-value
// column in column order.
struct TableMaps {
    std::uint32_t owned = 0;
    std::uint32_t free = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> longValue;
};

// The whole TDEF page. Throws Error if the definition does not fit one page
// (the writer never needs a continuation page for its tables).
std::vector<std::uint8_t> tableDefinitionPage(const WriterFormat& wf, const TableLayout& t,
                                              std::uint32_t rowCount, const TableMaps& maps);

// Little-endian stores into a byte buffer the caller has sized.
void putU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v);
void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v);

} // namespace jet

#pragma once

// The table definition (TDEF), parsed in one place for the reader, the
// updater and the checker; the writer lays one out in writer_table.cpp. A
// definition may run over several pages: the first counts from its byte 0,
// each later one from byte 8, and the first four bytes after the type link
// the chain (0 ends it). After the header come the real-index counts, one
// block per column, the column names, the real-index blocks, the logical-index
// blocks, the index names and, for every memo or OLE column, its two usage
// maps, ended by FF FF.

#include "jet/base/error.h"
#include "jet/format/column.h"
#include "jet/format/format.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace jet {
class CodePage;
}

namespace jet::format {

// What is wrong with a definition, in words that follow "page N: ", and the
// page N at fault (the first page for the contents).
class DefinitionFault : public Error {
  public:
    DefinitionFault(std::uint32_t atPage, const std::string& what) : Error(what), page(atPage) {}
    std::uint32_t page;
};

struct RealIndexDefinition {
    std::vector<std::uint16_t> columns; // column numbers it keys on
    std::uint32_t map = 0;              // row pointer to its usage map
    std::uint32_t firstPage = 0;        // where its tree starts
};

struct LongValueMaps {
    std::uint16_t column = 0;
    std::uint32_t owned = 0; // row pointers; 0 = no map
    std::uint32_t free = 0;
};

struct TableDefinition {
    std::uint32_t length = 0;       // as the header states it
    std::uint32_t parsedLength = 0; // where the contents end
    std::uint32_t rowCount = 0;
    std::uint8_t tableType = 0;
    std::uint16_t maxColumns = 0;
    std::uint16_t varColumnCount = 0;
    std::uint32_t ownedMap = 0; // row pointers
    std::uint32_t freeMap = 0;
    std::uint16_t freeSpace = 0; // the first page's header field
    std::vector<Column> columns; // in definition order
    std::vector<RealIndexDefinition> realIndexes;
    std::uint32_t logicalIndexCount = 0;
    std::vector<LongValueMaps> longValueMaps;
};

// Joins the definition's pages starting at `first`. `page` hands out a page's
// bytes (or throws); `pages` receives their numbers. Throws DefinitionFault
// for a page that is not a definition, or a chain that loops.
std::vector<std::uint8_t>
loadTableDefinition(std::uint32_t first,
                    const std::function<std::span<const std::uint8_t>(std::uint32_t)>& page,
                    std::vector<std::uint32_t>* pages = nullptr);

// Size in bytes of every value of a type that has one size (numbers, dates,
// GUIDs), wherever a row keeps it: in the fixed area, or in the variable area
// of a column whose fixed flag is clear. 0 for the types whose columns
// declare their size (text, binary), keep their value elsewhere (memo, OLE)
// or keep no bytes (Boolean: the value is the null-mask bit). The reader,
// the writer and check all size values by this one table.
std::size_t typeSize(ColumnType type);

// Parses joined definition bytes. Jet3 names are in `codePage`; Jet4 names are
// UTF-16. Throws DefinitionFault, naming `first`, for anything cut short.
TableDefinition parseTableDefinition(std::span<const std::uint8_t> bytes, const Format& fmt,
                                     const CodePage& codePage, std::uint32_t first);

} // namespace jet::format

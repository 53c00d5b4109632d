#include "jet/format/table_definition.h"

#include "jet/base/endian.h"
#include "jet/format/checked_bytes.h"
#include "jet/format/extended_date_time.h"
#include "jet/format/text.h"

#include <unordered_set>

namespace jet::format {

namespace {

constexpr std::uint16_t kEndOfList = 0xFFFF;
// Each real-index block lists up to ten key columns (number, order), after
// four bytes in Jet4, then its usage map's row pointer and its first page.
constexpr std::size_t kIndexKeySlots = 10;
constexpr std::size_t kIndexKeySlotSize = 3;
constexpr std::size_t kIndexMapOffset = kIndexKeySlots * kIndexKeySlotSize;
constexpr std::size_t kIndexFirstPageOffset = kIndexMapOffset + 4;
constexpr std::size_t kJet4IndexLead = 4;
constexpr std::size_t kLongValueMapsEntrySize = 10; // column u16, owned u32, free u32

// The definition's bytes, whose overruns name its first page.
auto definitionReader(std::span<const std::uint8_t> bytes, std::uint32_t page) {
    return CheckedBytes(bytes, [page](const char* what) {
        return DefinitionFault(page,
                               std::string(what) + " runs past the end of the table definition");
    });
}

} // namespace

std::vector<std::uint8_t>
loadTableDefinition(std::uint32_t first,
                    const std::function<std::span<const std::uint8_t>(std::uint32_t)>& page,
                    std::vector<std::uint32_t>* pages) {
    std::vector<std::uint8_t> bytes;
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t number = first;;) {
        const std::span<const std::uint8_t> p = page(number);
        const bool isFirst = number == first && seen.empty();
        if (p.size() < kTdefContinuationHeader || p[0] != kPageTableDef)
            throw DefinitionFault(number, isFirst ? "is not a table definition page"
                                                  : "continues a table definition but is not "
                                                    "a table definition page");
        const auto body = p.subspan(isFirst ? 0 : kTdefContinuationHeader);
        bytes.insert(bytes.end(), body.begin(), body.end());
        seen.insert(number);
        if (pages)
            pages->push_back(number);
        const std::uint32_t next = le::u32(p.data() + kTdefNextPageOffset);
        if (next == 0)
            return bytes;
        if (seen.count(next) != 0)
            throw DefinitionFault(number, "the table definition's page chain loops back to page " +
                                              std::to_string(next));
        number = next;
    }
}

TableDefinition parseTableDefinition(std::span<const std::uint8_t> bytes, const Format& f,
                                     const CodePage& codePage, std::uint32_t first) {
    const auto def = definitionReader(bytes, first);
    const bool jet4 = f.rowFieldSize == 2;
    TableDefinition t;
    t.length = def.u32(f.tdefLengthOffset, "the definition's length");
    t.freeSpace = def.u16(kPageFreeSpaceOffset, "the free-space count");
    t.rowCount = def.u32(f.tdefRowCountOffset, "the row count");
    t.tableType = def.u8(f.tdefTableTypeOffset, "the table type");
    t.maxColumns = def.u16(f.tdefMaxColsOffset, "the column counts");
    t.varColumnCount = def.u16(f.tdefNumVarColsOffset, "the column counts");
    const std::uint16_t numCols = def.u16(f.tdefNumColsOffset, "the column counts");
    t.logicalIndexCount = def.u32(f.tdefNumIndexesOffset, "the index counts");
    const std::uint32_t numRealIdx = def.u32(f.tdefNumRealIdxOffset, "the index counts");
    t.ownedMap = def.u32(f.tdefOwnedPagesOffset, "the page map pointer");
    t.freeMap = def.u32(f.tdefFreePagesOffset, "the page map pointer");
    if (numRealIdx > bytes.size() || t.logicalIndexCount > bytes.size())
        throw DefinitionFault(first, "the table claims more indexes than its definition can hold");

    std::size_t pos = f.tdefRealIndexStart + std::size_t{numRealIdx} * f.tdefRealIndexEntrySize;
    def.slice(pos, std::size_t{numCols} * f.columnBlockSize, "the column list");
    t.columns.resize(numCols);
    for (Column& c : t.columns) {
        c.type = static_cast<ColumnType>(def.u8(pos + f.colTypeOffset, "a column"));
        c.number = def.u16(pos + f.colNumberOffset, "a column");
        c.varIndex = def.u16(pos + f.colVarIndexOffset, "a column");
        c.precision = def.u8(pos + f.colPrecisionOffset, "a column");
        c.scale = def.u8(pos + f.colScaleOffset, "a column");
        c.flags = def.u8(pos + f.colFlagsOffset, "a column");
        if (f.colExtFlagsOffset != 0)
            c.extFlags = def.u8(pos + f.colExtFlagsOffset, "a column");
        c.fixedOffset = def.u16(pos + f.colFixedOffsetOffset, "a column");
        c.length = def.u16(pos + f.colLengthOffset, "a column");
        c.fixed = (c.flags & kColumnFixedFlag) != 0;
        c.compressedUnicode = (c.extFlags & kColumnExtCompressedUnicode) != 0;
        c.calculated = (c.extFlags & kColumnExtCalculated) == kColumnExtCalculated;
        pos += f.columnBlockSize;
    }
    auto name = [&](std::size_t lengthSize, std::string* out, const char* what) {
        const std::size_t length = lengthSize == 1 ? def.u8(pos, what) : def.u16(pos, what);
        pos += lengthSize;
        const auto raw = def.slice(pos, length, what);
        pos += length;
        if (out == nullptr)
            return;
        if (jet4)
            appendUtf16le(*out, raw);
        else
            codePage.append(*out, raw);
    };
    for (Column& c : t.columns)
        name(f.columnNameLengthSize, &c.name, "a column name");

    const std::size_t lead = jet4 ? kJet4IndexLead : 0;
    t.realIndexes.resize(numRealIdx);
    for (RealIndexDefinition& index : t.realIndexes) {
        def.slice(pos, f.realIndexBlockSize, "an index");
        for (std::size_t k = 0; k < kIndexKeySlots; ++k) {
            const std::uint16_t column = def.u16(pos + lead + kIndexKeySlotSize * k, "an index");
            if (column != kEndOfList)
                index.columns.push_back(column);
        }
        index.map = def.u32(pos + lead + kIndexMapOffset, "an index");
        index.firstPage = def.u32(pos + lead + kIndexFirstPageOffset, "an index");
        pos += f.realIndexBlockSize;
    }
    def.slice(pos, std::size_t{t.logicalIndexCount} * f.logicalIndexBlockSize, "the index list");
    pos += std::size_t{t.logicalIndexCount} * f.logicalIndexBlockSize;
    for (std::uint32_t i = 0; i < t.logicalIndexCount; ++i)
        name(f.indexNameLengthSize, nullptr, "an index name");
    for (;;) {
        const std::uint16_t column = def.u16(pos, "the long-value column list");
        if (column == kEndOfList) {
            pos += 2;
            break;
        }
        def.slice(pos, kLongValueMapsEntrySize, "the long-value column list");
        t.longValueMaps.push_back(
            {column, le::u32(bytes.data() + pos + 2), le::u32(bytes.data() + pos + 6)});
        pos += kLongValueMapsEntrySize;
    }
    t.parsedLength = static_cast<std::uint32_t>(pos);
    return t;
}

std::size_t typeSize(ColumnType type) {
    switch (type) {
    case ColumnType::Byte:
        return 1;
    case ColumnType::Integer:
        return 2;
    case ColumnType::Long:
    case ColumnType::Complex:
    case ColumnType::Single:
        return 4;
    case ColumnType::Currency:
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::BigInt:
        return 8;
    case ColumnType::Guid:
        return 16;
    case ColumnType::Numeric:
        return 17;
    case ColumnType::ExtendedDateTime:
        return format::kExtendedDateTimeSize;
    default:
        return 0;
    }
}

} // namespace jet::format

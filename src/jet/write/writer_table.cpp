/*
 * Turns a list of requested columns into the bytes of a table. layoutTable fixes every number,
 * slot and offset once, and the row and definition writers only read that layout. rowSize and
 * encodeRow derive the fixed area, slot count and null mask from it in the same way, so both
 * describe the same row. tableDefinitionPage grows a single buffer from header to column blocks,
 * names and long-value maps, then fills in the length and pads to a page. Cells are paired with
 * columns by index, so a caller passes one for each column, nulls included.
 */
#include "jet/write/writer_table.h"

#include "jet/base/endian.h"
#include "jet/base/error.h"
#include "jet/format/row.h"
#include "jet/format/table_definition.h"
#include "jet/write/writer_text.h"

#include <algorithm>

namespace jet {

namespace {

// Bytes a fixed column takes in the fixed area; -1 for variable columns.
// A column of a type with one size is always fixed.
int fixedBytes(ColumnType type) {
    // Tested before the size lookup because 0 and -1 mean different things to layoutTable: 0 is a
    // fixed column that takes no room, and only a negative result makes a column variable.
    if (type == ColumnType::Boolean)
        return 0; // the value is the null-mask bit
    const std::size_t size = format::typeSize(type);
    return size != 0 ? static_cast<int>(size) : -1;
}

std::size_t maskSize(const TableLayout& t) {
    // One bit for each column, rounded up to whole bytes: 8 columns take 1 byte, 9 take 2.
    return (t.columns.size() + 7) / 8;
}

std::size_t varDataSize(const TableLayout& t, std::span<const CellBytes> cells) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        // Fixed columns are left out because their room is reserved whether or not they hold a
        // value; a null variable column adds no data.
        if (!t.columns[i].fixed && cells[i].present)
            n += cells[i].bytes.size();
    }
    return n;
}

// A variable column's declared length, and whether it may hold the
// compressed form of text: user text and memo columns may, system ones not.
void sizeVariableColumn(TableLayout::Col& c, const NewColumn& in, bool jet4, bool system) {
    switch (in.type) {
    case ColumnType::Text:
        c.maxChars = in.size;
        // Jet4 declares the length in bytes at two for each character, so a size of 50 becomes
        // 100, while Jet3 keeps 50. maxChars above stays in characters for both.
        c.length = static_cast<std::uint16_t>(jet4 ? in.size * 2 : in.size);
        c.extFlags = jet4 && !system ? format::kColumnExtCompressedUnicode : 0;
        break;
    case ColumnType::Binary:
        c.length = static_cast<std::uint16_t>(jet4 ? in.size * 2 : in.size);
        break;
    case ColumnType::Memo:
        c.length = 0;
        c.extFlags = jet4 && !system ? format::kColumnExtCompressedUnicode : 0;
        break;
    default:
        c.length = 0; // OLE
        break;
    }
}

} // namespace

void putU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    le::put16(b.data() + at, v);
}

void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    le::put32(b.data() + at, v);
}

TableLayout layoutTable(const WriterFormat& wf, std::string name, bool system,
                        std::span<const NewColumn> columns) {
    // A two-byte row field is what tells Jet4 from Jet3 throughout this code.
    const bool jet4 = wf.read->rowFieldSize == 2;
    TableLayout t;
    t.name = std::move(name);
    t.system = system;
    std::uint16_t fixedAt = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const NewColumn& in = columns[i];
        TableLayout::Col c;
        c.name = in.name;
        c.type = in.type;
        // The number is the position in the list, so numbers run from 0 without gaps and can index
        // both the null mask and the cells.
        c.number = static_cast<std::uint16_t>(i);
        const int fixed = fixedBytes(in.type);
        c.fixed = fixed >= 0;
        c.flags = static_cast<std::uint8_t>(kColumnNullableFlag |
                                            (c.fixed ? format::kColumnFixedFlag : 0) |
                                            (system ? kColumnSystemFlag : 0));
        if (c.fixed) {
            // Offsets add up in column order. A Boolean at offset 0 adds nothing, so a 4-byte
            // column after it also starts at 0 and the next fixed column at 4.
            c.fixedOffset = fixedAt;
            c.fixedSize = static_cast<std::uint16_t>(fixed);
            // A Boolean declares length 1 although its fixedSize is 0, so the declared length must
            // not be used to measure the fixed area.
            c.length = static_cast<std::uint16_t>(in.type == ColumnType::Boolean ? 1 : fixed);
            fixedAt = static_cast<std::uint16_t>(fixedAt + fixed);
        } else {
            // Variable slots are numbered in column order.
            c.varIndex = t.varCount++;
            sizeVariableColumn(c, in, jet4, system);
        }
        t.columns.push_back(std::move(c));
    }
    t.fixedAreaSize = fixedAt;
    return t;
}

std::size_t rowSize(const WriterFormat& wf, const TableLayout& t,
                    std::span<const CellBytes> cells) {
    // The fixed area counts in full even when its columns are null; only the variable data depends
    // on the cells.
    return format::rowLength(wf.read->rowFieldSize == 1, t.fixedAreaSize, varDataSize(t, cells),
                             t.varCount, t.varCount > 0, maskSize(t));
}

void encodeRow(const WriterFormat& wf, const TableLayout& t, std::span<const CellBytes> cells,
               std::vector<std::uint8_t>& out) {
    // Zero-filled, so a null fixed column leaves zeros in its place and the columns after it keep
    // their offsets.
    std::vector<std::uint8_t> fixed(t.fixedAreaSize, 0);
    std::vector<std::uint8_t> mask(maskSize(t), 0);
    format::RowParts parts;
    // Each variable column gets a slot up front. A null one stays empty, which keeps the indexes
    // of later slots in line with varIndex.
    parts.variable.resize(t.varCount);
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const TableLayout::Col& c = t.columns[i];
        const CellBytes& cell = cells[i];
        // A set bit means the column has a value. Column 10 goes to byte 1, bit 2, which is 0x04.
        if (cell.present)
            mask[c.number / 8] |= static_cast<std::uint8_t>(1u << (c.number % 8));
        if (c.fixed) {
            // A Boolean has no fixed bytes, so its value is complete once the mask bit is set. For
            // other types a short cell leaves zeros behind it, and a long one is cut so that it
            // cannot run into the next column.
            if (cell.present && c.fixedSize > 0)
                std::copy_n(cell.bytes.begin(),
                            std::min<std::size_t>(c.fixedSize, cell.bytes.size()),
                            fixed.begin() + c.fixedOffset);
            continue;
        }
        // The variable data goes in slot order, which is column order.
        if (cell.present)
            parts.variable[c.varIndex] = cell.bytes;
    }
    parts.columnCount = t.columns.size();
    parts.fixedArea = fixed;
    parts.mask = mask;
    // The same condition as in rowSize; if the two differed, the size computed ahead would
    // describe another row.
    parts.varTable = t.varCount > 0;
    format::writeRow(wf.read->rowFieldSize == 1, parts, out);
}

namespace {

// The definition's header, up to where the column blocks start.
std::vector<std::uint8_t> definitionHeader(const Format& f, const TableLayout& t,
                                           std::uint32_t rowCount, const TableMaps& maps) {
    // With no indexes the column blocks follow the header's fixed part.
    std::vector<std::uint8_t> d(f.tdefRealIndexStart, 0);
    d[0] = format::kPageTableDef;
    d[1] = 0x01;
    // Only Jet3 gets these two letters. A Jet4 page gets a free-space count instead, which
    // tableDefinitionPage stores once the length is known.
    if (f.rowFieldSize == 1) {
        d[2] = 'V';
        d[3] = 'C';
    }
    // An offset of 0 marks a field this format does not have. Without the test, the store would
    // land on the page type at the start of the buffer.
    if (f.tdefMagicOffset)
        putU32(d, f.tdefMagicOffset, kTableMagic);
    putU32(d, f.tdefRowCountOffset, rowCount);
    putU32(d, f.tdefAutoNumberOffset, 0);
    if (f.tdefAutoFlagOffset)
        d[f.tdefAutoFlagOffset] = 1;
    d[f.tdefTableTypeOffset] = t.system ? kTableTypeSystem : kTableTypeUser;
    // This count and the one at tdefNumColsOffset get the same value, since a new layout has no
    // gaps in its column numbers.
    putU16(d, f.tdefMaxColsOffset, static_cast<std::uint16_t>(t.columns.size()));
    putU16(d, f.tdefNumVarColsOffset, t.varCount);
    putU16(d, f.tdefNumColsOffset, static_cast<std::uint16_t>(t.columns.size()));
    // Both index counts must stay 0 as long as the buffer ends at tdefRealIndexStart, because the
    // column blocks are appended right there.
    putU32(d, f.tdefNumIndexesOffset, 0);
    putU32(d, f.tdefNumRealIdxOffset, 0);
    putU32(d, f.tdefOwnedPagesOffset, maps.owned);
    putU32(d, f.tdefFreePagesOffset, maps.free);
    return d;
}

void appendColumnBlock(std::vector<std::uint8_t>& d, const Format& f, const TableLayout::Col& c) {
    // The field offsets are relative to the start of this block, and the resize zeroes whatever is
    // not stored below.
    const std::size_t b = d.size();
    d.resize(b + f.columnBlockSize, 0);
    d[b + f.colTypeOffset] = static_cast<std::uint8_t>(c.type);
    // As in the header, offset 0 means the format lacks the field; storing anyway would overwrite
    // the first bytes of the block.
    if (f.colMagicOffset)
        putU32(d, b + f.colMagicOffset, kTableMagic);
    putU16(d, b + f.colNumberOffset, c.number);
    putU16(d, b + f.colVarIndexOffset, c.varIndex);
    putU16(d, b + f.colNumber2Offset, c.number);
    if (f.colUnknownOffset)
        putU16(d, b + f.colUnknownOffset, 1);
    putU16(d, b + f.colSortOrderOffset, kSortOrderGeneral);
    if (f.colCodePageOffset)
        putU16(d, b + f.colCodePageOffset, kCodePageWestern);
    d[b + f.colFlagsOffset] = c.flags;
    if (f.colExtFlagsOffset)
        d[b + f.colExtFlagsOffset] = c.extFlags;
    putU16(d, b + f.colFixedOffsetOffset, c.fixedOffset);
    putU16(d, b + f.colLengthOffset, c.length);
}

// A column's name: its length in bytes, then code-page bytes (Jet3) or
// UTF-16LE (Jet4), never compressed.
void appendColumnName(std::vector<std::uint8_t>& d, const Format& f, const std::string& utf8) {
    std::vector<std::uint8_t> name;
    const std::u32string cps = decodeUtf8(utf8);
    if (f.columnNameLengthSize == 2)
        appendJet4Text(name, cps, false);
    else
        appendCp1252Text(name, cps);
    // The length counts bytes, not characters, low byte first. The name "Price" gives 5 in Jet3,
    // and 10 then 0 in Jet4.
    d.push_back(static_cast<std::uint8_t>(name.size()));
    if (f.columnNameLengthSize == 2)
        d.push_back(static_cast<std::uint8_t>(name.size() >> 8));
    d.insert(d.end(), name.begin(), name.end());
}

// After the names: for each long-value column its number and the row
// pointers of its two maps, then 0xFFFF to end the list.
void appendLongValueMaps(std::vector<std::uint8_t>& d, const TableLayout& t,
                         const TableMaps& maps) {
    // Counts long-value columns only, because maps.longValue has no entries for the others. If
    // column 4 is the first memo, it takes pair 0.
    std::size_t lv = 0;
    for (const TableLayout::Col& c : t.columns) {
        if (!c.longValue())
            continue;
        const std::size_t b = d.size();
        // Two bytes for the column number and four for each of the two row pointers.
        d.resize(b + 10, 0);
        putU16(d, b, c.number);
        // at() throws std::out_of_range when the caller supplied fewer pairs than there are
        // long-value columns.
        putU32(d, b + 2, maps.longValue.at(lv).first);
        putU32(d, b + 6, maps.longValue.at(lv).second);
        ++lv;
    }
    d.push_back(0xFF);
    d.push_back(0xFF);
}

} // namespace

std::vector<std::uint8_t> tableDefinitionPage(const WriterFormat& wf, const TableLayout& t,
                                              std::uint32_t rowCount, const TableMaps& maps) {
    const Format& f = *wf.read;
    std::vector<std::uint8_t> d = definitionHeader(f, t, rowCount, maps);
    for (const TableLayout::Col& c : t.columns)
        appendColumnBlock(d, f, c);
    // Names follow in a second pass, after the last block and in the same order, so the position
    // alone ties a name to its column.
    for (const TableLayout::Col& c : t.columns)
        appendColumnName(d, f, c.name);
    appendLongValueMaps(d, t, maps);
    // Checked before the padding below, since that resize would otherwise cut an oversized
    // definition down to a page without notice.
    if (d.size() > f.pageSize)
        throw Error("the definition of table " + t.name + " does not fit one page");
    // Taken before the padding, so it covers the header and everything appended to it but not the
    // zeros that fill the page.
    const auto length = static_cast<std::uint32_t>(d.size());
    putU32(d, f.tdefLengthOffset, length);
    // For a definition of 500 bytes on a 4096-byte page this stores 3588.
    if (f.rowFieldSize == 2)
        putU16(d, format::kPageFreeSpaceOffset,
               static_cast<std::uint16_t>(f.pageSize - length - 8));
    d.resize(f.pageSize, 0);
    return d;
}

} // namespace jet

/*
 * Turns the raw bytes of a table definition into the fields and column list that the rest of the
 * reader works from, and expands usage maps into page numbers. The definition's page chain is
 * first joined into one buffer, and every later read of that buffer goes through a bounds-checked
 * reader, so a damaged count or length ends in an error naming the page. Parsing walks one
 * position forward through the buffer: the column blocks come after the index entries, and the
 * names after the blocks. The usage map reader stands apart from this and takes any map pointer,
 * such as the one the parser stores in the table.
 */
#include "data_page.h"
#include "internal.h"

#include <algorithm>
#include <unordered_set>

namespace jet {

namespace {

// Checked reads over a table definition that may span several pages.
class DefinitionReader {
  public:
    DefinitionReader(const Database::Impl& db, std::uint32_t page,
                     std::span<const std::uint8_t> bytes)
        : db_(db), page_(page), bytes_(bytes) {}

    // Subtracting from the size, instead of adding offset and length, keeps a huge length from
    // wrapping round and passing. In a 100-byte definition, offset 98 with length 4 fails because
    // 4 is more than the 2 bytes left.
    std::span<const std::uint8_t> slice(std::size_t offset, std::size_t length,
                                        const char* what) const {
        if (offset > bytes_.size() || length > bytes_.size() - offset)
            fail(std::string(what) + " runs past the end of the table definition");
        return bytes_.subspan(offset, length);
    }
    std::uint8_t u8(std::size_t offset, const char* what) const {
        return slice(offset, 1, what)[0];
    }
    std::uint16_t u16(std::size_t offset, const char* what) const {
        return le::u16(slice(offset, 2, what).data());
    }
    std::uint32_t u32(std::size_t offset, const char* what) const {
        return le::u32(slice(offset, 4, what).data());
    }

    // Names the first page of the definition, even when the faulty bytes came from a continuation
    // page.
    [[noreturn]] void fail(const std::string& what) const {
        db_.fail("page " + std::to_string(page_) + ": " + what);
    }

  private:
    const Database::Impl& db_;
    std::uint32_t page_;
    // A view, not a copy: the joined buffer must outlive the reader.
    std::span<const std::uint8_t> bytes_;
};

// The definition's pages joined: the first page whole, later ones after their
// 8-byte header.
std::vector<std::uint8_t> loadDefinition(const Database::Impl& db, std::uint32_t first) {
    std::vector<std::uint8_t> bytes;
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t number = first;
    bool isFirst = true;
    while (true) {
        const PageView page = db.gate.page(number);
        if (page.u8(0) != format::kPageTableDef)
            page.fail(isFirst ? "is not a table definition page"
                              : "continues a table definition but is not a table definition page");
        // The first page keeps its header so that the format's offsets, which count from the start
        // of that page, hold for the joined buffer too. Later headers are cut out because a column
        // block or name may run across a page boundary.
        const auto body = page.bytes().subspan(isFirst ? 0 : format::kTdefContinuationHeader);
        bytes.insert(bytes.end(), body.begin(), body.end());
        seen.insert(number);
        const std::uint32_t next = page.u32(format::kTdefNextPageOffset);
        if (next == 0)
            break;
        // The current page is already in the set, so a page that links to itself is caught as
        // well. Without this check a looping chain would grow the buffer without end.
        if (seen.count(next) != 0)
            page.fail("the table definition's page chain loops back to page " +
                      std::to_string(next));
        number = next;
        isFirst = false;
    }
    return bytes;
}

} // namespace

std::size_t fixedSize(ColumnType type, std::uint16_t declaredLength) {
    switch (type) {
    case ColumnType::Boolean:
        return 0;
    case ColumnType::Byte:
        return 1;
    case ColumnType::Integer:
        return 2;
    case ColumnType::Long:
    case ColumnType::Complex:
        return 4;
    case ColumnType::Currency:
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::BigInt:
        return 8;
    case ColumnType::Single:
        return 4;
    case ColumnType::Guid:
        return 16;
    case ColumnType::Numeric:
        return 17;
    default:
        return declaredLength;
    }
}

// The header fields of `table` are set as they are read, but its columns are replaced only after
// all blocks and names have parsed. A failure can therefore leave new header fields beside the old
// columns.
void readTableDefinition(const Database::Impl& db, std::uint32_t page, Table::Impl& table) {
    const Format& f = *db.fmt;
    const std::vector<std::uint8_t> bytes = loadDefinition(db, page);
    const DefinitionReader def(db, page, bytes);

    table.tdefPage = page;
    table.rowCount = def.u32(f.tdefRowCountOffset, "the row count");
    const std::uint16_t numVarCols = def.u16(f.tdefNumVarColsOffset, "the column counts");
    const std::uint16_t numCols = def.u16(f.tdefNumColsOffset, "the column counts");
    const std::uint32_t numRealIdx = def.u32(f.tdefNumRealIdxOffset, "the index counts");
    const std::uint32_t numIdx = def.u32(f.tdefNumIndexesOffset, "the index counts");
    table.ownedPagesMap = def.u32(f.tdefOwnedPagesOffset, "the page map pointer");
    // An index takes up at least one byte, so a count above the byte total cannot be true. The
    // check also bounds the multiplication that finds the column list.
    if (numRealIdx > bytes.size() || numIdx > bytes.size())
        def.fail("the table claims more indexes than its definition can hold");
    table.varColumnCount = numVarCols;

    std::size_t pos = f.tdefRealIndexStart + std::size_t{numRealIdx} * f.tdefRealIndexEntrySize;
    // Checks the whole list at once, before anything is allocated or parsed for it.
    def.slice(pos, std::size_t{numCols} * f.columnBlockSize, "the column list");

    std::vector<Column> columns(numCols);
    std::vector<std::uint8_t> ext(numCols, 0);
    for (std::size_t i = 0; i < numCols; ++i, pos += f.columnBlockSize) {
        Column& c = columns[i];
        c.type = static_cast<ColumnType>(def.u8(pos + f.colTypeOffset, "a column"));
        c.number = def.u16(pos + f.colNumberOffset, "a column");
        c.varIndex = def.u16(pos + f.colVarIndexOffset, "a column");
        c.precision = def.u8(pos + f.colPrecisionOffset, "a column");
        c.scale = def.u8(pos + f.colScaleOffset, "a column");
        c.fixed = (def.u8(pos + f.colFlagsOffset, "a column") & format::kColumnFixedFlag) != 0;
        // An offset of 0 means the format has no such flags; the entry then stays 0 and the column
        // counts as not compressed.
        if (f.colExtFlagsOffset != 0)
            ext[i] = def.u8(pos + f.colExtFlagsOffset, "a column");
        c.fixedOffset = def.u16(pos + f.colFixedOffsetOffset, "a column");
        c.length = def.u16(pos + f.colLengthOffset, "a column");
        // Booleans live in the null mask: they have neither fixed nor variable data.
        if (c.type == ColumnType::Boolean)
            c.fixed = true;
    }
    // Names are stored in the order of the column blocks, so this must run before the sort. The
    // stored length counts bytes, not characters, and `pos` carries on from the end of the last
    // block.
    for (std::size_t i = 0; i < numCols; ++i) {
        const std::size_t length = f.columnNameLengthSize == 1 ? def.u8(pos, "a column name")
                                                               : def.u16(pos, "a column name");
        pos += f.columnNameLengthSize;
        const auto name = def.slice(pos, length, "a column name");
        pos += length;
        if (db.version == Version::Jet3)
            db.codePage->append(columns[i].name, name);
        else
            appendUtf16le(columns[i].name, name);
    }

    // Definitions list columns in no particular order (Jet4 system tables go
    // alphabetically); rows and users expect column-number order.
    std::vector<std::size_t> order(numCols);
    for (std::size_t i = 0; i < numCols; ++i)
        order[i] = i;
    // Sorts positions, not the columns themselves, so that `ext` can still be looked up by its
    // original position. Columns with equal numbers keep their definition order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return columns[a].number < columns[b].number;
    });
    table.columns.clear();
    for (std::size_t i : order) {
        columns[i].compressedUnicode = (ext[i] & format::kColumnExtCompressedUnicode) != 0;
        table.columns.push_back(std::move(columns[i]));
    }
}

// Returns the pages whose bits are set in the map that `pointer` names. The row's first byte picks
// the form: one bitmap inside the row, or a list of pages that each hold a bitmap.
std::vector<std::uint32_t> readUsageMap(const Database::Impl& db, std::uint32_t pointer,
                                        const std::string& what) {
    const Format& f = *db.fmt;
    const RowPointer at = RowPointer::from(pointer);
    const PageView page = db.gate.page(at.page);
    if (page.u8(0) != format::kPageData)
        page.fail("holds " + what + " but is not a data page");
    const DataPage holder(page, f);
    const auto row = holder.row(at.row);
    if (row.empty())
        page.fail("row " + std::to_string(at.row) + " should hold " + what + " but is empty");

    std::vector<std::uint32_t> pages;
    const std::uint32_t count = db.gate.pageCount();
    auto addBits = [&](std::uint64_t firstPage, std::span<const std::uint8_t> bitmap,
                       const PageView& where) {
        for (std::size_t byte = 0; byte < bitmap.size(); ++byte) {
            if (bitmap[byte] == 0)
                continue;
            for (unsigned bit = 0; bit < 8; ++bit) {
                if ((bitmap[byte] & (1u << bit)) == 0)
                    continue;
                // Computed in 64 bits so that a damaged start near the 32-bit limit cannot wrap to
                // a small, valid-looking page. With first page 512, bit 3 of byte 2 gives 512 + 16
                // + 3 = 531.
                const std::uint64_t p = firstPage + byte * 8 + bit;
                // Only set bits are checked, since a bitmap's range may well reach beyond the end
                // of the file.
                if (p >= count)
                    where.fail(what + " lists page " + std::to_string(p) +
                               ", past the end of the file");
                pages.push_back(static_cast<std::uint32_t>(p));
            }
        }
    };

    if (row[0] == format::kUsageMapInline) {
        if (row.size() < format::kUsageMapInlineBitmapOffset)
            page.fail("row " + std::to_string(at.row) + " is too short for " + what);
        const std::uint32_t start = le::u32(row.data() + format::kUsageMapInlineStartOffset);
        addBits(start, row.subspan(format::kUsageMapInlineBitmapOffset), page);
    } else if (row[0] == format::kUsageMapReference) {
        // The number of pages one bitmap page covers. If pages have 4096 bytes and the bitmap
        // starts at byte 4, that is 4092 * 8 = 32736, so entry 2 starts at page 65472.
        const std::size_t perPage = (f.pageSize - format::kUsageBitmapPageDataOffset) * 8;
        // The first byte is the kind and the rest are 4-byte entries; leftover bytes are ignored,
        // so 69 and 70 bytes both give 17 entries.
        const std::size_t entries = (row.size() - 1) / 4;
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint32_t mapPage =
                le::u32(row.data() + format::kUsageMapReferenceEntriesOffset + 4 * i);
            // No bitmap page means no page of that range is listed. The entry still counts,
            // because its position sets the range of those after it.
            if (mapPage == 0)
                continue;
            const PageView bitmapPage = db.gate.page(mapPage);
            if (bitmapPage.u8(0) != format::kPageUsageBitmap)
                bitmapPage.fail("is listed in " + what + " but is not a page-map page");
            addBits(std::uint64_t{i} * perPage,
                    bitmapPage.bytes().subspan(format::kUsageBitmapPageDataOffset), bitmapPage);
        }
    } else {
        page.fail("row " + std::to_string(at.row) + " holds " + what + " of unknown kind " +
                  std::to_string(row[0]));
    }
    return pages;
}

} // namespace jet

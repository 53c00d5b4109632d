/*
 * Joins the pages of a table definition into one buffer and parses that buffer into a
 * TableDefinition. loadTableDefinition follows the page links; parseTableDefinition then runs a
 * DefinitionParser over the joined bytes. The header is read at fixed offsets, but the later parts
 * have no stored positions: a shared cursor, pos_, must pass through each in turn, even those
 * whose contents are dropped. Reads go through a bounds-checked reader, so a definition cut short
 * ends in a DefinitionFault naming its first page.
 */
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
// Two bytes of column number and one of order. Ten slots take 30 bytes, so the map pointer sits at
// 30 and the first page at 34, each moved on by the lead in Jet4.
constexpr std::size_t kIndexKeySlotSize = 3;
constexpr std::size_t kIndexMapOffset = kIndexKeySlots * kIndexKeySlotSize;
constexpr std::size_t kIndexFirstPageOffset = kIndexMapOffset + 4;
constexpr std::size_t kJet4IndexLead = 4;
constexpr std::size_t kLongValueMapsEntrySize = 10; // column u16, owned u32, free u32

// The definition's bytes, whose overruns name its first page.
auto definitionReader(std::span<const std::uint8_t> bytes, std::uint32_t page) {
    // The page number is captured by value, because the reader outlives this call.
    return CheckedBytes(bytes, [page](const char* what) {
        return DefinitionFault(page,
                               std::string(what) + " runs past the end of the table definition");
    });
}

} // namespace

// Copies one page at a time until a zero link. The bytes and the link are both taken before `page`
// is called again, so a span it returns need only last for one pass. `pages` is appended to, not
// cleared, and after a fault it still holds the numbers read so far.
std::vector<std::uint8_t>
loadTableDefinition(std::uint32_t first,
                    const std::function<std::span<const std::uint8_t>(std::uint32_t)>& page,
                    std::vector<std::uint32_t>* pages) {
    std::vector<std::uint8_t> bytes;
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t number = first;;) {
        const std::span<const std::uint8_t> p = page(number);
        const bool isFirst = number == first && seen.empty();
        // This one size test also covers the type byte and the link read below, which lie within
        // the continuation header's length.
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
        // The current page is already in `seen`, so a page that links to itself is caught too.
        if (seen.count(next) != 0)
            throw DefinitionFault(number, "the table definition's page chain loops back to page " +
                                              std::to_string(next));
        number = next;
    }
}

namespace {

// Reads a definition's parts in the order they are laid out, each from
// where the one before it ended.
class DefinitionParser {
  public:
    // The format and code page are held by reference and must outlive the parser.
    DefinitionParser(std::span<const std::uint8_t> bytes, const Format& f, const CodePage& codePage,
                     std::uint32_t first)
        : bytes_(bytes), def_(definitionReader(bytes, first)), f_(f), codePage_(codePage),
          first_(first) {}

    // The order of these calls is the layout order. Moving or leaving out one would make the next
    // read start at the wrong byte.
    TableDefinition parse() {
        TableDefinition t;
        const auto [numCols, numRealIdx] = header(t);
        // The per-index entries between the header and the columns are stepped over unread.
        pos_ = f_.tdefRealIndexStart + std::size_t{numRealIdx} * f_.tdefRealIndexEntrySize;
        columns(t, numCols);
        // Names form a list of their own after all the column blocks, in the same order as the
        // blocks.
        for (Column& c : t.columns)
            name(f_.columnNameLengthSize, &c.name, "a column name");
        realIndexes(t, numRealIdx);
        logicalIndexes(t.logicalIndexCount);
        longValueMaps(t);
        t.parsedLength = static_cast<std::uint32_t>(pos_);
        return t;
    }

  private:
    // The fixed header; returns the counts of columns and real indexes.
    std::pair<std::uint16_t, std::uint32_t> header(TableDefinition& t) {
        t.length = def_.u32(f_.tdefLengthOffset, "the definition's length");
        t.freeSpace = def_.u16(kPageFreeSpaceOffset, "the free-space count");
        t.rowCount = def_.u32(f_.tdefRowCountOffset, "the row count");
        t.tableType = def_.u8(f_.tdefTableTypeOffset, "the table type");
        t.maxColumns = def_.u16(f_.tdefMaxColsOffset, "the column counts");
        t.varColumnCount = def_.u16(f_.tdefNumVarColsOffset, "the column counts");
        const std::uint16_t numCols = def_.u16(f_.tdefNumColsOffset, "the column counts");
        t.logicalIndexCount = def_.u32(f_.tdefNumIndexesOffset, "the index counts");
        const std::uint32_t numRealIdx = def_.u32(f_.tdefNumRealIdxOffset, "the index counts");
        t.ownedMap = def_.u32(f_.tdefOwnedPagesOffset, "the page map pointer");
        t.freeMap = def_.u32(f_.tdefFreePagesOffset, "the page map pointer");
        // An index takes more than one byte, so a count above the byte total cannot be true: 5000
        // indexes in 4096 bytes is refused. This must come before realIndexes, which sizes its
        // vector from the count before reading a block.
        if (numRealIdx > bytes_.size() || t.logicalIndexCount > bytes_.size())
            throw DefinitionFault(first_,
                                  "the table claims more indexes than its definition can hold");
        return {numCols, numRealIdx};
    }

    void columns(TableDefinition& t, std::uint16_t count) {
        // Checks the whole list at once, before the vector grows; the returned slice is not
        // needed.
        def_.slice(pos_, std::size_t{count} * f_.columnBlockSize, "the column list");
        t.columns.resize(count);
        for (Column& c : t.columns) {
            c.type = static_cast<ColumnType>(def_.u8(pos_ + f_.colTypeOffset, "a column"));
            c.number = def_.u16(pos_ + f_.colNumberOffset, "a column");
            c.varIndex = def_.u16(pos_ + f_.colVarIndexOffset, "a column");
            c.precision = def_.u8(pos_ + f_.colPrecisionOffset, "a column");
            c.scale = def_.u8(pos_ + f_.colScaleOffset, "a column");
            c.flags = def_.u8(pos_ + f_.colFlagsOffset, "a column");
            // A zero offset means the format has no such field, and extFlags keeps its default.
            if (f_.colExtFlagsOffset != 0)
                c.extFlags = def_.u8(pos_ + f_.colExtFlagsOffset, "a column");
            c.fixedOffset = def_.u16(pos_ + f_.colFixedOffsetOffset, "a column");
            c.length = def_.u16(pos_ + f_.colLengthOffset, "a column");
            c.fixed = (c.flags & kColumnFixedFlag) != 0;
            pos_ += f_.columnBlockSize;
        }
    }

    // A name: its length, then UTF-16 (Jet4) or code-page text (Jet3).
    // `out` null passes it over.
    void name(std::size_t lengthSize, std::string* out, const char* what) {
        // The length counts bytes in both formats, so a Jet4 length of 8 is four UTF-16 units.
        const std::size_t length = lengthSize == 1 ? def_.u8(pos_, what) : def_.u16(pos_, what);
        pos_ += lengthSize;
        const auto raw = def_.slice(pos_, length, what);
        // The cursor moves before the null test, so a name passed over still leads to the next
        // one.
        pos_ += length;
        if (out == nullptr)
            return;
        if (f_.rowFieldSize == 2)
            appendUtf16le(*out, raw);
        else
            codePage_.append(*out, raw);
    }

    void realIndexes(TableDefinition& t, std::uint32_t count) {
        // A row field of two bytes marks Jet4 here, as in name().
        const std::size_t lead = f_.rowFieldSize == 2 ? kJet4IndexLead : 0;
        t.realIndexes.resize(count);
        for (RealIndexDefinition& index : t.realIndexes) {
            def_.slice(pos_, f_.realIndexBlockSize, "an index");
            for (std::size_t k = 0; k < kIndexKeySlots; ++k) {
                const std::uint16_t column =
                    def_.u16(pos_ + lead + kIndexKeySlotSize * k, "an index");
                // An empty slot is skipped and does not end the scan, so a column in a later slot
                // still counts. The order byte is not kept.
                if (column != kEndOfList)
                    index.columns.push_back(column);
            }
            index.map = def_.u32(pos_ + lead + kIndexMapOffset, "an index");
            index.firstPage = def_.u32(pos_ + lead + kIndexFirstPageOffset, "an index");
            // Moves by the format's block size, not by the bytes read, so that any trailing fields
            // are passed.
            pos_ += f_.realIndexBlockSize;
        }
    }

    // Their blocks, then their names; nothing of them is kept.
    void logicalIndexes(std::uint32_t count) {
        def_.slice(pos_, std::size_t{count} * f_.logicalIndexBlockSize, "the index list");
        pos_ += std::size_t{count} * f_.logicalIndexBlockSize;
        // Names vary in length, so each length has to be read to find where the long-value list
        // starts.
        for (std::uint32_t i = 0; i < count; ++i)
            name(f_.indexNameLengthSize, nullptr, "an index name");
    }

    // The list has no count. Each entry moves the cursor ten bytes, so without an end mark the
    // reader runs out of bytes and throws.
    void longValueMaps(TableDefinition& t) {
        for (;;) {
            const std::uint16_t column = def_.u16(pos_, "the long-value column list");
            if (column == kEndOfList) {
                pos_ += 2;
                return;
            }
            // Covers the two direct reads from bytes_ below, which have no check of their own.
            def_.slice(pos_, kLongValueMapsEntrySize, "the long-value column list");
            t.longValueMaps.push_back(
                {column, le::u32(bytes_.data() + pos_ + 2), le::u32(bytes_.data() + pos_ + 6)});
            pos_ += kLongValueMapsEntrySize;
        }
    }

    std::span<const std::uint8_t> bytes_;
    // The reader's type contains a lambda and cannot be written out; the call inside decltype is
    // never run.
    decltype(definitionReader({}, 0)) def_;
    const Format& f_;
    const CodePage& codePage_;
    std::uint32_t first_;
    std::size_t pos_ = 0;
};

} // namespace

TableDefinition parseTableDefinition(std::span<const std::uint8_t> bytes, const Format& f,
                                     const CodePage& codePage, std::uint32_t first) {
    return DefinitionParser(bytes, f, codePage, first).parse();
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
    // Any type not listed gets 0 as well, so a new type with one size needs its own case.
    default:
        return 0;
    }
}

} // namespace jet::format

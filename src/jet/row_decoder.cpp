#include "row_decoder.h"

#include "data_page.h"
#include "values.h"

#include <algorithm>

namespace jet {

// Where the parts of one row are: fixed data after the column count, the
// null mask at the very end, the variable-offset table just before it.
struct RowDecoder::Layout {
    std::span<const std::uint8_t> bytes;
    const PageView* page;
    std::uint16_t rowNumber;
    std::size_t columnCount; // as written in the row; later columns are NULL
    std::size_t fixedStart;
    std::size_t maskStart;
    std::size_t varCount;
    std::size_t varCountPos; // where the variable-column count sits
    std::size_t jumpCount;   // Jet3: high-byte jump entries

    [[noreturn]] void fail(const std::string& what) const {
        page->fail("row " + std::to_string(rowNumber) + ": " + what);
    }

    bool present(std::size_t number) const {
        if (number >= columnCount)
            return false;
        return (bytes[maskStart + number / 8] >> (number % 8) & 1) != 0;
    }

    // The start of variable entry `i` (i == varCount is the end of the data).
    std::size_t varOffset(std::size_t i, bool jet3) const {
        if (jet3) {
            const std::size_t back = jumpCount + 1 + i;
            if (back > varCountPos)
                fail("its variable-column table runs past its start");
            std::size_t offset = bytes[varCountPos - back];
            for (std::size_t k = 0; k < jumpCount; ++k)
                if (bytes[varCountPos - 1 - k] <= i)
                    offset += 256;
            return offset;
        }
        const std::size_t back = 2 + 2 * i;
        if (back > varCountPos)
            fail("its variable-column table runs past its start");
        return le::u16(bytes.data() + varCountPos - back);
    }
};

RowDecoder::RowDecoder(const Table::Impl& table, const std::span<const std::size_t>* only)
    : db_(*table.db), table_(table), fmt_(*table.db->fmt) {
    if (only == nullptr) {
        wanted_.resize(table.columns.size());
        for (std::size_t i = 0; i < wanted_.size(); ++i)
            wanted_[i] = i;
    } else {
        wanted_.assign(only->begin(), only->end());
    }
    for (std::size_t c : wanted_)
        if (c >= table.columns.size())
            throw Error(db_.gate.name() + ": table " + table.name + " has no column number " +
                        std::to_string(c));
    linkBudget_ = std::uint64_t{db_.gate.pageCount()} * 256;
    spans_.resize(wanted_.size());
    nulls_.resize(wanted_.size());
    cells_.resize(wanted_.size());
}

std::span<const Cell> RowDecoder::decode(std::span<const std::uint8_t> row, const PageView& page,
                                         std::uint16_t rowNumber) {
    const bool jet3 = db_.version == Version::Jet3;
    Layout l{};
    l.bytes = row;
    l.page = &page;
    l.rowNumber = rowNumber;
    const std::size_t field = fmt_.rowFieldSize;
    if (row.size() < field)
        l.fail("is too short to hold its column count");
    l.columnCount = jet3 ? row[0] : le::u16(row.data());
    l.fixedStart = field;
    const std::size_t maskSize = (l.columnCount + 7) / 8;
    if (row.size() < field + maskSize + field)
        l.fail("is too short for its " + std::to_string(l.columnCount) + " columns");
    l.maskStart = row.size() - maskSize;
    l.varCountPos = l.maskStart - field;
    l.varCount = jet3 ? row[l.varCountPos] : le::u16(row.data() + l.varCountPos);
    l.jumpCount = jet3 ? (row.size() - 1) / 256 : 0;

    arena_.clear();
    for (std::size_t i = 0; i < wanted_.size(); ++i) {
        const std::size_t before = arena_.size();
        nulls_[i] = false;
        const Column& column = table_.columns[wanted_[i]];
        if (column.type == ColumnType::Boolean) {
            arena_.push_back(l.present(column.number) ? '1' : '0');
        } else if (!l.present(column.number)) {
            nulls_[i] = true;
        } else {
            nulls_[i] = !decodeColumn(column, l);
        }
        spans_[i] = {before, arena_.size() - before};
    }
    for (std::size_t i = 0; i < wanted_.size(); ++i)
        cells_[i] = Cell{nulls_[i], nulls_[i] ? std::string_view{}
                                              : std::string_view(arena_).substr(spans_[i].first,
                                                                                spans_[i].second)};
    return cells_;
}

bool RowDecoder::decodeColumn(const Column& column, const Layout& l) {
    const bool jet3 = db_.version == Version::Jet3;
    if (column.fixed) {
        const std::size_t size = fixedSize(column.type, column.length);
        const std::size_t pos = l.fixedStart + column.fixedOffset;
        if (pos + size > l.varCountPos)
            l.fail("column " + column.name + " runs past the end of the row");
        const std::uint8_t* p = l.bytes.data() + pos;
        switch (column.type) {
        case ColumnType::Byte:
            appendInteger(arena_, p[0]);
            return true;
        case ColumnType::Integer:
            appendInteger(arena_, le::i16(p));
            return true;
        case ColumnType::Long:
        case ColumnType::Complex:
            appendInteger(arena_, le::i32(p));
            return true;
        case ColumnType::BigInt:
            appendInteger(arena_, le::i64(p));
            return true;
        case ColumnType::Currency:
            appendCurrency(arena_, le::i64(p));
            return true;
        case ColumnType::Single:
            appendSingle(arena_, le::f32(p));
            return true;
        case ColumnType::Double:
            appendDouble(arena_, le::f64(p));
            return true;
        case ColumnType::DateTime:
            appendDateTime(arena_, le::f64(p));
            return true;
        case ColumnType::Guid:
            appendGuid(arena_, {p, 16});
            return true;
        case ColumnType::Numeric:
            appendNumeric(arena_, {p, 17}, column.scale);
            return true;
        default:
            appendVariable(column, {p, size}, l);
            return true;
        }
    }
    if (column.varIndex >= l.varCount)
        return false; // added after this row was written: NULL
    const std::size_t start = l.varOffset(column.varIndex, jet3);
    const std::size_t end = l.varOffset(column.varIndex + 1u, jet3);
    if (start < l.fixedStart || start > end || end > l.varCountPos)
        l.fail("column " + column.name + " has its data outside the row");
    appendVariable(column, l.bytes.subspan(start, end - start), l);
    return true;
}

void RowDecoder::appendText(std::span<const std::uint8_t> bytes) {
    if (db_.version == Version::Jet3)
        db_.codePage->append(arena_, bytes);
    else
        appendJet4Text(arena_, bytes);
}

void RowDecoder::appendVariable(const Column& column, std::span<const std::uint8_t> bytes,
                                const Layout& l) {
    switch (column.type) {
    case ColumnType::Text:
        appendText(bytes);
        return;
    case ColumnType::Memo:
    case ColumnType::Ole:
        if (!bytes.empty())
            appendLongValue(column, bytes, l);
        return;
    default:
        appendHex(arena_, bytes);
        return;
    }
}

void RowDecoder::appendLongValue(const Column& column, std::span<const std::uint8_t> def,
                                 const Layout& l) {
    if (def.size() < format::kLongValueDefSize)
        l.fail("column " + column.name + " holds a long value shorter than its header");
    const std::size_t length = le::u24(def.data() + format::kLongValueLengthOffset);
    const std::uint8_t kind = def[format::kLongValueTypeOffset];
    const RowPointer at = RowPointer::from(le::u32(def.data() + format::kLongValuePointerOffset));
    std::span<const std::uint8_t> data;

    // Long-value rows sit on data pages marked "LVAL".
    auto lvalRow = [&](RowPointer p) {
        const PageView page = db_.gate.page(p.page);
        if (page.u8(0) != format::kPageData)
            page.fail("holds part of a long value but is not a data page");
        return DataPage(page, fmt_).row(p.row);
    };

    if (kind == format::kLongValueInline) {
        if (length > def.size() - format::kLongValueDefSize)
            l.fail("column " + column.name + " holds a long value longer than its space");
        data = def.subspan(format::kLongValueDefSize, length);
    } else if (kind == format::kLongValueSingle) {
        const auto row = lvalRow(at);
        if (row.size() < length)
            db_.fail("page " + std::to_string(at.page) + ": long-value row " +
                     std::to_string(at.row) + " is shorter than its value");
        data = row.first(length);
    } else if (kind == format::kLongValueChain) {
        longValue_.clear();
        seenLinks_.clear();
        RowPointer p = at;
        while (longValue_.size() < length) {
            const std::uint32_t key = (p.page << 8) | p.row;
            if (linkBudget_-- == 0)
                db_.fail("page " + std::to_string(p.page) +
                         ": long values visit more rows than the file holds");
            if (!seenLinks_.insert(key).second)
                db_.fail("page " + std::to_string(p.page) + ": long-value chain loops at row " +
                         std::to_string(p.row));
            const auto row = lvalRow(p);
            if (row.size() < format::kRowPointerSize)
                db_.fail("page " + std::to_string(p.page) + ": long-value row " +
                         std::to_string(p.row) + " is too short for its link");
            const std::uint32_t next = le::u32(row.data());
            const auto chunk = row.subspan(format::kRowPointerSize);
            const std::size_t take = std::min(chunk.size(), length - longValue_.size());
            longValue_.insert(longValue_.end(), chunk.begin(),
                              chunk.begin() + static_cast<std::ptrdiff_t>(take));
            if (longValue_.size() >= length)
                break;
            if (next == 0)
                l.fail("column " + column.name + ": its long value ends after " +
                       std::to_string(longValue_.size()) + " of " + std::to_string(length) +
                       " bytes");
            p = RowPointer::from(next);
        }
        data = longValue_;
    } else {
        l.fail("column " + column.name + " holds a long value of unknown kind " +
               std::to_string(kind));
    }

    if (column.type == ColumnType::Memo)
        appendText(data);
    else
        appendHex(arena_, data);
}

} // namespace jet

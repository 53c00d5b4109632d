/*
 * Turns one raw table row into a display cell for each requested column. decode() parses the row's
 * layout, decodeColumn() finds a column's bytes, and appendValue() picks the text form for its
 * type, passing long values to appendLongValue(), which gathers them from the row or from other
 * pages first. All text goes into one arena and the returned cells are views into it, so the next
 * decode() invalidates them. The budget for long-value links runs down over every row the decoder
 * handles, while the other buffers start afresh.
 */
#include "row_decoder.h"

#include "data_page.h"
#include "format/extended_date_time.h"
#include "format/long_value.h"
#include "format/row.h"
#include "values.h"

#include <algorithm>

namespace jet {

// One row's layout, with where it lies for messages.
struct RowDecoder::Layout {
    format::RowLayout row;
    // Borrowed from the caller of decode(), so a Layout must not outlive that call.
    const PageView* page;
    std::uint16_t rowNumber;

    // Being noreturn lets callers omit a return or break after it; in appendFixedSize() this is
    // what keeps a bad extended date from running on into the GUID case.
    [[noreturn]] void fail(const std::string& what) const {
        page->fail("row " + std::to_string(rowNumber) + ": " + what);
    }
};

// The order and any repeats in `only` are kept: {2, 0, 2} gives three cells, the first and last
// both from column 2. An empty list gives no cells, unlike a null pointer, which gives every
// column.
RowDecoder::RowDecoder(const Table::Impl& table, const std::span<const std::size_t>* only,
                       PageGate::Runs& runs)
    : db_(*table.db), table_(table), fmt_(*table.db->fmt), runs_(runs) {
    if (only == nullptr) {
        wanted_.resize(table.columns.size());
        for (std::size_t i = 0; i < wanted_.size(); ++i)
            wanted_[i] = i;
    } else {
        wanted_.assign(only->begin(), only->end());
    }
    // Checked once here so that decode() can index table.columns without a test for every row.
    for (std::size_t c : wanted_)
        if (c >= table.columns.size())
            throw Error(db_.gate.name() + ": table " + table.name + " has no column number " +
                        std::to_string(c));
    // A file of 10 pages allows 2560 links. This is set once and not refilled between rows.
    linkBudget_ = std::uint64_t{db_.gate.pageCount()} * 256;
    spans_.resize(wanted_.size());
    nulls_.resize(wanted_.size());
    cells_.resize(wanted_.size());
}

std::span<const Cell> RowDecoder::decode(std::span<const std::uint8_t> row, const PageView& page,
                                         std::uint16_t rowNumber) {
    // No Layout exists yet to report through, so a malformed row is reported through the page
    // directly.
    const auto layout = [&] {
        try {
            return format::RowLayout(row, db_.version == Version::Jet3, table_.varColumnCount > 0);
        } catch (const format::RowFault& f) {
            page.fail("row " + std::to_string(rowNumber) + ": " + f.what());
        }
    };
    const Layout l{layout(), &page, rowNumber};

    arena_.clear();
    for (std::size_t i = 0; i < wanted_.size(); ++i) {
        const std::size_t before = arena_.size();
        nulls_[i] = false;
        const Column& column = table_.columns[wanted_[i]];
        // The presence bit is itself the value here, so a Boolean cell is '0' or '1' and never
        // NULL. This test must come before the one that takes an absent column for NULL.
        if (column.type == ColumnType::Boolean) {
            arena_.push_back(l.row.present(column.number) ? '1' : '0');
        } else if (!l.row.present(column.number)) {
            nulls_[i] = true;
        } else {
            nulls_[i] = !decodeColumn(column, l);
        }
        // Kept as an offset and length because later columns may make the arena reallocate, which
        // would leave a view taken now dangling.
        spans_[i] = {before, arena_.size() - before};
    }
    // The arena has stopped growing, so views into it now hold. After "12" and "abc" the spans are
    // {0, 2} and {2, 3}. The null flag is what tells a NULL cell from an empty text, since both
    // have an empty view.
    for (std::size_t i = 0; i < wanted_.size(); ++i)
        cells_[i] = Cell{nulls_[i], nulls_[i] ? std::string_view{}
                                              : std::string_view(arena_).substr(spans_[i].first,
                                                                                spans_[i].second)};
    return cells_;
}

// The readers below take a bare pointer and check no length, so the caller must already have made
// sure that `bytes` covers the type's size, as appendValue() does.
void RowDecoder::appendFixedSize(const Column& column, std::span<const std::uint8_t> bytes,
                                 const Layout& l) {
    const std::uint8_t* p = bytes.data();
    switch (column.type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Complex:
    case ColumnType::BigInt:
        appendInteger(arena_, *fixedInteger(column.type, p));
        return;
    case ColumnType::Currency:
        appendCurrency(arena_, le::i64(p));
        return;
    case ColumnType::Single:
        appendSingle(arena_, le::f32(p));
        return;
    case ColumnType::Double:
        appendDouble(arena_, le::f64(p));
        return;
    case ColumnType::DateTime:
        appendDateTime(arena_, le::f64(p));
        return;
    case ColumnType::ExtendedDateTime:
        if (const auto when = format::readExtendedDateTime(bytes)) {
            appendExtendedDateTime(arena_, when->days, when->seconds, when->ticks);
            return;
        }
        l.fail("column " + column.name + " holds no extended date and time");
    case ColumnType::Guid:
        appendGuid(arena_, bytes.first(16));
        return;
    case ColumnType::Numeric:
        appendNumeric(arena_, bytes.first(17), column.scale);
        return;
    // A type that has a size but no case above is shown as the hex of all its bytes.
    default:
        appendHex(arena_, bytes);
        return;
    }
}

bool RowDecoder::decodeColumn(const Column& column, const Layout& l) {
    std::span<const std::uint8_t> value;
    if (column.fixed) {
        try {
            value = l.row.fixedField(column.fixedOffset, fixedSize(column.type, column.length));
        } catch (const format::RowFault& f) {
            l.fail("column " + column.name + " " + f.what());
        }
    } else {
        // Variable values are found by index, and a row holds only as many as its table had when
        // the row was written. With varCount() 3, a column of varIndex 3 has no entry to read.
        if (column.varIndex >= l.row.varCount())
            return false; // added after this row was written: NULL
        try {
            value = l.row.variable(column.varIndex);
        } catch (const format::RowFault&) {
            l.fail("column " + column.name + " has its data outside the row");
        }
    }
    return appendValue(column, value, l);
}

bool RowDecoder::appendValue(const Column& column, std::span<const std::uint8_t> bytes,
                             const Layout& l) {
    // A number, date or GUID reads the same whether the column keeps it in
    // the fixed area or, with its fixed-length flag clear, among the
    // variable-length values; there it may also hold no bytes at all.
    if (const std::size_t size = typeSize(column.type); size != 0) {
        // Only a variable-length column may be empty, and that means NULL. A fixed column with no
        // bytes falls through to the size check and fails.
        if (bytes.empty() && !column.fixed)
            return false;
        // Surplus bytes are accepted, as the typed readers use only the leading ones.
        if (bytes.size() < size)
            l.fail("column " + column.name + " holds " + std::to_string(bytes.size()) +
                   " bytes, too few for its type");
        appendFixedSize(column, bytes, l);
        return true;
    }
    switch (column.type) {
    case ColumnType::Text:
        appendText(bytes);
        return true;
    case ColumnType::Memo:
    case ColumnType::Ole:
        // An empty field gives an empty cell, not NULL: the presence bit already said that the
        // column has a value.
        if (!bytes.empty())
            appendLongValue(column, bytes, l);
        return true;
    default:
        appendHex(arena_, bytes);
        return true;
    }
}

void RowDecoder::appendText(std::span<const std::uint8_t> bytes) {
    if (db_.version == Version::Jet3)
        db_.codePage->append(arena_, bytes);
    else
        appendJet4Text(arena_, bytes);
}

// The definition `def` gives a length, a kind and a row pointer. The kind decides where the bytes
// lie: after the definition itself, in one long-value row, or spread over a chain of them. Each
// branch leaves exactly `length` bytes in `data`, and only then is text or hex made from them.
void RowDecoder::appendLongValue(const Column& column, std::span<const std::uint8_t> def,
                                 const Layout& l) {
    const std::optional<format::LongValueRef> ref = format::readLongValueRef(def);
    if (!ref)
        l.fail("column " + column.name + " holds a long value shorter than its header");
    const std::size_t length = ref->length;
    const std::uint8_t kind = ref->kind;
    const RowPointer at = ref->at;
    std::span<const std::uint8_t> data;

    // Long-value rows sit on data pages marked "LVAL".
    auto lvalRow = [&](RowPointer p) {
        const PageView page = db_.gate.page(p.page, runs_);
        if (page.u8(0) != format::kPageData)
            page.fail("holds part of a long value but is not a data page");
        return DataPage(page, fmt_).row(p.row);
    };

    // Compared with the space left after the definition, so that subspan() cannot run past the
    // field. Bytes beyond `length` are ignored.
    if (kind == format::kLongValueInline) {
        if (length > def.size() - format::kLongValueDefSize)
            l.fail("column " + column.name + " holds a long value longer than its space");
        data = def.subspan(format::kLongValueDefSize, length);
    } else if (kind == format::kLongValueSingle) {
        // The row may be longer than the value; the definition's length decides how much is used.
        const auto row = lvalRow(at);
        if (row.size() < length)
            db_.fail("page " + std::to_string(at.page) + ": long-value row " +
                     std::to_string(at.row) + " is shorter than its value");
        data = row.first(length);
    } else if (kind == format::kLongValueChain) {
        // Each link holds a pointer to the next row and a chunk of the value. For a length of 10
        // and chunks of 6 and 7 bytes, the first gives 6 and the second min(7, 4) = 4. A length of
        // zero reads no row at all.
        longValue_.clear();
        seenLinks_.clear();
        RowPointer p = at;
        while (longValue_.size() < length) {
            const std::uint32_t key = p.raw();
            // The budget bounds the links of the whole scan, the set below only those of one
            // value. Both are tested before the row is read, so a chain of empty chunks, which
            // never adds to longValue_, still ends.
            if (linkBudget_-- == 0)
                db_.fail("page " + std::to_string(p.page) +
                         ": long values visit more rows than the file holds");
            if (!seenLinks_.insert(key).second)
                db_.fail("page " + std::to_string(p.page) + ": long-value chain loops at row " +
                         std::to_string(p.row));
            const std::optional<format::ChainLink> link = format::readChainLink(lvalRow(p));
            if (!link)
                db_.fail("page " + std::to_string(p.page) + ": long-value row " +
                         std::to_string(p.row) + " is too short for its link");
            const std::uint32_t next = link->next;
            const auto chunk = link->chunk;
            const std::size_t take = std::min(chunk.size(), length - longValue_.size());
            longValue_.insert(longValue_.end(), chunk.begin(),
                              chunk.begin() + static_cast<std::ptrdiff_t>(take));
            // Leaving before `next` is looked at means that the last link needed may hold any
            // pointer; a zero counts as an error only while bytes are still owed.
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

    // Text is decoded once over the joined bytes, so a character split between two chain rows
    // comes out whole.
    if (column.type == ColumnType::Memo)
        appendText(data);
    else
        appendHex(arena_, data);
}

} // namespace jet

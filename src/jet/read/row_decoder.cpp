/*
 * Turns the bytes of one stored row into display text for the wanted columns, or hands back a
 * single column's raw bytes. Each row is first parsed into a layout; a column's bytes are then
 * located, unwrapped if calculated, followed to other pages if they are a long value, and
 * formatted onto the end of one shared arena. The arena, the cells and the long-value buffer
 * belong to the decoder and are reused, so results last only until the next call that refills
 * them. Parse faults are turned into errors that say where the bad data lies.
 */
#include "jet/read/row_decoder.h"

#include "jet/format/calculated_value.h"
#include "jet/format/data_page.h"
#include "jet/format/extended_date_time.h"
#include "jet/format/long_value.h"
#include "jet/format/row.h"
#include "jet/format/table_definition.h"
#include "jet/read/values.h"

#include <algorithm>

namespace jet {

// One row's layout, with where it lies for messages.
struct RowDecoder::Layout {
    format::RowLayout row;
    const PageView* page;
    std::uint16_t rowNumber;

    [[noreturn]] void fail(const std::string& what) const {
        page->fail("row " + std::to_string(rowNumber) + ": " + what);
    }
};

// A null `only` selects every column in table order, while a pointer to an empty span selects
// none, and rows then decode to no cells.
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
    // Column numbers are checked once here, because decode() indexes table_.columns with them
    // unchecked for each row.
    for (std::size_t c : wanted_)
        if (c >= table.columns.size())
            throw Error(db_.gate.name() + ": table " + table.name + " has no column number " +
                        std::to_string(c));
    // Allows 256 chain links for each page of the file, so a file of 10 pages allows 2560 and the
    // next one fails. The budget is spent over all the rows this decoder reads and is not refilled
    // for each. The count is widened to 64 bits before multiplying so that a large file cannot
    // overflow it.
    linkBudget_ = std::uint64_t{db_.gate.pageCount()} * 256;
    spans_.resize(wanted_.size());
    cells_.resize(wanted_.size());
}

// A RowFault tells only what is wrong, so it is caught here and raised again through the page with
// the row number added. The last argument tells the parser whether rows of this table have a
// variable part at all.
format::RowLayout RowDecoder::layout(std::span<const std::uint8_t> row, const PageView& page,
                                     std::uint16_t rowNumber) const {
    try {
        return format::RowLayout(row, db_.version == Version::Jet3, table_.varColumnCount > 0);
    } catch (const format::RowFault& f) {
        page.fail("row " + std::to_string(rowNumber) + ": " + f.what());
    }
}

// Cells come back in the order of the wanted columns, and their text points into arena_, which the
// next call clears.
std::span<const Cell> RowDecoder::decode(std::span<const std::uint8_t> row, const PageView& page,
                                         std::uint16_t rowNumber) {
    const Layout l{layout(row, page, rowNumber), &page, rowNumber};

    arena_.clear();
    for (std::size_t i = 0; i < wanted_.size(); ++i) {
        // Offsets are kept instead of views because a growing arena may move its storage. A
        // Boolean 1 followed by a Long 42 leaves "142" in the arena, with spans {0, 1} and {1, 2}.
        const std::size_t before = arena_.size();
        bool null = false;
        // For a plain Boolean the row's presence flag is the value itself, so a clear flag gives
        // 0. For other columns a clear flag means NULL, and no bytes are looked up.
        const Column& column = table_.columns[wanted_[i]];
        // A calculated Yes/No keeps its value in the row, as other results do.
        if (column.type == ColumnType::Boolean && !column.calculated())
            arena_.push_back(l.row.present(column.number) ? '1' : '0');
        else
            null = !l.row.present(column.number) || !decodeColumn(column, l);
        cells_[i].null = null;
        spans_[i] = {before, arena_.size() - before};
    }
    // The arena has stopped growing: the views into it hold.
    const std::string_view arena(arena_);
    // NULL and empty text both end up with an empty view; only the null flag tells them apart.
    for (std::size_t i = 0; i < wanted_.size(); ++i)
        cells_[i].text =
            cells_[i].null ? std::string_view{} : arena.substr(spans_[i].first, spans_[i].second);
    return cells_;
}

// The caller must have checked that `bytes` is at least as long as the type needs, as the reads
// below do not check it.
void RowDecoder::appendFixedSize(const Column& column, std::span<const std::uint8_t> bytes,
                                 const Layout& l) {
    const std::uint8_t* p = bytes.data();
    switch (column.type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Complex:
    case ColumnType::BigInt:
        // The dereference holds because these five types are exactly the ones for which
        // fixedInteger() returns a value.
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
        // Only a minimum length was checked, so the bytes may run on past the value; just the
        // leading 16 are taken, as the leading 17 are for Numeric.
        appendGuid(arena_, bytes.first(16));
        return;
    case ColumnType::Numeric:
        appendNumeric(arena_, bytes.first(17), column.scale);
        return;
    default:
        appendHex(arena_, bytes);
        return;
    }
}

// Returns nullopt when the row has no such field, which is NULL. An empty span is a field that is
// there with no bytes, and its meaning is left to the column's type.
std::optional<std::span<const std::uint8_t>> RowDecoder::storedField(const Column& column,
                                                                     const Layout& l) const {
    if (column.fixed) {
        // A calculated column keeps its wrapped value in the length it declares.
        const std::size_t size =
            column.calculated() ? column.length : fixedSize(column.type, column.length);
        try {
            return l.row.fixedField(column.fixedOffset, size);
        } catch (const format::RowFault& f) {
            l.fail("column " + column.name + " " + f.what());
        }
    }
    // Indexes count from 0: a row written with 3 variable fields answers for 0 to 2, and a column
    // with index 3 is not in it.
    if (column.varIndex >= l.row.varCount())
        return std::nullopt; // added after this row was written: NULL
    try {
        return l.row.variable(column.varIndex);
    } catch (const format::RowFault&) {
        l.fail("column " + column.name + " has its data outside the row");
    }
}

// False means NULL, and in that case nothing has been added to the arena.
bool RowDecoder::decodeColumn(const Column& column, const Layout& l) {
    const auto value = storedField(column, l);
    if (!value)
        return false;
    return column.calculated() ? appendCalculated(column, *value, l)
                               : appendValue(column, *value, l);
}

// Here `column` indexes the table's columns, not the wanted ones. An absent, NULL or zero-length
// value gives an empty span in each case. A calculated value comes back still in its wrapper. Long
// values are followed to their data, so the result may lie in longValue_ and be overwritten by the
// next one read.
std::span<const std::uint8_t> RowDecoder::storedValue(std::span<const std::uint8_t> row,
                                                      const PageView& page, std::uint16_t rowNumber,
                                                      std::size_t column) {
    const Layout l{layout(row, page, rowNumber), &page, rowNumber};
    const Column& c = table_.columns.at(column);
    if (!l.row.present(c.number))
        return {};
    const auto value = storedField(c, l);
    if (!value || value->empty())
        return {};
    if (c.type == ColumnType::Memo || c.type == ColumnType::Ole)
        return longValue(c, *value, l);
    return *value;
}

bool RowDecoder::appendValue(const Column& column, std::span<const std::uint8_t> bytes,
                             const Layout& l) {
    // A number, date or GUID reads the same whether the column keeps it in
    // the fixed area or, with its fixed-length flag clear, among the
    // variable-length values; there it may also hold no bytes at all.
    if (const std::size_t size = format::typeSize(column.type); size != 0) {
        if (bytes.empty() && !column.fixed)
            return false;
        // Guards the unchecked reads in appendFixedSize(): a Long with 3 bytes fails here. Extra
        // bytes are accepted.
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
        // A Memo with no bytes is empty text, not NULL. It has no header either, so longValue()
        // would refuse it.
        if (!bytes.empty())
            appendText(longValue(column, bytes, l));
        return true;
    case ColumnType::Ole:
        if (!bytes.empty())
            appendHex(arena_, longValue(column, bytes, l));
        return true;
    default:
        appendHex(arena_, bytes);
        return true;
    }
}

bool RowDecoder::appendCalculated(const Column& column, std::span<const std::uint8_t> stored,
                                  const Layout& l) {
    if (stored.empty())
        return false;
    // For these types the wrapper lies inside the long value, so the reference must be followed
    // before unwrapping; otherwise its header would be taken for the wrapper.
    if (column.type == ColumnType::Memo || column.type == ColumnType::Ole)
        stored = longValue(column, stored, l);
    const auto value = format::readCalculatedValue(stored);
    if (!value)
        l.fail("column " + column.name + " holds a calculated value cut short");
    // Access keeps an empty result for an expression that gave no value.
    if (value->empty())
        return false;
    switch (column.type) {
    case ColumnType::Boolean:
        arena_.push_back((*value)[0] != 0 ? '1' : '0');
        return true;
    case ColumnType::Numeric:
        // The scale comes from the stored result, not from column.scale as for an ordinary
        // Numeric.
        if (const auto n = format::readCalculatedNumeric(*value)) {
            appendNumeric(arena_, n->numeric, n->scale);
            return true;
        }
        l.fail("column " + column.name + " holds a calculated number cut short");
    case ColumnType::Text:
    case ColumnType::Memo:
        appendText(*value);
        return true;
    case ColumnType::Ole:
        appendHex(arena_, *value);
        return true;
    default:
        // Numbers, dates and GUIDs share the ordinary path and its length check. Memo and Ole are
        // handled above, so their long value is not followed a second time.
        return appendValue(column, *value, l);
    }
}

void RowDecoder::appendText(std::span<const std::uint8_t> bytes) {
    if (db_.version == Version::Jet3)
        db_.codePage->append(arena_, bytes);
    else
        appendJet4Text(arena_, bytes);
}

// An inline value is returned as a view into `def`; the other kinds are copied to longValue_,
// which the next such value overwrites.
std::span<const std::uint8_t>
RowDecoder::longValue(const Column& column, std::span<const std::uint8_t> def, const Layout& l) {
    const std::optional<format::LongValueRef> ref = format::readLongValueRef(def);
    if (!ref)
        l.fail("column " + column.name + " holds a long value shorter than its header");
    switch (ref->kind) {
    case format::kLongValueInline:
        // A definition shorter than its header was refused above, so the subtraction cannot wrap.
        // With 20 bytes after the header, a length of 20 passes and 21 fails.
        if (ref->length > def.size() - format::kLongValueDefSize)
            l.fail("column " + column.name + " holds a long value longer than its space");
        return def.subspan(format::kLongValueDefSize, ref->length);
    case format::kLongValueSingle:
        return singleLongValue(ref->at, ref->length);
    case format::kLongValueChain:
        return chainedLongValue(column, ref->at, ref->length, l);
    default:
        l.fail("column " + column.name + " holds a long value of unknown kind " +
               std::to_string(ref->kind));
    }
}

// Long-value rows sit on data pages marked "LVAL".
std::span<const std::uint8_t> RowDecoder::longValueRow(RowPointer p) {
    const PageView page = db_.gate.page(p.page, runs_);
    // The pointer comes from stored data and could name any page, so the type byte is checked
    // before the page is read as rows.
    if (page.u8(0) != format::kPageData)
        page.fail("holds part of a long value but is not a data page");
    return DataPage(page, fmt_).row(p.row);
}

std::span<const std::uint8_t> RowDecoder::singleLongValue(RowPointer at, std::size_t length) {
    const auto row = longValueRow(at);
    if (row.size() < length)
        db_.fail("page " + std::to_string(at.page) + ": long-value row " + std::to_string(at.row) +
                 " is shorter than its value");
    // Kept, as a chain is, for as long as the caller needs it: the page
    // read on demand may go once its view does.
    longValue_.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(length));
    return longValue_;
}

// The declared length, not the end of the chain, decides when to stop. For 5000 bytes in chunks of
// 2000, the loop takes 2000, 2000 and then 1000. A length of 0 follows no link.
std::span<const std::uint8_t> RowDecoder::chainedLongValue(const Column& column, RowPointer p,
                                                           std::size_t length, const Layout& l) {
    longValue_.clear();
    seenLinks_.clear();
    while (longValue_.size() < length) {
        // The set below catches a loop within one chain; the budget also bounds many chains that
        // together keep visiting the same rows.
        if (linkBudget_-- == 0)
            db_.fail("page " + std::to_string(p.page) +
                     ": long values visit more rows than the file holds");
        if (!seenLinks_.insert(p.raw()).second)
            db_.fail("page " + std::to_string(p.page) + ": long-value chain loops at row " +
                     std::to_string(p.row));
        const std::optional<format::ChainLink> link = format::readChainLink(longValueRow(p));
        if (!link)
            db_.fail("page " + std::to_string(p.page) + ": long-value row " +
                     std::to_string(p.row) + " is too short for its link");
        const std::size_t take = std::min(link->chunk.size(), length - longValue_.size());
        longValue_.insert(longValue_.end(), link->chunk.begin(),
                          link->chunk.begin() + static_cast<std::ptrdiff_t>(take));
        // Tested before the next link, since a zero link is the normal end once the value is
        // complete and a fault only while bytes are still owed.
        if (longValue_.size() >= length)
            break;
        if (link->next == 0)
            l.fail("column " + column.name + ": its long value ends after " +
                   std::to_string(longValue_.size()) + " of " + std::to_string(length) + " bytes");
        p = RowPointer::from(link->next);
    }
    return longValue_;
}

} // namespace jet

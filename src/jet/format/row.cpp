/*
 * Splits a stored row into its parts and builds a row from parts, with the same arithmetic in both
 * directions. The RowLayout constructor works inward from the row's end to fix where the mask, the
 * counts and the data end lie, and the accessors rest on those positions. It checks only that the
 * tables fit; the offsets in them are judged when variable, fixedArea or firstBadOffset uses them.
 * writeRow asks rowLength for the finished size first, because Jet3's jump count depends on it.
 */
#include "jet/format/row.h"

#include "jet/base/endian.h"

namespace jet::format {

namespace {

// Jet3 rows: how many jump entries a row of `length` bytes carries.
std::size_t jumpEntries(std::size_t length) {
    // Offsets in a 256-byte row stop at 255 and need no jump; 257 bytes need one. The zero test
    // keeps length - 1 from wrapping.
    return length == 0 ? 0 : (length - 1) / 256;
}

} // namespace

RowLayout::RowLayout(std::span<const std::uint8_t> row, bool jet3, bool varTable)
    : row_(row), jet3_(jet3), varTable_(varTable), field_(jet3 ? 1 : 2) {
    if (row.size() < field_)
        throw RowFault("is too short to hold its column count");
    columnCount_ = jet3 ? row[0] : le::u16(row.data());
    const std::size_t maskSize = nullMaskSize(columnCount_);
    if (!varTable) {
        if (row.size() < field_ + maskSize)
            throw RowFault("is too short for its " + std::to_string(columnCount_) + " columns");
        maskStart_ = row.size() - maskSize;
        varCountAt_ = maskStart_;
        dataEnd_ = maskStart_;
        return;
    }
    if (row.size() < field_ + maskSize + field_)
        throw RowFault("is too short for its " + std::to_string(columnCount_) + " columns");
    maskStart_ = row.size() - maskSize;
    varCountAt_ = maskStart_ - field_;
    varCount_ = jet3 ? row[varCountAt_] : le::u16(row.data() + varCountAt_);
    if (!jet3) {
        const std::size_t table = 2 * (varCount_ + 1);
        // Compared before subtracting, since the unsigned difference would wrap to a huge data
        // end.
        if (table > varCountAt_)
            throw RowFault("its variable-column table runs past its start");
        dataEnd_ = varCountAt_ - table;
        return;
    }
    const std::size_t jumps = jumpEntries(row.size());
    if (jumps + 1 + varCount_ > varCountAt_)
        throw RowFault("its variable-column table runs past its start");
    // For example, 300 bytes with 10 columns and 3 variable entries: mask at 298, nvar at 297, one
    // jump, so the data ends at 297 - 1 - 1 - 3 = 292.
    dataEnd_ = varCountAt_ - jumps - 1 - varCount_; // where the EOD entry sits
    jumps_ = jumps;
    // A 258-byte row with a one-byte mask and 3 entries has one jump byte, yet its data ends at
    // 251, below 256, so that jump is not counted.
    if (jumps_ > 0 && dataEnd_ / 256 < jumps_)
        --jumps_; // the placeholder entry
}

std::size_t RowLayout::varOffset(std::size_t i) const {
    // Start and end then coincide, so variable() yields an empty span.
    if (!varTable_)
        return dataEnd_;
    // Entries run backwards from nvar: entry 0 is nearest, and i == varCount_ lands on the EOD at
    // dataEnd_. The caller keeps i within that range.
    if (!jet3_)
        return le::u16(row_.data() + varCountAt_ - 2 - 2 * i);
    std::size_t used = 0;
    // Each jump entry at or below i adds 256: one such entry and a low byte of 10 give offset 266.
    while (used < jumps_ && row_[varCountAt_ - 1 - used] <= i)
        ++used;
    return row_[dataEnd_ + varCount_ - i] + 256 * used;
}

std::span<const std::uint8_t> RowLayout::variable(std::size_t i) const {
    const std::size_t start = varOffset(i);
    const std::size_t end = varOffset(i + 1);
    // The order test also keeps end - start from wrapping.
    if (start < field_ || start > end || end > dataEnd_)
        throw RowFault("has variable entry " + std::to_string(i) + " outside the row");
    return row_.subspan(start, end - start);
}

std::span<const std::uint8_t> RowLayout::fixedArea() const {
    const std::size_t end = varCount_ > 0 ? varOffset(0) : dataEnd_;
    if (end < field_ || end > dataEnd_)
        throw RowFault("has its variable data outside itself");
    return row_.subspan(field_, end - field_);
}

std::size_t RowLayout::firstBadOffset() const {
    std::size_t previous = field_;
    for (std::size_t i = 0; i <= varCount_; ++i) {
        const std::size_t o = varOffset(i);
        // Equal offsets pass, as they mark an empty entry.
        if (o < previous || o > dataEnd_)
            return i;
        previous = o;
    }
    return varCount_ + 1;
}

std::size_t rowLength(bool jet3, std::size_t fixedAreaSize, std::size_t variableBytes,
                      std::size_t varCount, bool varTable, std::size_t maskSize) {
    const std::size_t field = jet3 ? 1 : 2;
    if (!varTable)
        return field + fixedAreaSize + maskSize;
    const std::size_t base =
        field + fixedAreaSize + variableBytes + field * (varCount + 1) + field + maskSize;
    if (!jet3)
        return base;
    // The jump count depends on the finished length, jumps included.
    std::size_t jumps = 0;
    // Adding jumps can call for another: base 512 needs 1, 513 then needs 2, and 514 still needs
    // 2.
    while (jumpEntries(base + jumps) != jumps)
        jumps = jumpEntries(base + jumps);
    return base + jumps;
}

void writeRow(bool jet3, const RowParts& parts, std::vector<std::uint8_t>& out) {
    auto put = [&](std::size_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        if (!jet3)
            out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    std::size_t variableBytes = 0;
    for (const auto& v : parts.variable)
        variableBytes += v.size();
    const std::size_t nvar = parts.variable.size();
    const std::size_t length = rowLength(jet3, parts.fixedArea.size(), variableBytes, nvar,
                                         parts.varTable, parts.mask.size());
    // The spans in `parts` must not point into `out`, which is emptied before they are copied.
    out.clear();
    out.reserve(length);
    put(parts.columnCount);
    out.insert(out.end(), parts.fixedArea.begin(), parts.fixedArea.end());
    if (parts.varTable) {
        std::vector<std::size_t> offsets;
        offsets.reserve(nvar + 1);
        for (const auto& v : parts.variable) {
            offsets.push_back(out.size());
            out.insert(out.end(), v.begin(), v.end());
        }
        offsets.push_back(out.size()); // the EOD
        for (std::size_t i = nvar + 1; i-- > 0;)
            put(offsets[i]); // Jet3 keeps the low byte; the jumps carry the rest
        const std::size_t jumps = jet3 ? jumpEntries(length) : 0;
        // Highest entry first, so that entry 0 ends up next to nvar.
        for (std::size_t k = jumps; k-- > 0;) {
            std::uint8_t entry = 0xFF;
            for (std::size_t v = 0; v <= nvar; ++v) {
                // With offsets 3, 200 and 300, the mark 256 is first reached by index 2.
                if (offsets[v] >= 256 * (k + 1)) {
                    entry = static_cast<std::uint8_t>(v);
                    break;
                }
            }
            out.push_back(entry);
        }
        put(nvar);
    }
    out.insert(out.end(), parts.mask.begin(), parts.mask.end());
}

} // namespace jet::format

#pragma once

// The layout of one table row, read and written by every part of the engine
// (the reader, the writer, the updater and the checker) through these two
// halves only:
//
//   Jet4: [ncols u16][fixed data][var data][EOD u16][offsets n-1..0 u16][nvar u16][null mask]
//   Jet3: [ncols u8 ][fixed data][var data][EOD u8 ][offsets n-1..0 u8][jumps][nvar u8][null mask]
//
// A row of a table with no variable-length column carries no variable part
// at all: just the column count, the fixed data and the null mask. Access 97
// writes such rows, and both reference readers skip the variable part for
// such a table in either version.
//
// Jet3 offsets are one byte; a row longer than 256 bytes keeps the high part
// in a jump table of (length - 1) / 256 entries. Entry k, next to nvar for
// k = 0, is the index of the first offset (EOD counting as index nvar) at or
// past 256 * (k + 1). When the EOD entry itself lies below the last entry's
// mark, that entry is a placeholder (0xFF) and readers drop it.

#include "jet/base/error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jet::format {

// What is wrong with a row, in words that follow "row N " ("is too short
// ..."); callers add the page and row.
class RowFault : public Error {
  public:
    using Error::Error;
};

// The parts of one row as it lies on its page; nothing is copied.
class RowLayout {
  public:
    // `varTable` is false for a table without variable-length columns.
    // Throws RowFault when the row cannot hold what its own counts say.
    RowLayout(std::span<const std::uint8_t> row, bool jet3, bool varTable);

    std::span<const std::uint8_t> bytes() const { return row_; }
    std::size_t columnCount() const { return columnCount_; }
    // Where fixed data starts: right after the column count.
    std::size_t fixedStart() const { return field_; }
    // Where the data ends and the row's own bookkeeping begins; fixed and
    // variable data must lie below it.
    std::size_t dataEnd() const { return dataEnd_; }
    std::size_t varCount() const { return varCount_; }
    std::span<const std::uint8_t> mask() const { return row_.subspan(maskStart_); }

    // A column number's bit in the null mask; columns the row does not know
    // (added after it was written) are absent.
    bool present(std::size_t number) const {
        return number < columnCount_ && (row_[maskStart_ + number / 8] >> (number % 8) & 1) != 0;
    }

    // The start of variable entry `i`; i == varCount() is the end of the data.
    // Throws RowFault when the offset table runs past the row's start.
    std::size_t varOffset(std::size_t i) const;

    // The bytes of variable entry `i`, or RowFault when they lie outside the data.
    std::span<const std::uint8_t> variable(std::size_t i) const;

    // The `size` bytes of a fixed column that starts `fixedOffset` into the
    // fixed area; RowFault when they run past the data.
    std::span<const std::uint8_t> fixedField(std::size_t fixedOffset, std::size_t size) const {
        const std::size_t pos = field_ + fixedOffset;
        if (pos + size > dataEnd_)
            throw RowFault("runs past the end of the row");
        return row_.subspan(pos, size);
    }

    // The fixed area after the column count, up to where the variable data starts.
    std::span<const std::uint8_t> fixedArea() const;

    // The first variable entry out of order or outside the data, or
    // varCount() + 1 when every one is sound.
    std::size_t firstBadOffset() const;

  private:
    std::span<const std::uint8_t> row_;
    bool jet3_ = false;
    bool varTable_ = true;
    std::size_t field_ = 2;
    std::size_t columnCount_ = 0;
    std::size_t maskStart_ = 0;
    std::size_t varCountAt_ = 0; // where nvar sits
    std::size_t varCount_ = 0;
    std::size_t jumps_ = 0; // Jet3 jump entries in use
    std::size_t dataEnd_ = 0;
};

// The same parts on their way into a row.
struct RowParts {
    std::size_t columnCount = 0;
    std::span<const std::uint8_t> fixedArea;
    std::vector<std::span<const std::uint8_t>> variable; // in var-table order
    std::span<const std::uint8_t> mask;
    bool varTable = true;
};

// The length of the row `parts` make, before it is built.
std::size_t rowLength(bool jet3, std::size_t fixedAreaSize, std::size_t variableBytes,
                      std::size_t varCount, bool varTable, std::size_t maskSize);

// Lays out the row into `out` (replacing what it held).
void writeRow(bool jet3, const RowParts& parts, std::vector<std::uint8_t>& out);

inline std::size_t nullMaskSize(std::size_t columnCount) {
    return (columnCount + 7) / 8;
}

} // namespace jet::format

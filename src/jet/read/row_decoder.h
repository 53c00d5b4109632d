#pragma once

// Turns the bytes of one table row into display text for the requested
// columns. One decoder serves a whole scan: its buffers are reused from row
// to row, so decoding allocates only while a buffer still grows.

#include "jet/format/data_page.h"
#include "jet/format/row.h"
#include "jet/read/internal.h"

#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace jet {

class RowDecoder {
  public:
    // Without `only`, every column in column order. Long values are read
    // through `runs`, the reading thread's (by default the gate's own).
    RowDecoder(const Table::Impl& table, const std::span<const std::size_t>* only,
               PageGate::Runs& runs);
    RowDecoder(const Table::Impl& table, const std::span<const std::size_t>* only)
        : RowDecoder(table, only, table.db->gate.ownRuns()) {}

    // Decodes `row` (the bytes of row `rowNumber` on `page`, used in errors).
    // The cells stay valid until the next call.
    std::span<const Cell> decode(std::span<const std::uint8_t> row, const PageView& page,
                                 std::uint16_t rowNumber);

    // The bytes column `column` (an index into the table's columns) keeps in
    // `row`, a long value read whole; empty when it is NULL. Valid until the
    // next call.
    std::span<const std::uint8_t> storedValue(std::span<const std::uint8_t> row,
                                              const PageView& page, std::uint16_t rowNumber,
                                              std::size_t column);

  private:
    struct Layout;
    format::RowLayout layout(std::span<const std::uint8_t> row, const PageView& page,
                             std::uint16_t rowNumber) const;
    // Where the row keeps the column's bytes; nullopt for a column the row
    // predates.
    std::optional<std::span<const std::uint8_t>> storedField(const Column& column,
                                                             const Layout& row) const;
    // False when the value is NULL.
    bool decodeColumn(const Column& column, const Layout& row);
    // The whole long value a row's definition `def` names.
    std::span<const std::uint8_t> longValue(const Column& column, std::span<const std::uint8_t> def,
                                            const Layout& row);
    // A long-value row, from a data page.
    std::span<const std::uint8_t> longValueRow(RowPointer at);
    // A value kept whole in one long-value row, or in a chain of them.
    std::span<const std::uint8_t> singleLongValue(RowPointer at, std::size_t length);
    std::span<const std::uint8_t> chainedLongValue(const Column& column, RowPointer at,
                                                   std::size_t length, const Layout& row);
    // A calculated column's result from its wrapped bytes; false when NULL.
    bool appendCalculated(const Column& column, std::span<const std::uint8_t> stored,
                          const Layout& row);
    // A value of a type with one size from its bytes, at least format::typeSize().
    void appendFixedSize(const Column& column, std::span<const std::uint8_t> bytes,
                         const Layout& row);
    // The value of `column` from its stored bytes; false when it is NULL.
    bool appendValue(const Column& column, std::span<const std::uint8_t> bytes, const Layout& row);
    void appendText(std::span<const std::uint8_t> bytes);

    const Database::Impl& db_;
    const Table::Impl& table_;
    const Format& fmt_;
    PageGate::Runs& runs_;
    std::vector<std::size_t> wanted_;
    std::string arena_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_; // offset, length in arena_
    std::vector<Cell> cells_;
    std::vector<std::uint8_t> longValue_;
    std::unordered_set<std::uint32_t> seenLinks_;
    // Long-value rows a scan may still visit. Sound files never share a
    // long-value row between values, so one scan cannot need more links than
    // the file has rows; damaged files that make many values walk the same
    // long chain would otherwise take time quadratic in their size.
    std::uint64_t linkBudget_ = 0;
};

} // namespace jet

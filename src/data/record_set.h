#pragma once

#include "game_field.h"
#include "jet/database.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RecordStore;

// The records a data source holds: Games records as display text, kept
// compactly so that a large table costs little more than its text. All cells
// live back to back as UTF-8 in large chunks; a cell is found through the end
// offsets of the cells, and NULL is a bit of its own (an empty text and a
// NULL are different values of a field).
//
// A record set is a view: an ordered list of records of a shared, immutable
// store. Selecting records (a search) makes a new view of the same store
// without copying any text.
class RecordSet {
  public:
    using Record = std::uint32_t; // a record's position in the store (table order)

    // Collects records cell by cell, in GameField order.
    class Builder {
      public:
        Builder();
        void reserveRecords(std::size_t count);
        // Appends one cell to the record being built; after gameFieldCount
        // cells the record is complete.
        void addCell(bool null, std::string_view utf8);
        // Where the record being built lives in the file, for saving edits;
        // a record without one cannot be saved.
        void addLocation(jet::RowRef where);
        // Throws std::length_error when the text outgrows the 32-bit offsets.
        RecordSet finish();

      private:
        std::shared_ptr<RecordStore> store_;
    };

    RecordSet(); // no records

    int rowCount() const { return static_cast<int>(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }

    // The row-th record of this view, as a position in the store.
    Record record(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    Record storeSize() const;

    bool isNull(int row, GameField field) const;
    std::string_view utf8(int row, GameField field) const;
    // NULL gives a null QString, which shows as empty text.
    QString text(int row, GameField field) const;

    // The same fields by store position, for indexes built over the store.
    bool isNullAt(Record record, GameField field) const;
    QString textAt(Record record, GameField field) const;

    // The row's place in the file, when the loader recorded one.
    std::optional<jet::RowRef> locationAt(Record record) const;

    // How many characters the Comments field holds (0: no limit known).
    int commentsLimit() const { return commentsLimit_; }
    void setCommentsLimit(int characters) { commentsLimit_ = characters; }

    // A view of the given store records, in the given order.
    RecordSet select(std::vector<Record> records) const;

    // Bytes of text held, and bytes of bookkeeping (offsets, NULL bits, the
    // unused ends of chunks, this view's rows), for measuring.
    std::size_t textBytes() const;
    std::size_t overheadBytes() const;

  private:
    RecordSet(std::shared_ptr<const RecordStore> store, std::vector<Record> rows);

    std::shared_ptr<const RecordStore> store_;
    std::vector<Record> rows_;
    int commentsLimit_ = 0;
};

#pragma once

#include "games/game_field.h"
#include "jet/read/database.h"
#include "large_allocator.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct RecordStore;

// The rows of a view that are worked out as they are looked at, for a
// selection too large to list whole at each keystroke: a view of every
// match of a prefix costs what its count costs, and each row shown costs
// what finding that one row costs. Read on the window thread only.
class RowSource {
  public:
    virtual ~RowSource() = default;
    virtual std::size_t size() const = 0;
    // The store position of the row-th record (row < size()).
    virtual std::uint32_t record(std::size_t row) const = 0;
};

// Where a record set finds the fields it does not hold: the row's place in
// the file, read again when the record is looked at.
class RecordReader {
  public:
    using Fields = std::array<std::optional<std::string>, gameFieldCount>; // UTF-8; nullopt: NULL

    virtual ~RecordReader() = default;
    // Every field of the row whose header is at `where`. Throws std::exception.
    virtual Fields read(jet::RowRef where) = 0;
    // Our own save changed the file: read it as it is now. Throws std::exception.
    virtual void reopen() {}
};

// The records a data source holds, kept compactly so that a large table costs
// little more than what the list and the search need. A record set holds the
// text of some fields (all eighteen, or only the name); the others are read
// from the record's place in the file, through a RecordReader, when a record
// is looked at, and the last record read is kept.
//
// Held text lives back to back as UTF-8 in large chunks; a cell is found
// through the end offsets of the cells, and NULL is a bit of its own (an
// empty text and a NULL are different values of a field).
//
// A record set is a view: an ordered list of records of a shared, immutable
// store. Selecting records (a search) makes a new view of the same store
// without copying any text.
class RecordSet {
  public:
    using Record = std::uint32_t; // a record's position in the store (table order)
    using Rows = LargeVector<Record>;

    // Collects records cell by cell, the held fields in GameField order.
    class Builder {
      public:
        // Holds every field.
        Builder();
        // Holds only `held` (in GameField order); `reader` gives the others.
        Builder(std::initializer_list<GameField> held, std::shared_ptr<RecordReader> reader);
        // Room for `count` records. A large table's room is mapped
        // beforehand by threads of its own, unless `mapAhead` is false.
        void reserveRecords(std::size_t count, bool mapAhead = true);
        // Appends one cell to the record being built; after as many cells as
        // there are held fields the record is complete.
        void addCell(bool null, std::string_view utf8);
        // Where the record being built lives in the file, for reading the
        // fields not held and for saving edits; a record without one cannot
        // be saved.
        void addLocation(jet::RowRef where);
        // Moves the records `later` collected (the same fields held) after
        // the ones collected here, as if they had been added here: a table
        // read in parts at once, each part by a builder of its own, is put
        // back together in table order. Throws std::length_error as finish().
        void append(Builder&& later);
        // Throws std::length_error when the text outgrows the 32-bit offsets.
        RecordSet finish();

      private:
        void completeRecord();
        std::shared_ptr<RecordStore> store_;
    };

    RecordSet(); // no records

    int rowCount() const { return static_cast<int>(source_ ? source_->size() : rows_.size()); }
    bool isEmpty() const { return rowCount() == 0; }

    // The row-th record of this view, as a position in the store.
    Record record(int row) const {
        return source_ ? source_->record(static_cast<std::size_t>(row))
                       : rows_[static_cast<std::size_t>(row)];
    }
    Record storeSize() const;

    bool isNull(int row, GameField field) const;
    std::string_view utf8(int row, GameField field) const;
    // NULL gives a null QString, which shows as empty text.
    QString text(int row, GameField field) const;

    // The same fields by store position, for indexes built over the store.
    bool isNullAt(Record record, GameField field) const;
    QString textAt(Record record, GameField field) const;
    // A held field's text (empty for NULL), valid while the store lives.
    std::string_view utf8At(Record record, GameField field) const;
    // The records [first, last) of the store in store order with a held
    // field's text, nullopt for NULL; faster than asking record by record.
    void
    forEachText(GameField field, Record first, Record last,
                const std::function<void(Record, std::optional<std::string_view>)>& visit) const;

    // Reads the fields of `record` that are not held, unless it is the record
    // read last. Returns the reader's fault, or an empty string; after a
    // fault those fields are NULL until the record is read again.
    QString readRecord(Record record) const;
    // Forgets the record read last, so that the next look reads the file.
    void forgetReadRecord() const;
    // Our own save changed one field of a record, a field not held: the
    // reader looks at the file as the save left it, and the record read last
    // takes the new value without reading it again. Throws std::exception.
    void adoptSave(Record record, GameField field, const std::optional<std::string>& utf8) const;

    // The row's place in the file, when the loader recorded one.
    std::optional<jet::RowRef> locationAt(Record record) const;

    // Our own save added a row at `where`: a record of its fields (those the
    // store holds are taken; nullopt is NULL) goes to the end of the store
    // that every view of it shares, and is returned. A save that changed a
    // held field adds the record anew, and the old one is forgotten. Only
    // while no other thread reads the store: no index of it is being built.
    // Throws std::length_error as Builder::finish().
    Record appendToStore(const RecordReader::Fields& fields, jet::RowRef where) const;
    // The record's row is gone from the file: no place finds it any more.
    void forgetPlace(Record record) const;
    // Its held fields are NULL from now on, so that no index built later
    // holds it; only while no index of the store is in use or being built.
    void forgetFields(Record record) const;
    // Our own save changed the file in more than one field: the reader
    // looks at the file as the save left it, and the record read last is
    // read again. Throws std::exception.
    void adoptChangedFile() const;

    // How many characters a field holds (0: no limit known, as for a memo).
    int fieldLimit(GameField field) const { return limits_[static_cast<std::size_t>(field)]; }
    void setFieldLimit(GameField field, int characters) {
        limits_[static_cast<std::size_t>(field)] = characters;
    }
    int commentsLimit() const { return fieldLimit(GameField::Comments); }

    // A view of the given store records, in the given order.
    RecordSet select(Rows records) const;
    // This view with `record` put in before its row `row`, or its row `row`
    // taken out; for a view that lists its records (not one from a RowSource).
    void insertRow(int row, Record record);
    void removeRow(int row);
    // The first row of this view, listed in table order, whose record lies
    // in the file after `where` (rowCount() when none does): the table's
    // order is the order of its rows' places, pages first.
    int rowAfter(jet::RowRef where) const;
    // A view of the records `rows` gives, found as they are looked at; its
    // records must be the store's.
    RecordSet selectFrom(std::shared_ptr<const RowSource> rows) const;

    // Bytes of held text, and bytes of bookkeeping (offsets, NULL bits,
    // places in the file, the unused ends of chunks, this view's rows), for
    // measuring.
    std::size_t textBytes() const;
    std::size_t overheadBytes() const;

  private:
    RecordSet(std::shared_ptr<RecordStore> store, Rows rows);

    // Shared by every view, and read by other threads while an index of it
    // is built; changed only through appendToStore() and forgetPlace().
    std::shared_ptr<RecordStore> store_;
    Rows rows_; // the records, unless source_ gives them
    std::shared_ptr<const RowSource> source_;
    std::array<int, gameFieldCount> limits_{};
};

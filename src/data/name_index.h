#pragma once

#include "collation.h"
#include "record_set.h"

#include <QLocale>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One pass over the names of a store, for the searches that follow: each
// record's folded head (PrefixMatch::foldedHead) and collation head
// (Collation::head), by record; NULL names are marked apart.
struct NameHeads {
    // Reads the first half of the names on a thread of its own while this
    // one reads the second, each with a collation of its own.
    NameHeads(const RecordSet& store, const Collation& collation);

    LargeVector<std::uint64_t> folded;
    LargeVector<std::uint64_t> collated;
    LargeVector<std::uint8_t> named; // 0: NULL (bytes, so that two threads can fill it)
};

// Answers "every named record whose name begins with this prefix, sorted by
// name" without sorting the table at each keystroke.
//
// Built once per loaded table: the named records in collation order (the
// locale's collation with letter case ignored, ties in table order), and
// beside each the first folded code units of its name. A selection is one
// pass over that order, in which most names are settled by those units.
class NameIndex {
  public:
    using Record = std::uint32_t;
    // The name of record i, or a null QString when the field is NULL.
    using NameAt = std::function<QString(Record)>;

    NameIndex() = default;
    NameIndex(Record count, const NameAt& nameAt, const QLocale& locale = QLocale());
    // Over the names of `store`, whose heads `heads` holds.
    NameIndex(RecordSet store, const NameHeads& heads, const Collation& collation);

    // Records whose name begins with `prefix` (letter case ignored; every
    // character, the LIKE pattern characters included, stands for itself),
    // in collation order. An empty prefix selects every named record.
    RecordSet::Rows select(QStringView prefix) const;

    Record recordCount() const { return store_.storeSize(); }

  private:
    void build(const NameHeads& heads, const Collation& collation);

    RecordSet store_;
    RecordSet::Rows byRank_;                 // named records in collation order
    LargeVector<std::uint64_t> foldedHeads_; // by rank: PrefixMatch::foldedHead
};

// The answer NameIndex::select gives, found without an index: every head is
// read, and the matches are put in collation order as the rows are looked
// at, the first rows at once and the rest when one beyond them is asked for.
// For searches that come while the index is still being built. Window
// thread only: it collates with an object of its own.
class NameScan {
  public:
    using Record = RecordSet::Record;

    // `store`: the records whose names `heads` holds.
    NameScan(RecordSet store, std::shared_ptr<const NameHeads> heads,
             const QLocale& locale = QLocale());

    RecordSet select(QStringView prefix) const;

  private:
    class Order;
    RecordSet store_;
    std::shared_ptr<const NameHeads> heads_;
    std::shared_ptr<const Order> order_;
};

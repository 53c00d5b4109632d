#pragma once

#include "collation.h"
#include "record_set.h"

#include <QLocale>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <vector>

// What a first pass over the names of a store gives, for the searches that
// follow: which records are named, and each one's folded head
// (PrefixMatch::foldedHead), by record. Read by two threads.
struct NameHeads {
    explicit NameHeads(const RecordSet& store);

    LargeVector<std::uint64_t> folded;
    LargeVector<std::uint8_t> named; // 0: NULL (bytes, so that two threads can fill it)
};

// Each named record's Collation::head, by record (noHead for NULL): the
// second pass, read by two threads, each with a collation of its own.
using CollatedHeads = LargeVector<std::uint64_t>;
CollatedHeads collatedHeads(const RecordSet& store, const Collation& collation);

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
    // Over the names of `store`, whose heads the two passes hold.
    NameIndex(RecordSet store, const NameHeads& heads, const CollatedHeads& collated,
              const Collation& collation);

    // Records whose name begins with `prefix` (letter case ignored; every
    // character, the LIKE pattern characters included, stands for itself),
    // in collation order. An empty prefix selects every named record.
    RecordSet::Rows select(QStringView prefix) const;

  private:
    void build(const NameHeads& heads, const CollatedHeads& collated, const Collation& collation);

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

    // `store`: the records whose names `heads` holds; `collated`: the second
    // pass, used once it is done (until then the heads of the names a
    // search finds are worked out as it needs them).
    NameScan(RecordSet store, std::shared_ptr<const NameHeads> heads,
             std::shared_future<std::shared_ptr<const CollatedHeads>> collated,
             const QLocale& locale = QLocale());

    RecordSet select(QStringView prefix) const;

  private:
    class Order;
    RecordSet store_;
    std::shared_ptr<const NameHeads> heads_;
    std::shared_ptr<const Order> order_;
};

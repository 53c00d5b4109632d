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
#include <span>
#include <string>
#include <vector>

// What a first pass over the names of a store gives, for the searches that
// follow: which records are named, and each one's folded head
// (PrefixMatch::foldedHead), by record. Read by two threads.
struct NameHeads {
    NameHeads() = default;
    explicit NameHeads(const RecordSet& store);

    LargeVector<std::uint64_t> folded;
    LargeVector<std::uint8_t> named; // 0: NULL (bytes, so that two threads can fill it)
};

// Each named record's Collation::head, by record (noHead for NULL): the
// second pass, read by two threads, each with a collation of its own.
using CollatedHeads = LargeVector<std::uint64_t>;
CollatedHeads collatedHeads(const RecordSet& store, const Collation& collation);

// The named records grouped by the first folded code unit of their names,
// each group in table order: what the first character of a prefix selects,
// for a scan that comes before the index. Gathered as the names are read,
// in parts that join in table order without being copied, so that it is
// there with the table and the first keystroke never reads every head.
class NameStarts {
  public:
    NameStarts() = default;
    explicit NameStarts(const NameHeads& heads);
    // The next named record of this part (numbered from the part's first).
    void add(RecordSet::Record record, char16_t unit);
    // The groups of `later`, whose records follow the first `offset`.
    void append(NameStarts&& later, RecordSet::Record offset);
    // The named records whose name's first folded code unit is `unit`.
    RecordSet::Rows startingWith(char16_t unit) const;

  private:
    struct Piece {
        RecordSet::Record offset = 0;
        std::vector<std::uint32_t> unitGroup; // by unit: its group's place, or none
        std::vector<std::vector<RecordSet::Record>> groups;
    };
    std::vector<Piece> pieces_;
};

// Both passes made while the names are read, each name while it is at hand,
// for a reader that reads a table in parts: each part adds its names in
// table order, on a thread of its own (collating with an object of its
// own), and the parts join in table order.
class NameHeadsBuilder {
  public:
    explicit NameHeadsBuilder(const QLocale& locale = QLocale());
    void reserve(std::size_t names);
    // The next record's name; nullopt for NULL.
    void add(std::optional<std::string_view> name);
    // The names `later` took, after the ones taken here.
    void append(NameHeadsBuilder&& later);

    std::shared_ptr<const NameHeads> heads();
    std::shared_ptr<const CollatedHeads> collated();
    std::shared_ptr<const NameStarts> starts();

  private:
    QLocale locale_;
    std::unique_ptr<Collation> collation_; // made with the first name, on the part's thread
    NameHeads heads_;
    CollatedHeads collated_;
    NameStarts starts_;
};

// Answers "every named record whose name begins with this prefix, sorted by
// name" at each keystroke in steps that grow with the logarithm of the
// table, not with the table or with the matches.
//
// Built once per loaded table, in two orders of the named records: by
// collation (the locale's collation with letter case ignored, ties in table
// order), the order the rows are shown in; and by folded code units, in
// which the names that begin with a prefix stand together, so that two
// binary searches find them and their count. Beside the second order, each
// record's place in the first, in a wavelet matrix: the row-th match in
// collation order is the row-th smallest of those places in the run, found
// as the row is looked at. Collation and prefix need not agree (an accented
// initial, a contraction, a character the collation ignores): the matches
// are those of the prefix, in the order of the collation.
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
    // in collation order. An empty prefix selects every named record. The
    // selection keeps what it needs of the index.
    std::shared_ptr<const RowSource> select(QStringView prefix) const;

  private:
    struct Orders;
    class Selection;
    std::shared_ptr<const Orders> orders_;
};

// The answer NameIndex::select gives, found without an index: the heads of
// the names are read, and the matches are put in collation order as the
// rows are looked at, the first rows at once and the rest when one beyond
// them is asked for. The last selections are kept: a prefix typed again, or
// left again by deleting what followed it, costs nothing, and one that goes
// on from a kept one reads only that one's records, as one does the group
// of its first character once that is grouped. For searches that come
// while the index is still being built. Window thread only: it collates
// with an object of its own.
class NameScan {
  public:
    using Record = RecordSet::Record;

    // `store`: the records whose names `heads` holds; `collated`: the second
    // pass, used once it is done (until then the heads of the names a
    // search finds are worked out as it needs them); `starts`: the records
    // grouped by first character, used once they are.
    NameScan(RecordSet store, std::shared_ptr<const NameHeads> heads,
             std::shared_future<std::shared_ptr<const CollatedHeads>> collated,
             std::shared_future<std::shared_ptr<const NameStarts>> starts = {},
             const QLocale& locale = QLocale());

    RecordSet select(QStringView prefix);

  private:
    class Order;
    class Selection;
    struct Kept {
        std::u16string folded; // the prefix, folded
        std::shared_ptr<const Selection> selection;
    };

    // The groups by first character, once they are built.
    const NameStarts* starts();

    RecordSet store_;
    std::shared_ptr<const NameHeads> heads_;
    std::shared_future<std::shared_ptr<const NameStarts>> startsSoon_;
    std::shared_ptr<const NameStarts> starts_;
    std::shared_ptr<const Order> order_;
    std::vector<Kept> kept_; // the newest first
};

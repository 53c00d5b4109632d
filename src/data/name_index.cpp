#include "name_index.h"

#include "name_match.h"
#include "wavelet_matrix.h"

#include <algorithm>
#include <future>
#include <queue>

namespace {

// Fewer names than this are read on one thread: a thread costs more.
constexpr RecordSet::Record minimumShare = 50'000;

std::string_view nameIn(const RecordSet& store, RecordSet::Record r) {
    return store.utf8At(r, GameField::NameOfGame);
}

// Reads the records [first, last) of `store` on this thread, after starting
// the first half of them on a thread of its own when there are enough.
void inHalves(
    const RecordSet& store,
    const std::function<void(bool helper, RecordSet::Record first, RecordSet::Record last)>& read) {
    const RecordSet::Record half = store.storeSize() / 2;
    std::future<void> firstHalf;
    if (half >= minimumShare)
        firstHalf = std::async(std::launch::async, [&] { read(true, 0, half); });
    else
        read(false, 0, half);
    read(false, half, store.storeSize());
    if (firstHalf.valid())
        firstHalf.get();
}

} // namespace

NameHeads::NameHeads(const RecordSet& store) : folded(store.storeSize()), named(store.storeSize()) {
    inHalves(store, [&](bool, RecordSet::Record first, RecordSet::Record last) {
        store.forEachText(GameField::NameOfGame, first, last,
                          [&](RecordSet::Record r, std::optional<std::string_view> name) {
                              if (!name)
                                  return;
                              named[r] = 1;
                              folded[r] = PrefixMatch::foldedHead(*name);
                          });
    });
}

CollatedHeads collatedHeads(const RecordSet& store, const Collation& collation) {
    CollatedHeads collated(store.storeSize(), Collation::noHead);
    inHalves(store, [&](bool helper, RecordSet::Record first, RecordSet::Record last) {
        std::optional<Collation> own;
        if (helper)
            own.emplace(collation.locale());
        const Collation& by = own ? *own : collation;
        store.forEachText(GameField::NameOfGame, first, last,
                          [&](RecordSet::Record r, std::optional<std::string_view> name) {
                              if (name)
                                  collated[r] = by.head(*name);
                          });
    });
    return collated;
}

NameHeadsBuilder::NameHeadsBuilder(const QLocale& locale) : locale_(locale) {}

void NameHeadsBuilder::reserve(std::size_t names) {
    heads_.folded.reserve(names);
    heads_.named.reserve(names);
    collated_.reserve(names);
}

void NameHeadsBuilder::add(std::optional<std::string_view> name) {
    if (!name) {
        heads_.folded.push_back(0);
        heads_.named.push_back(0);
        collated_.push_back(Collation::noHead);
        return;
    }
    if (!collation_)
        collation_ = std::make_unique<Collation>(locale_);
    const std::uint64_t folded = PrefixMatch::foldedHead(*name);
    starts_.add(RecordSet::Record(heads_.named.size()), char16_t(folded >> 48));
    heads_.folded.push_back(folded);
    heads_.named.push_back(1);
    collated_.push_back(collation_->head(*name));
}

void NameHeadsBuilder::append(NameHeadsBuilder&& later) {
    const auto join = [](auto& to, auto& from) {
        to.insert(to.end(), from.begin(), from.end());
        std::remove_reference_t<decltype(from)>().swap(from);
    };
    starts_.append(std::move(later.starts_), RecordSet::Record(heads_.named.size()));
    join(heads_.folded, later.heads_.folded);
    join(heads_.named, later.heads_.named);
    join(collated_, later.collated_);
}

std::shared_ptr<const NameHeads> NameHeadsBuilder::heads() {
    return std::make_shared<const NameHeads>(std::move(heads_));
}

std::shared_ptr<const CollatedHeads> NameHeadsBuilder::collated() {
    return std::make_shared<const CollatedHeads>(std::move(collated_));
}

std::shared_ptr<const NameStarts> NameHeadsBuilder::starts() {
    return std::make_shared<const NameStarts>(std::move(starts_));
}

NameStarts::NameStarts(const NameHeads& heads) {
    for (RecordSet::Record r = 0; r < heads.named.size(); ++r)
        if (heads.named[r])
            add(r, char16_t(heads.folded[r] >> 48));
}

void NameStarts::add(RecordSet::Record record, char16_t unit) {
    if (pieces_.empty())
        pieces_.emplace_back();
    Piece& piece = pieces_.front();
    // A table's names begin with few distinct units: a slot for each of the
    // 65,536 costs less than a map looked up at every name.
    constexpr std::uint32_t none = ~std::uint32_t(0);
    if (piece.unitGroup.empty())
        piece.unitGroup.assign(std::size_t(1) << 16, none);
    std::uint32_t& slot = piece.unitGroup[unit];
    if (slot == none) {
        slot = std::uint32_t(piece.groups.size());
        piece.groups.emplace_back();
    }
    piece.groups[slot].push_back(record);
}

void NameStarts::append(NameStarts&& later, RecordSet::Record offset) {
    for (Piece& piece : later.pieces_) {
        piece.offset += offset;
        pieces_.push_back(std::move(piece));
    }
    later.pieces_.clear();
}

RecordSet::Rows NameStarts::startingWith(char16_t unit) const {
    constexpr std::uint32_t none = ~std::uint32_t(0);
    std::size_t count = 0;
    for (const Piece& piece : pieces_)
        if (!piece.unitGroup.empty() && piece.unitGroup[unit] != none)
            count += piece.groups[piece.unitGroup[unit]].size();
    RecordSet::Rows rows;
    rows.reserve(count);
    for (const Piece& piece : pieces_) {
        if (piece.unitGroup.empty() || piece.unitGroup[unit] == none)
            continue;
        for (const RecordSet::Record r : piece.groups[piece.unitGroup[unit]])
            rows.push_back(piece.offset + r);
    }
    return rows;
}

struct NameIndex::Orders {
    RecordSet store;
    RecordSet::Rows byRank;   // named records in collation order
    RecordSet::Rows byFolded; // the same by folded code units
    WaveletMatrix ranks;      // by folded place: the record's place in byRank
};

class NameIndex::Selection : public RowSource {
  public:
    Selection(std::shared_ptr<const Orders> orders, std::size_t first, std::size_t last)
        : orders_(std::move(orders)), first_(first), last_(last),
          whole_(first == 0 && last == orders_->byRank.size()) {}

    std::size_t size() const override { return last_ - first_; }

    std::uint32_t record(std::size_t row) const override {
        const Orders& o = *orders_;
        return o.byRank[whole_ ? row : o.ranks.kthSmallest(first_, last_, row)];
    }

  private:
    std::shared_ptr<const Orders> orders_;
    std::size_t first_;
    std::size_t last_;
    bool whole_; // every named record: the collation order itself
};

namespace {

using Rows = RecordSet::Rows;
using Record = RecordSet::Record;

// The first place in [from, end) where `goesOn` stops holding, for a
// predicate that holds up to some place and not after: looked for close to
// `from` first, since the runs merged here mostly take turns in long
// stretches.
template <typename GoesOn>
std::size_t gallop(const Rows& rows, std::size_t from, std::size_t end, const GoesOn& goesOn) {
    if (from == end || !goesOn(rows[from]))
        return from;
    std::size_t holds = from; // the last place known to hold
    for (std::size_t step = 1;; step *= 2) {
        const std::size_t probe = holds + step;
        if (probe >= end || !goesOn(rows[probe])) {
            const auto first = rows.begin() + std::ptrdiff_t(holds + 1);
            const auto last = rows.begin() + std::ptrdiff_t(std::min(probe, end));
            return std::size_t(std::partition_point(first, last, goesOn) - rows.begin());
        }
        holds = probe;
    }
}

// The named records in folded order, from the same records in collation
// order. The two orders mostly agree (letters and digits compare alike in
// both; they differ over punctuation, accents, other scripts and the letters
// a collation joins), so the collation order falls into a few runs already
// in folded order, which are merged.
Rows foldedOrderFrom(const Rows& byRank, const RecordSet& names) {
    const auto less = [&](Record a, Record b) {
        return PrefixMatch::foldedOrder(nameIn(names, a), nameIn(names, b)) < 0;
    };
    std::vector<std::size_t> starts;
    std::string_view previous;
    for (std::size_t i = 0; i < byRank.size(); ++i) {
        const std::string_view name = nameIn(names, byRank[i]);
        if (i == 0 || PrefixMatch::foldedOrder(name, previous) < 0)
            starts.push_back(i);
        previous = name;
    }
    starts.push_back(byRank.size());
    Rows rows = byRank;
    if (starts.size() <= 2)
        return rows;
    Rows merged(rows.size());
    // Neighbouring runs are merged in pairs until one is left; a run takes
    // from the other the stretch that comes before its next record, found
    // by galloping rather than one comparison a record.
    while (starts.size() > 2) {
        std::vector<std::size_t> next;
        for (std::size_t r = 0; r + 1 < starts.size(); r += 2) {
            const std::size_t begin = starts[r];
            const std::size_t middle = starts[r + 1];
            const std::size_t end = r + 2 < starts.size() ? starts[r + 2] : middle;
            next.push_back(begin);
            std::size_t out = begin;
            const auto take = [&](std::size_t from, std::size_t to) {
                std::copy(rows.begin() + std::ptrdiff_t(from), rows.begin() + std::ptrdiff_t(to),
                          merged.begin() + std::ptrdiff_t(out));
                out += to - from;
            };
            std::size_t i = begin;
            std::size_t j = middle;
            while (i < middle && j < end) {
                const std::size_t left =
                    gallop(rows, i, middle, [&](Record a) { return !less(rows[j], a); });
                take(i, left);
                i = left;
                if (i == middle)
                    break;
                const std::size_t right =
                    gallop(rows, j, end, [&](Record b) { return less(b, rows[i]); });
                take(j, right);
                j = right;
            }
            take(i, middle);
            take(j, end);
        }
        next.push_back(rows.size());
        starts = std::move(next);
        std::swap(rows, merged);
    }
    return rows;
}

} // namespace

NameIndex::NameIndex(Record count, const NameAt& nameAt, const QLocale& locale) {
    RecordSet::Builder builder({GameField::NameOfGame}, nullptr);
    builder.reserveRecords(count);
    for (Record r = 0; r < count; ++r) {
        const QString name = nameAt(r);
        builder.addCell(name.isNull(), name.toStdString());
    }
    const RecordSet store = builder.finish().select({});
    const Collation collation(locale);
    const NameHeads heads(store);
    *this = NameIndex(store, heads, collatedHeads(store, collation), collation);
}

NameIndex::NameIndex(RecordSet store, const NameHeads& heads, const CollatedHeads& collated,
                     const Collation& collation) {
    auto orders = std::make_shared<Orders>();
    orders->store = std::move(store);
    const RecordSet& names = orders->store;
    RecordSet::Rows& byRank = orders->byRank;
    for (Record r = 0; r < heads.named.size(); ++r)
        if (heads.named[r])
            byRank.push_back(r);
    collation.sort(
        byRank, [&](Record r) { return nameIn(names, r); }, &collated);

    orders->byFolded = foldedOrderFrom(byRank, names);

    // Each record's place in the collation order, by its place in the
    // folded one.
    LargeVector<std::uint32_t> rankOf(names.storeSize());
    for (std::size_t rank = 0; rank < byRank.size(); ++rank)
        rankOf[byRank[rank]] = std::uint32_t(rank);
    LargeVector<std::uint32_t> ranks(orders->byFolded.size());
    for (std::size_t place = 0; place < ranks.size(); ++place)
        ranks[place] = rankOf[orders->byFolded[place]];
    LargeVector<std::uint32_t>().swap(rankOf);
    orders->ranks = WaveletMatrix(std::move(ranks), std::uint32_t(byRank.size()));
    orders_ = std::move(orders);
}

std::shared_ptr<const RowSource> NameIndex::select(QStringView prefix) const {
    if (!orders_)
        return std::make_shared<const Selection>(std::make_shared<const Orders>(), 0, 0);
    const PrefixMatch match(prefix);
    const RecordSet::Rows& byFolded = orders_->byFolded;
    std::size_t first = 0;
    std::size_t last = byFolded.size();
    if (!match.isEmpty()) {
        const RecordSet& names = orders_->store;
        const auto before = std::partition_point(byFolded.begin(), byFolded.end(), [&](Record r) {
            return match.compare(nameIn(names, r)) < 0;
        });
        const auto after = std::partition_point(
            before, byFolded.end(), [&](Record r) { return match.compare(nameIn(names, r)) == 0; });
        first = std::size_t(before - byFolded.begin());
        last = std::size_t(after - byFolded.begin());
    }
    return std::make_shared<const Selection>(orders_, first, last);
}

namespace {

// How many rows a scan's selection settles at once: more than a list shows.
constexpr std::size_t firstRows = 256;
// How many selections a scan keeps, and how many of their rows at most (in
// records of the store, beyond the newest selection).
constexpr std::size_t keptSelections = 8;
constexpr std::size_t keptRowsPerRecord = 2;

} // namespace

// Puts a scan's matches in collation order.
class NameScan::Order {
  public:
    Order(RecordSet store, std::shared_future<std::shared_ptr<const CollatedHeads>> collated,
          const QLocale& locale)
        : store_(std::move(store)), collatedSoon_(std::move(collated)), collation_(locale) {}

    // rows[0, placed) are in their final places, the rest in any order.
    // Puts rows[0, row] in theirs too (at least) and returns the new count.
    std::size_t place(RecordSet::Rows& rows, std::size_t placed, std::size_t row) const {
        if (placed > 0 || row >= firstRows || rows.size() <= 4 * firstRows) {
            RecordSet::Rows rest(rows.begin() + std::ptrdiff_t(placed), rows.end());
            collation_.sort(rest, nameOf(), collated());
            std::copy(rest.begin(), rest.end(), rows.begin() + std::ptrdiff_t(placed));
            return rows.size();
        }
        return putFirst(rows, smallest(rows, firstRows));
    }

  private:
    // The second pass over the names, once it is done.
    const CollatedHeads* collated() const {
        if (!collated_ && collatedSoon_.valid() &&
            collatedSoon_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            try {
                collated_ = collatedSoon_.get();
            } catch (...) {
                collatedSoon_ = {}; // heads are worked out as needed
            }
        }
        return collated_.get();
    }

    Collation::NameOf nameOf() const {
        return [this](Record r) { return nameIn(store_, r); };
    }

    // Moves `first` (some of `rows`, in order) to the front, the others after
    // them in the order they came.
    std::size_t putFirst(RecordSet::Rows& rows, const RecordSet::Rows& first) const {
        std::vector<bool> taken(store_.storeSize());
        for (const Record r : first)
            taken[r] = true;
        // The others move back, from the last, over the places the first
        // leave; no copy of a selection that may hold every record.
        std::size_t to = rows.size();
        for (std::size_t from = rows.size(); from-- > 0;)
            if (!taken[rows[from]])
                rows[--to] = rows[from];
        std::copy(first.begin(), first.end(), rows.begin());
        return first.size();
    }

    // The `count` first of `rows` in collation order, in that order.
    RecordSet::Rows smallest(const RecordSet::Rows& rows, std::size_t count) const {
        const CollatedHeads* all = collated();
        // Until the second pass is done, the heads of these names alone,
        // worked out as they are read rather than kept.
        const auto headAt = [&](std::size_t i) {
            return all ? (*all)[rows[i]] : collation_.head(nameIn(store_, rows[i]));
        };
        // A head above the count-th smallest cannot be among the first, since
        // that many names sort before it. That bound only falls as the rows
        // are read, so a row above it when read can be passed over at once;
        // the few kept are sifted again against the final bound.
        std::priority_queue<std::uint64_t> lowest;
        struct Candidate {
            std::uint64_t head;
            Record record;
        };
        std::vector<Candidate> candidates;
        RecordSet::Rows others;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Record r = rows[i];
            const std::uint64_t h = headAt(i);
            if (h == Collation::noHead) {
                others.push_back(r);
                continue;
            }
            if (lowest.size() < count) {
                lowest.push(h);
            } else if (h < lowest.top()) {
                lowest.pop();
                lowest.push(h);
            } else if (h > lowest.top()) {
                continue;
            }
            candidates.push_back({h, r});
        }
        RecordSet::Rows first;
        for (const Candidate& c : candidates)
            if (lowest.size() < count || c.head <= lowest.top())
                first.push_back(c.record);
        collation_.sort(first, nameOf(), all);
        if (first.size() > count)
            first.resize(count);
        // Names the ranks cannot place: only those before the last of the
        // first can belong among them.
        RecordSet::Rows contenders;
        for (const Record r : others)
            if (first.size() < count ||
                collation_.before(nameIn(store_, r), r, nameIn(store_, first.back()), first.back()))
                contenders.push_back(r);
        if (!contenders.empty()) {
            first.insert(first.end(), contenders.begin(), contenders.end());
            collation_.sort(first, nameOf(), all);
            if (first.size() > count)
                first.resize(count);
        }
        return first;
    }

    RecordSet store_;
    mutable std::shared_future<std::shared_ptr<const CollatedHeads>> collatedSoon_;
    mutable std::shared_ptr<const CollatedHeads> collated_;
    Collation collation_;
};

// A scan's matches, settled in collation order as far as they are looked at;
// every view of it shares what is settled, which changes no record anyone
// has seen.
class NameScan::Selection : public RowSource {
  public:
    Selection(std::shared_ptr<const Order> order, RecordSet::Rows rows)
        : order_(std::move(order)), rows_(std::move(rows)) {}

    std::size_t size() const override { return rows_.size(); }

    std::uint32_t record(std::size_t row) const override {
        if (row >= placed_ && row < rows_.size()) {
            placed_ = std::min(order_->place(rows_, placed_, row), rows_.size());
            if (placed_ <= row) // an order that fell short: the rows stay as they are
                placed_ = rows_.size();
        }
        return rows_[row];
    }

    // The records, in no order that counts.
    const RecordSet::Rows& records() const { return rows_; }

  private:
    std::shared_ptr<const Order> order_;
    mutable RecordSet::Rows rows_;
    mutable std::size_t placed_ = 0;
};

NameScan::NameScan(RecordSet store, std::shared_ptr<const NameHeads> heads,
                   std::shared_future<std::shared_ptr<const CollatedHeads>> collated,
                   std::shared_future<std::shared_ptr<const NameStarts>> starts,
                   const QLocale& locale)
    : store_(std::move(store)), heads_(std::move(heads)), startsSoon_(std::move(starts)),
      order_(std::make_shared<Order>(store_, std::move(collated), locale)) {}

const NameStarts* NameScan::starts() {
    if (!starts_ && startsSoon_.valid() &&
        startsSoon_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        try {
            starts_ = startsSoon_.get();
        } catch (...) {
            startsSoon_ = {}; // every head is read instead
        }
    }
    return starts_.get();
}

RecordSet NameScan::select(QStringView prefix) {
    const PrefixMatch match(prefix);
    const std::u16string& folded = match.folded();
    // The same prefix again: the selection as it stands.
    for (auto kept = kept_.begin(); kept != kept_.end(); ++kept) {
        if (kept->folded != folded)
            continue;
        std::rotate(kept_.begin(), kept, kept + 1);
        return store_.selectFrom(kept_.front().selection);
    }
    // A prefix that goes on from a kept one selects some of its records: the
    // narrowest such one is read instead of every head, when it is narrower.
    const NameHeads& heads = *heads_;
    const Selection* from = nullptr;
    for (const Kept& kept : kept_)
        if (kept.folded.size() < folded.size() && folded.starts_with(kept.folded) &&
            kept.selection->size() < heads.named.size() / 2 &&
            (!from || kept.selection->size() < from->size()))
            from = kept.selection.get();
    RecordSet::Rows found;
    const auto take = [&](Record r) {
        if (!match.headMatches(heads.folded[r]))
            return;
        if (match.headDecides() || match.matches(nameIn(store_, r)))
            found.push_back(r);
    };
    if (from) {
        for (const Record r : from->records())
            take(r);
    } else if (const NameStarts* grouped = folded.empty() ? nullptr : starts()) {
        RecordSet::Rows group = grouped->startingWith(folded.front());
        // One character selects its group whole (but a zero, whose group
        // holds the empty names too).
        if (folded.size() == 1 && folded.front() != 0)
            found = std::move(group);
        else
            for (const Record r : group)
                take(r);
    } else {
        for (Record r = 0; r < heads.named.size(); ++r)
            if (heads.named[r])
                take(r);
    }
    auto selection = std::make_shared<const Selection>(order_, std::move(found));
    kept_.insert(kept_.begin(), Kept{folded, selection});
    // The oldest go first, past a few selections or rows of a few tables.
    std::size_t rows = 0;
    for (std::size_t i = 0; i < kept_.size(); ++i) {
        rows += kept_[i].selection->size();
        if (i > 0 && (i >= keptSelections || rows > keptRowsPerRecord * heads.named.size())) {
            kept_.resize(i);
            break;
        }
    }
    return store_.selectFrom(std::move(selection));
}

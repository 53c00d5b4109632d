#include "name_index.h"

#include "name_match.h"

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

NameIndex::NameIndex(Record count, const NameAt& nameAt, const QLocale& locale) {
    RecordSet::Builder builder({GameField::NameOfGame}, nullptr);
    builder.reserveRecords(count);
    for (Record r = 0; r < count; ++r) {
        const QString name = nameAt(r);
        builder.addCell(name.isNull(), name.toStdString());
    }
    store_ = builder.finish().select({});
    const Collation collation(locale);
    const NameHeads heads(store_);
    build(heads, collatedHeads(store_, collation), collation);
}

NameIndex::NameIndex(RecordSet store, const NameHeads& heads, const CollatedHeads& collated,
                     const Collation& collation)
    : store_(std::move(store)) {
    build(heads, collated, collation);
}

void NameIndex::build(const NameHeads& heads, const CollatedHeads& collated,
                      const Collation& collation) {
    for (Record r = 0; r < heads.named.size(); ++r)
        if (heads.named[r])
            byRank_.push_back(r);
    collation.sort(
        byRank_, [this](Record r) { return nameIn(store_, r); }, &collated);
    foldedHeads_.reserve(byRank_.size());
    for (const Record r : byRank_)
        foldedHeads_.push_back(heads.folded[r]);
}

RecordSet::Rows NameIndex::select(QStringView prefix) const {
    const PrefixMatch match(prefix);
    if (match.isEmpty())
        return byRank_;
    RecordSet::Rows result;
    for (std::size_t rank = 0; rank < byRank_.size(); ++rank) {
        if (!match.headMatches(foldedHeads_[rank]))
            continue;
        if (match.headDecides() || match.matches(nameIn(store_, byRank_[rank])))
            result.push_back(byRank_[rank]);
    }
    return result;
}

namespace {

// How many rows a scan's selection settles at once: more than a list shows.
constexpr std::size_t firstRows = 256;

} // namespace

class NameScan::Order : public RowOrder {
  public:
    Order(RecordSet store, const NameHeads& heads,
          std::shared_future<std::shared_ptr<const CollatedHeads>> collated, const QLocale& locale)
        : store_(std::move(store)), collatedSoon_(std::move(collated)), collation_(locale),
          named_(std::size_t(std::count(heads.named.begin(), heads.named.end(), 1))) {}

    std::size_t place(RecordSet::Rows& rows, std::size_t placed, std::size_t row) const override {
        if (placed > 0 || row >= firstRows || rows.size() <= 4 * firstRows) {
            RecordSet::Rows rest(rows.begin() + std::ptrdiff_t(placed), rows.end());
            collation_.sort(rest, nameOf(), collated());
            std::copy(rest.begin(), rest.end(), rows.begin() + std::ptrdiff_t(placed));
            return rows.size();
        }
        RecordSet::Rows first = smallest(rows, firstRows);
        const std::size_t count = putFirst(rows, first);
        // Every named record is the selection of an empty prefix, which
        // comes back at every cleared search box: it is kept as placed.
        if (rows.size() == named_ && everyName_.empty()) {
            everyName_ = rows;
            everyNamePlaced_ = count;
        }
        return count;
    }

    // The selection of every named record as placed so far, if it was.
    const RecordSet::Rows& everyName() const { return everyName_; }
    std::size_t everyNamePlaced() const { return everyNamePlaced_; }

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
    std::size_t named_ = 0; // records with a name: the size of an empty prefix's selection
    mutable RecordSet::Rows everyName_;
    mutable std::size_t everyNamePlaced_ = 0;
};

NameScan::NameScan(RecordSet store, std::shared_ptr<const NameHeads> heads,
                   std::shared_future<std::shared_ptr<const CollatedHeads>> collated,
                   const QLocale& locale)
    : store_(std::move(store)), heads_(std::move(heads)),
      order_(std::make_shared<Order>(store_, *heads_, std::move(collated), locale)) {}

RecordSet NameScan::select(QStringView prefix) const {
    const PrefixMatch match(prefix);
    if (match.isEmpty() && !order_->everyName().empty())
        return store_.select(order_->everyName(), order_, order_->everyNamePlaced());
    const NameHeads& heads = *heads_;
    RecordSet::Rows found;
    for (Record r = 0; r < heads.named.size(); ++r) {
        if (!heads.named[r] || !match.headMatches(heads.folded[r]))
            continue;
        if (match.headDecides() || match.matches(nameIn(store_, r)))
            found.push_back(r);
    }
    return store_.select(std::move(found), order_);
}

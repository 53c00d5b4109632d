#include "table_cache.h"

#include "jet/base/error.h"
#include "name_match.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// A save by another program takes milliseconds, and the engine waits a
// moment for one; a read that still finds the file busy, or that the file's
// replacement crossed, is tried again for this long before a fault is told.
constexpr auto writerPatience = std::chrono::seconds(2);
constexpr unsigned long retryPauseMs = 20;

// Work behind the window that no keystroke waits for gives way to it.
void yieldToTheWindow() {
#ifdef __linux__
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
}

} // namespace

// The one look at a file that was read moments after it was written, made
// on a thread of its own once the file's time can tell a later write apart.
// Our own saves pause it: it lets go of the file at once, and looks again
// once the save is over, at the file as the save left it.
class TableCache::Check {
  public:
    Check(Checker checker, QString databaseName, QString tableName, RecordSet held,
          FileIdentity expected, std::int64_t fromNs)
        : checker_(std::move(checker)), databaseName_(std::move(databaseName)),
          tableName_(std::move(tableName)), held_(std::move(held)), expected_(expected),
          fromNs_(fromNs), thread_([this] { run(); }) {}

    ~Check() {
        {
            const std::scoped_lock lock(mutex_);
            ending_ = true;
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Returns once the check holds no lock on the file.
    void pause() {
        std::unique_lock lock(mutex_);
        paused_ = true;
        stop_ = true;
        changed_.wait(lock, [this] { return !reading_; });
    }

    void resume(const FileIdentity& expected, std::int64_t fromNs) {
        {
            const std::scoped_lock lock(mutex_);
            expected_ = expected;
            fromNs_ = std::max(fromNs_, fromNs);
            paused_ = false;
        }
        changed_.notify_all();
    }

    // Nothing while it looks; then whether the file, with the identity
    // `confirmed`, holds what was read.
    std::optional<bool> answer(FileIdentity& confirmed) const {
        const std::scoped_lock lock(mutex_);
        if (answer_)
            confirmed = expected_;
        return answer_;
    }

  private:
    void run() {
        yieldToTheWindow();
        std::unique_lock lock(mutex_);
        for (;;) {
            // Until the file's time can tell a later write apart, and while
            // a save of ours runs.
            while (!ending_ && (paused_ || FileIdentity::nowNs() < fromNs_)) {
                if (paused_)
                    changed_.wait(lock);
                else
                    changed_.wait_for(lock,
                                      std::chrono::nanoseconds(fromNs_ - FileIdentity::nowNs()));
            }
            if (ending_)
                return;
            const FileIdentity expected = expected_;
            stop_ = false;
            reading_ = true;
            lock.unlock();
            std::optional<bool> same;
            if (FileIdentity::of(databaseName_) == expected) {
                try {
                    same = checker_(databaseName_, tableName_, held_, stop_);
                } catch (...) {
                    same = false;
                }
                if (same && *same && FileIdentity::of(databaseName_) != expected)
                    same = false;
            } else {
                same = false;
            }
            lock.lock();
            reading_ = false;
            changed_.notify_all();
            // A save of ours came meanwhile: the look is made again on the
            // file as the save leaves it.
            if (paused_ || expected_ != expected || !same.has_value())
                continue;
            answer_ = same;
            return;
        }
    }

    const Checker checker_;
    const QString databaseName_;
    const QString tableName_;
    const RecordSet held_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    FileIdentity expected_;
    std::int64_t fromNs_;
    bool paused_ = false;
    bool ending_ = false;
    bool reading_ = false;
    std::atomic<bool> stop_ = false;
    std::optional<bool> answer_;
    std::thread thread_; // last: it starts once the rest is in place
};

TableCache::TableCache() = default;

TableCache::~TableCache() {
    clear();
}

void TableCache::setChecker(Checker checker) {
    check_.reset();
    checker_ = std::move(checker);
    if (trust_ == Trust::Provisional)
        trust_ = Trust::None;
}

bool TableCache::holds(const QString& databaseName, const QString& tableName,
                       const std::optional<FileIdentity>& identity) const {
    return trust_ != Trust::None && identity && identity_ == identity &&
           databaseName_ == databaseName && tableName_ == tableName;
}

bool TableCache::holdsFileOf(const QString& databaseName) {
    settleCheck();
    return trust_ == Trust::Full && holds(databaseName, tableName_, FileIdentity::of(databaseName));
}

void TableCache::settleCheck() {
    if (!check_)
        return;
    FileIdentity confirmed;
    const std::optional<bool> same = check_->answer(confirmed);
    if (!same)
        return;
    check_.reset();
    if (trust_ == Trust::Provisional)
        trust_ = *same && identity_ == confirmed ? Trust::Full : Trust::None;
}

void TableCache::pauseCheck() {
    if (check_)
        check_->pause();
}

void TableCache::resumeCheck() {
    if (check_ && identity_)
        check_->resume(*identity_, checkFromNs_);
}

RecordSet TableCache::table(const QString& databaseName, const QString& tableName,
                            const Loader& load) {
    return loaded(databaseName, tableName, load);
}

const RecordSet& TableCache::loaded(const QString& databaseName, const QString& tableName,
                                    const Loader& load) {
    const QString folded = tableName.toCaseFolded();
    lastFaultPassing_ = false;
    settleCheck();
    if (holds(databaseName, folded, FileIdentity::of(databaseName)))
        return records_;

    // The old records go first, so that a large table is never held twice.
    clear();
    // The collation the index needs reads its rules while the table is read.
    if (!collationRead_.valid())
        collationRead_ = std::async(std::launch::async, [] { const Collation rules; });
    const auto deadline = std::chrono::steady_clock::now() + writerPatience;
    std::shared_ptr<const NameHeads> heads;
    std::shared_ptr<const CollatedHeads> collated;
    std::shared_ptr<const NameStarts> starts;
    for (;;) {
        ++loadCount_;
        // The identity is taken before reading: a change made while we read
        // shows as a different identity afterwards, and the read is made
        // again, so that what is kept belongs to the identity kept with it.
        const std::optional<FileIdentity> identity = FileIdentity::of(databaseName);
        const bool late = std::chrono::steady_clock::now() >= deadline;
        try {
            LoadedGames read = load(databaseName, tableName);
            if (!late && FileIdentity::of(databaseName) != identity) {
                QThread::msleep(retryPauseMs);
                continue;
            }
            databaseName_ = databaseName;
            tableName_ = folded;
            identity_ = identity;
            records_ = std::move(read.records);
            heads = std::move(read.heads);
            collated = std::move(read.collated);
            starts = std::move(read.starts);
            trust_ = !identity || late                              ? Trust::None
                     : !identity->isRecentAt(FileIdentity::nowNs()) ? Trust::Full
                     : checker_                                     ? Trust::Provisional
                                                                    : Trust::None;
            if (trust_ == Trust::Provisional) {
                checkFromNs_ = identity->trustedFromNs();
                check_ = std::make_unique<Check>(checker_, databaseName, tableName, records_,
                                                 *identity, checkFromNs_);
            }
            break;
        } catch (const jet::BusyError&) {
            // Another program's save outlasted the engine's own wait.
            if (late) {
                lastFaultPassing_ = true;
                throw;
            }
        } catch (const std::exception&) {
            // A file replaced while it was read may be sound now.
            if (late || FileIdentity::of(databaseName) == identity)
                throw;
        }
        QThread::msleep(retryPauseMs);
    }
    startIndex(std::move(heads), std::move(collated), std::move(starts));
    return records_;
}

void TableCache::startIndex(std::shared_ptr<const NameHeads> heads,
                            std::shared_ptr<const CollatedHeads> collated,
                            std::shared_ptr<const NameStarts> starts) {
    // The builder has a view of its own of the store, and reads only the
    // names, which no one changes once the store is built; nothing it reads
    // is written while it runs, and nothing reads what it makes until that
    // is complete: each of its two passes over the names through a future
    // of its own, the index through another. Passes the loader made as it
    // read are there at once.
    auto first = std::make_shared<std::promise<std::shared_ptr<const NameHeads>>>();
    auto second = std::make_shared<std::promise<std::shared_ptr<const CollatedHeads>>>();
    auto grouped = std::make_shared<std::promise<std::shared_ptr<const NameStarts>>>();
    heads_ = first->get_future().share();
    collated_ = second->get_future().share();
    starts_ = grouped->get_future().share();
    if (heads)
        first->set_value(heads);
    if (collated)
        second->set_value(collated);
    const bool gathered = starts != nullptr;
    if (gathered)
        grouped->set_value(std::move(starts));
    building_ = std::async(std::launch::async, [store = records_.select({}), first, second, grouped,
                                                heads, collated, gathered]() mutable {
        const Collation collation;
        if (!heads) {
            try {
                heads = std::make_shared<const NameHeads>(store);
            } catch (...) {
                first->set_exception(std::current_exception());
                second->set_exception(std::current_exception());
                grouped->set_exception(std::current_exception());
                throw;
            }
            first->set_value(heads);
        }
        // The first keystroke may come at once: its search reads only the
        // records its first character groups, in a moment.
        if (!gathered) {
            try {
                grouped->set_value(std::make_shared<const NameStarts>(*heads));
            } catch (...) {
                grouped->set_exception(std::current_exception());
            }
        }
        // A keystroke may wait for the first pass; for the rest, it need not.
        yieldToTheWindow();
        if (!collated) {
            try {
                collated = std::make_shared<const CollatedHeads>(collatedHeads(store, collation));
            } catch (...) {
                second->set_exception(std::current_exception());
                throw;
            }
            second->set_value(collated);
        }
        return std::make_unique<NameIndex>(store, *heads, *collated, collation);
    });
}

const NameIndex* TableCache::index() {
    if (building_.valid() &&
        building_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        try {
            index_ = building_.get();
        } catch (...) {
            clear(); // the next request reads the file again
            throw;
        }
        scan_.reset();
        heads_ = {};
        collated_ = {};
        starts_ = {};
    }
    return index_.get();
}

bool TableCache::indexed() {
    try {
        return index() != nullptr;
    } catch (const std::exception&) {
        return false; // the next request reads the file again
    }
}

RecordSet TableCache::select(const QString& databaseName, const SearchQuery& query,
                             const Loader& load) {
    const RecordSet& all = loaded(databaseName, SearchQuery::table, load);
    if (const NameIndex* built = index())
        return all.selectFrom(amended(built->select(query.prefix()), query.prefix()));
    if (!scan_) {
        try {
            scan_.emplace(all.select({}), heads_.get(), collated_, starts_);
        } catch (...) {
            clear(); // the next request reads the file again
            throw;
        }
    }
    return scan_->select(query.prefix());
}

std::optional<int> TableCache::firstMatchFrom(const RecordSet& view, QStringView prefix, int from) {
    const NameIndex* built = index();
    if (!built)
        return std::nullopt;
    if (from < 0 || from >= view.rowCount())
        return -1;
    if (!collation_)
        collation_ = std::make_unique<Collation>();
    const auto nameOf = [this](RecordSet::Record r) {
        return records_.utf8At(r, GameField::NameOfGame);
    };
    // The first of `rows`, in the order of the names, that does not sort
    // before record `r`.
    const auto firstNotBefore = [&](auto count, auto recordAt, RecordSet::Record r) {
        const std::string_view name = nameOf(r);
        std::size_t low = 0;
        std::size_t high = count;
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            const RecordSet::Record at = recordAt(mid);
            if (collation_->before(nameOf(at), at, name, r))
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    };
    const std::shared_ptr<const RowSource> matches =
        amended(built->select(prefix), prefix.toString());
    const auto match = [&](std::size_t i) { return matches->record(i); };
    const auto row = [&](std::size_t i) { return view.record(int(i)); };
    // Every match is a row of the view, both in the order of the names: the
    // first match from the row on, then its row.
    const std::size_t first = firstNotBefore(matches->size(), match, view.record(from));
    if (first == matches->size())
        return -1;
    const RecordSet::Record found = matches->record(first);
    const std::size_t at = firstNotBefore(std::size_t(view.rowCount()), row, found);
    if (at >= std::size_t(view.rowCount()) || view.record(int(at)) != found)
        return std::nullopt; // not the view this cache selected
    return int(at);
}

void TableCache::adoptSave(const FileIdentity& before, const FileIdentity& after, bool exact,
                           RecordSet::Record record, GameField field,
                           const std::optional<std::string>& utf8) {
    if (!identity_ || trust_ == Trust::None || *identity_ != before) {
        trust_ = Trust::None;
        check_.reset();
        return;
    }
    try {
        records_.adoptSave(record, field, utf8);
    } catch (const std::exception&) {
        trust_ = Trust::None; // the next request reads the file again
        check_.reset();
        return;
    }
    identity_ = after;
    if (trust_ == Trust::Full) {
        trust_ = exact ? Trust::Full : Trust::None;
    } else if (!exact) {
        // What is checked is the file as our save left it, once a later
        // write would show in its time.
        checkFromNs_ = std::max(checkFromNs_, after.trustedFromNs());
    }
}

void TableCache::clear() {
    check_.reset();
    if (building_.valid())
        building_.wait();
    building_ = {};
    heads_ = {};
    collated_ = {};
    starts_ = {};
    index_.reset();
    scan_.reset();
    added_.clear();
    removed_.clear();
    records_ = RecordSet();
    identity_.reset();
    trust_ = Trust::None;
    databaseName_.clear();
    tableName_.clear();
}

namespace {

// The index's selection for a prefix with the changes of our own saves: runs
// of its rows, the rows of deleted games left out, and single added records
// between them, each run starting at the row given.
class AmendedRows : public RowSource {
  public:
    struct Piece {
        std::size_t start = 0;  // the first row of the piece
        std::size_t from = 0;   // for a run: its first row in the index's selection
        std::size_t length = 0; // for a run; 0 for an added record
        RecordSet::Record added = 0;
    };

    AmendedRows(std::shared_ptr<const RowSource> rows, std::vector<Piece> pieces, std::size_t size)
        : rows_(std::move(rows)), pieces_(std::move(pieces)), size_(size) {}

    std::size_t size() const override { return size_; }

    std::uint32_t record(std::size_t row) const override {
        const auto after =
            std::upper_bound(pieces_.begin(), pieces_.end(), row,
                             [](std::size_t r, const Piece& piece) { return r < piece.start; });
        const Piece& piece = *(after - 1);
        return piece.length == 0 ? piece.added : rows_->record(piece.from + (row - piece.start));
    }

  private:
    std::shared_ptr<const RowSource> rows_;
    std::vector<Piece> pieces_;
    std::size_t size_;
};

// More changes than this since the index was built, and searching them at
// every keystroke would cost more than building the index again.
constexpr std::size_t maxAmendments = 512;

} // namespace

std::shared_ptr<const RowSource> TableCache::amended(std::shared_ptr<const RowSource> rows,
                                                     const QString& prefix) {
    if (added_.empty() && removed_.empty())
        return rows;
    const PrefixMatch match(prefix);
    const auto named = [&](RecordSet::Record r) {
        return !records_.isNullAt(r, GameField::NameOfGame) &&
               (match.isEmpty() || match.matches(records_.utf8At(r, GameField::NameOfGame)));
    };
    // The first row of the selection that does not sort before `r`: its
    // rows are in the order of the names, equal names in record order.
    const auto place = [&](RecordSet::Record r) {
        const std::string_view name = records_.utf8At(r, GameField::NameOfGame);
        std::size_t low = 0;
        std::size_t high = rows->size();
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            const RecordSet::Record at = rows->record(mid);
            if (collation_->before(records_.utf8At(at, GameField::NameOfGame), at, name, r))
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    };
    // The rows taken out and the records put in, by place; both lists are
    // in the order of the names, so their places come in order too.
    std::vector<std::size_t> gone;
    for (const RecordSet::Record r : removed_)
        if (named(r))
            if (const std::size_t at = place(r); at < rows->size() && rows->record(at) == r)
                gone.push_back(at);
    std::vector<std::pair<std::size_t, RecordSet::Record>> put;
    for (const RecordSet::Record r : added_)
        if (named(r))
            put.emplace_back(place(r), r);

    std::vector<AmendedRows::Piece> pieces;
    std::size_t row = 0;  // of the amended selection
    std::size_t from = 0; // of the index's
    const auto runTo = [&](std::size_t end) {
        if (end > from) {
            pieces.push_back({row, from, end - from, 0});
            row += end - from;
        }
    };
    std::size_t g = 0;
    for (std::size_t p = 0; p <= put.size(); ++p) {
        const std::size_t until = p < put.size() ? put[p].first : rows->size();
        for (; g < gone.size() && gone[g] < until; ++g) {
            runTo(gone[g]);
            from = gone[g] + 1;
        }
        runTo(until);
        from = std::max(from, until);
        if (p < put.size()) {
            pieces.push_back({row, 0, 0, put[p].second});
            ++row;
        }
    }
    if (pieces.empty())
        pieces.push_back({0, 0, 0, 0}); // no rows; never looked at
    return std::make_shared<const AmendedRows>(std::move(rows), std::move(pieces), row);
}

bool TableCache::mayAdopt(const FileIdentity& before, bool exact) {
    settleCheck();
    // A file read moments after it was written is taken on trust until its
    // one look: that look lets go of the store, and looks again at the
    // records as our save leaves them.
    pauseCheck();
    bool built = false;
    try {
        // What the index thread reads must stay as it is while it reads it.
        if (building_.valid())
            building_.wait();
        built = index() != nullptr;
    } catch (const std::exception&) {
        built = false;
    }
    const bool trusted = trust_ == Trust::Full || (trust_ == Trust::Provisional && check_);
    if (!built || !exact || !identity_ || !trusted || *identity_ != before) {
        clear();
        return false;
    }
    if (!collation_)
        collation_ = std::make_unique<Collation>();
    return true;
}

void TableCache::amend(std::optional<RecordSet::Record> removed,
                       std::optional<RecordSet::Record> added, const FileIdentity& after) {
    identity_ = after;
    const auto byName = [this](RecordSet::Record a, RecordSet::Record b) {
        return collation_->before(records_.utf8At(a, GameField::NameOfGame), a,
                                  records_.utf8At(b, GameField::NameOfGame), b);
    };
    // The table's own order is the order of the rows' places, as the table
    // is read: found by halves, so that a change costs no pass over a
    // large table.
    if (removed) {
        int row = records_.rowAfter(records_.locationAt(*removed).value_or(jet::RowRef{})) - 1;
        if (row < 0 || records_.record(row) != *removed) // places out of order: looked for
            for (row = records_.rowCount() - 1; row >= 0 && records_.record(row) != *removed;)
                --row;
        if (row >= 0)
            records_.removeRow(row);
        records_.forgetPlace(*removed);
        // A record is the index's, or one our saves added since.
        const auto was = std::find(added_.begin(), added_.end(), *removed);
        if (was != added_.end())
            added_.erase(was);
        else
            removed_.insert(std::upper_bound(removed_.begin(), removed_.end(), *removed, byName),
                            *removed);
    }
    if (added) {
        added_.insert(std::upper_bound(added_.begin(), added_.end(), *added, byName), *added);
        records_.insertRow(records_.rowAfter(records_.locationAt(*added).value_or(jet::RowRef{})),
                           *added);
    }
    if (trust_ == Trust::Provisional) {
        // The look, when it comes, is at the records as they now stand; it
        // waits, as the one it replaces did, for the save to be over.
        check_ = std::make_unique<Check>(checker_, databaseName_, tableName_, records_, after,
                                         checkFromNs_);
        check_->pause();
    }

    if (added_.size() + removed_.size() > maxAmendments) {
        // Built again from the records as they stand; the names of the games
        // that are gone are taken out of the store for good first, so that
        // neither the new index nor the searches before it find them.
        for (const RecordSet::Record r : removed_)
            records_.forgetFields(r);
        added_.clear();
        removed_.clear();
        index_.reset();
        scan_.reset();
        startIndex(nullptr, nullptr, nullptr);
    }
}

std::optional<RecordSet::Record> TableCache::adoptInsert(const FileIdentity& before,
                                                         const FileIdentity& after, bool exact,
                                                         jet::RowRef where,
                                                         const RecordReader::Fields& fields) {
    if (!mayAdopt(before, exact))
        return std::nullopt;
    try {
        records_.adoptChangedFile();
        const RecordSet::Record added = records_.appendToStore(fields, where);
        amend(std::nullopt, added, after);
        return added;
    } catch (const std::exception&) {
        clear(); // the next request reads the file again
        return std::nullopt;
    }
}

std::optional<RecordSet::Record> TableCache::adoptChange(const FileIdentity& before,
                                                         const FileIdentity& after, bool exact,
                                                         RecordSet::Record record,
                                                         const RecordReader::Fields& fields) {
    if (!mayAdopt(before, exact))
        return std::nullopt;
    try {
        const std::optional<jet::RowRef> where = records_.locationAt(record);
        if (!where) {
            clear();
            return std::nullopt;
        }
        // The fields the store does not hold are read from the file again.
        records_.adoptChangedFile();
        const std::optional<std::string> name =
            records_.isNullAt(record, GameField::NameOfGame)
                ? std::nullopt
                : std::optional<std::string>(records_.utf8At(record, GameField::NameOfGame));
        if (name == fields[std::size_t(GameField::NameOfGame)]) {
            identity_ = after;
            return record;
        }
        // A new name moves the game among the others: it is added anew.
        const RecordSet::Record added = records_.appendToStore(fields, *where);
        amend(record, added, after);
        return added;
    } catch (const std::exception&) {
        clear();
        return std::nullopt;
    }
}

bool TableCache::adoptDelete(const FileIdentity& before, const FileIdentity& after, bool exact,
                             RecordSet::Record record) {
    if (!mayAdopt(before, exact))
        return false;
    try {
        records_.adoptChangedFile();
        amend(record, std::nullopt, after);
        return true;
    } catch (const std::exception&) {
        clear();
        return false;
    }
}

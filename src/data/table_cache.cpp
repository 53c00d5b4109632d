#include "table_cache.h"

#include "jet/base/error.h"

#include <QThread>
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
        return all.selectFrom(built->select(query.prefix()));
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
    records_ = RecordSet();
    identity_.reset();
    trust_ = Trust::None;
    databaseName_.clear();
    tableName_.clear();
}

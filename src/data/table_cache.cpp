#include "table_cache.h"

#include "jet/error.h"

#include <QThread>
#include <chrono>
#include <exception>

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

bool TableCache::holds(const QString& databaseName, const QString& tableName,
                       const std::optional<FileIdentity>& identity) const {
    return trusted_ && identity && identity_ == identity && databaseName_ == databaseName &&
           tableName_ == tableName;
}

bool TableCache::holdsFileOf(const QString& databaseName) const {
    return holds(databaseName, tableName_, FileIdentity::of(databaseName));
}

RecordSet TableCache::table(const QString& databaseName, const QString& tableName,
                            const Loader& load) {
    return loaded(databaseName, tableName, load);
}

const RecordSet& TableCache::loaded(const QString& databaseName, const QString& tableName,
                                    const Loader& load) {
    const QString folded = tableName.toCaseFolded();
    lastFaultPassing_ = false;
    if (holds(databaseName, folded, FileIdentity::of(databaseName)))
        return records_;

    // The old records go first, so that a large table is never held twice.
    clear();
    // The collation the index needs reads its rules while the table is read.
    if (!collationRead_.valid())
        collationRead_ = std::async(std::launch::async, [] { const Collation rules; });
    const auto deadline = std::chrono::steady_clock::now() + writerPatience;
    for (;;) {
        ++loadCount_;
        // The identity is taken before reading: a change made while we read
        // shows as a different identity afterwards, and the read is made
        // again, so that what is kept belongs to the identity kept with it.
        const std::optional<FileIdentity> identity = FileIdentity::of(databaseName);
        const bool late = std::chrono::steady_clock::now() >= deadline;
        try {
            RecordSet records = load(databaseName, tableName);
            if (!late && FileIdentity::of(databaseName) != identity) {
                QThread::msleep(retryPauseMs);
                continue;
            }
            databaseName_ = databaseName;
            tableName_ = folded;
            identity_ = identity;
            trusted_ = identity && !identity->isRecentAt(FileIdentity::nowNs()) && !late;
            records_ = std::move(records);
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
    startIndex();
    return records_;
}

void TableCache::startIndex() {
    // The builder has a view of its own of the store, and reads only the
    // names, which no one changes once the store is built; nothing it reads
    // is written while it runs, and nothing reads what it makes until that
    // is complete: each of its two passes over the names through a future
    // of its own, the index through another.
    auto heads = std::make_shared<std::promise<std::shared_ptr<const NameHeads>>>();
    auto collated = std::make_shared<std::promise<std::shared_ptr<const CollatedHeads>>>();
    heads_ = heads->get_future().share();
    collated_ = collated->get_future().share();
    building_ = std::async(std::launch::async, [store = records_.select({}), heads, collated] {
        const Collation collation;
        std::shared_ptr<const NameHeads> first;
        std::shared_ptr<const CollatedHeads> second;
        try {
            first = std::make_shared<const NameHeads>(store);
        } catch (...) {
            heads->set_exception(std::current_exception());
            collated->set_exception(std::current_exception());
            throw;
        }
        heads->set_value(first);
        // A keystroke may wait for the first pass; for the rest, it need not.
        yieldToTheWindow();
        try {
            second = std::make_shared<const CollatedHeads>(collatedHeads(store, collation));
        } catch (...) {
            collated->set_exception(std::current_exception());
            throw;
        }
        collated->set_value(second);
        return std::make_unique<NameIndex>(store, *first, *second, collation);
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
    }
    return index_.get();
}

RecordSet TableCache::select(const QString& databaseName, const SearchQuery& query,
                             const Loader& load) {
    const RecordSet& all = loaded(databaseName, SearchQuery::table, load);
    if (const NameIndex* built = index())
        return all.selectFrom(built->select(query.prefix()));
    if (!scan_) {
        try {
            scan_.emplace(all.select({}), heads_.get(), collated_);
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
    if (!identity_ || !trusted_ || *identity_ != before) {
        trusted_ = false;
        return;
    }
    try {
        records_.adoptSave(record, field, utf8);
    } catch (const std::exception&) {
        trusted_ = false; // the next request reads the file again
        return;
    }
    identity_ = after;
    trusted_ = exact;
}

void TableCache::clear() {
    if (building_.valid())
        building_.wait();
    building_ = {};
    heads_ = {};
    collated_ = {};
    index_.reset();
    scan_.reset();
    records_ = RecordSet();
    identity_.reset();
    trusted_ = false;
    databaseName_.clear();
    tableName_.clear();
}

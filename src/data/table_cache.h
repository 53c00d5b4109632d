#pragma once

#include "file_identity.h"
#include "games_loader.h"
#include "name_index.h"
#include "record_set.h"
#include "search_query.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>

// What the data source read last, kept while the file stays the same: the
// table's records in table order and the index of their names, built as soon
// as the table is read. A refresh of an unchanged file costs a look at its
// identity, not a read of every row; a file that changed in any way is read
// again. Our own save changes the file too, but we know what it changed: the
// cache takes the identity the save left and the one new value instead.
//
// A file written moments before it was read (a copy, an install, a
// download) has an identity that a write in the same clock tick could leave
// as it was. Its records are used while its identity stays the same, and
// once its time can tell any later write apart, a thread of its own looks,
// once, whether the table still holds what was read: if so the file is
// trusted from then on, if not (or if the look fails) the next request
// reads it again.
class TableCache {
  public:
    using Loader =
        std::function<LoadedGames(const QString& databaseName, const QString& tableName)>;
    // Whether the table still holds the records `held` was read as (false:
    // it may not); nothing when `stop` was set before it knew.
    using Checker =
        std::function<std::optional<bool>(const QString& databaseName, const QString& tableName,
                                          const RecordSet& held, const std::atomic<bool>& stop)>;

    TableCache();
    ~TableCache();
    TableCache(const TableCache&) = delete;
    TableCache& operator=(const TableCache&) = delete;

    // How a file read moments after it was written is checked; without a
    // checker, such a file is read again at every request.
    void setChecker(Checker checker);

    // Every record of the table, in table order.
    RecordSet table(const QString& databaseName, const QString& tableName, const Loader& load);
    // The records the search selects, sorted by name.
    RecordSet select(const QString& databaseName, const SearchQuery& query, const Loader& load);

    // Forgets what was read; the next request reads the file.
    void clear();

    // Whether the file is, beyond doubt, the one the records were read from.
    bool holdsFileOf(const QString& databaseName);
    // Our own save is about to write the file: the check, if one runs, lets
    // go of it, and resumes with resumeCheck() once the save is over.
    void pauseCheck();
    void resumeCheck();
    // Our own save found the file as `before` and left it as `after`
    // (`exact`: stamped so that no later write by another leaves the same
    // identity), having set `field` of `record`. When `before` is the file
    // that was read, the cache takes `after` and the new value; otherwise,
    // or without an exact stamp, the next request reads the file again.
    void adoptSave(const FileIdentity& before, const FileIdentity& after, bool exact,
                   RecordSet::Record record, GameField field,
                   const std::optional<std::string>& utf8);

    // Whether the last failed request failed because another program was
    // writing the file at that moment, so that trying again later may work.
    bool lastFaultWasPassing() const { return lastFaultPassing_; }

    // How many times the file was read, for tests and measurements.
    int loadCount() const { return loadCount_; }
    // Whether searches are answered by the index of the names yet, for
    // tests and measurements.
    bool indexed();

  private:
    class Check;
    // How far the records are known to be the file's while its identity
    // stays the same.
    enum class Trust {
        None,        // read again at the next request
        Provisional, // used, and checked once a later write would show
        Full,
    };

    const RecordSet& loaded(const QString& databaseName, const QString& tableName,
                            const Loader& load);
    bool holds(const QString& databaseName, const QString& tableName,
               const std::optional<FileIdentity>& identity) const;
    // Takes the check's answer, once it has one.
    void settleCheck();

    QString databaseName_;
    QString tableName_; // folded: table names ignore letter case
    std::optional<FileIdentity> identity_;
    Trust trust_ = Trust::None;
    Checker checker_;
    std::unique_ptr<Check> check_;
    std::int64_t checkFromNs_ = 0; // when the check may look
    // Builds the index of records_ off the window thread, so that the first
    // record shows while it is built, from the heads of the names when the
    // loader worked them out.
    void startIndex(std::shared_ptr<const NameHeads> heads,
                    std::shared_ptr<const CollatedHeads> collated,
                    std::shared_ptr<const NameStarts> starts);
    // The index once it is built, or null while it is being built.
    const NameIndex* index();

    RecordSet records_;
    std::unique_ptr<NameIndex> index_;
    // The builder's two passes over the names, published before the index.
    std::shared_future<std::shared_ptr<const NameHeads>> heads_;
    std::shared_future<std::shared_ptr<const CollatedHeads>> collated_;
    std::shared_future<std::shared_ptr<const NameStarts>> starts_;
    std::future<std::unique_ptr<NameIndex>> building_;
    // A search that comes before the index is built reads the first pass
    // (waiting for it, a moment after the table is read) and gets the same
    // records in the same order.
    std::optional<NameScan> scan_;
    std::future<void> collationRead_;
    int loadCount_ = 0;
    bool lastFaultPassing_ = false;
};

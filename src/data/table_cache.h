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
#include <vector>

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

    // The first row of `view`, from row `from` on, whose name begins with
    // `prefix` (as a search matches it), or -1 when none does; `view` is a
    // selection of this cache for a search whose prefix `prefix` goes on
    // from. Found through the index in steps that grow with the logarithm of
    // the table; nothing while the index is still being built.
    std::optional<int> firstMatchFrom(const RecordSet& view, QStringView prefix, int from);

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

    // Our own save added a game with `fields` at `where`, gave the game of
    // `record` the fields `fields`, or deleted the game of `record`, having
    // found the file as `before` and left it as `after`. As for adoptSave:
    // when `before` is the file read (a look that is due is paused, and
    // made later at the records as changed), and the stamp is exact, the
    // cache takes the change
    // without reading the file again, and returns the record that now
    // stands for the game (a game whose name changed gets a new record);
    // otherwise the next request reads the file, and nothing is returned.
    std::optional<RecordSet::Record> adoptInsert(const FileIdentity& before,
                                                 const FileIdentity& after, bool exact,
                                                 jet::RowRef where,
                                                 const RecordReader::Fields& fields);
    std::optional<RecordSet::Record> adoptChange(const FileIdentity& before,
                                                 const FileIdentity& after, bool exact,
                                                 RecordSet::Record record,
                                                 const RecordReader::Fields& fields);
    bool adoptDelete(const FileIdentity& before, const FileIdentity& after, bool exact,
                     RecordSet::Record record);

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
    // Whether our own save, which found the file as `before`, may be taken
    // into the records without reading the file: it is then their file (or,
    // read just after it was written, taken to be until its look), the
    // index is built, and no other thread reads the store. Otherwise the
    // cache is emptied.
    bool mayAdopt(const FileIdentity& before, bool exact);
    // `removed` is no longer a game of the file and `added` is one (either
    // may be none): the table order and the searches learn it.
    void amend(std::optional<RecordSet::Record> removed, std::optional<RecordSet::Record> added,
               const FileIdentity& after);
    // A selection of the index with the games our own saves added and
    // deleted since it was built.
    std::shared_ptr<const RowSource> amended(std::shared_ptr<const RowSource> rows,
                                             const QString& prefix);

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
    // Since the index was built: the records our saves added (a game added,
    // or one whose name changed) and those of the index they deleted or
    // replaced, each in the order of the names. Past a few hundred the
    // index is built again, off the window thread, without reading the file.
    std::vector<RecordSet::Record> added_;
    std::vector<RecordSet::Record> removed_;
    std::unique_ptr<Collation> collation_; // the window thread's, for the two lists
    std::future<void> collationRead_;
    int loadCount_ = 0;
    bool lastFaultPassing_ = false;
};

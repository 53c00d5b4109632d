#pragma once

#include "file_identity.h"
#include "name_index.h"
#include "record_set.h"
#include "search_query.h"

#include <QString>
#include <functional>
#include <future>
#include <memory>
#include <optional>

// What the data source read last, kept while the file stays the same: the
// table's records in table order and the index of their names, built as soon
// as the table is read. A refresh of an unchanged file costs a look at its identity,
// not a read of every row; a file that changed in any way is read again, and
// so is one whose identity a write in the same clock tick could leave as it
// was. Our own save changes the file too, but we know what it changed: the
// cache takes the identity the save left and the one new value instead.
class TableCache {
  public:
    using Loader = std::function<RecordSet(const QString& databaseName, const QString& tableName)>;

    // Every record of the table, in table order.
    RecordSet table(const QString& databaseName, const QString& tableName, const Loader& load);
    // The records the search selects, sorted by name.
    RecordSet select(const QString& databaseName, const SearchQuery& query, const Loader& load);

    // Forgets what was read; the next request reads the file.
    void clear();

    // Whether the file is, beyond doubt, the one the records were read from.
    bool holdsFileOf(const QString& databaseName) const;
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

  private:
    const RecordSet& loaded(const QString& databaseName, const QString& tableName,
                            const Loader& load);
    bool holds(const QString& databaseName, const QString& tableName,
               const std::optional<FileIdentity>& identity) const;

    QString databaseName_;
    QString tableName_; // folded: table names ignore letter case
    std::optional<FileIdentity> identity_;
    bool trusted_ = false;
    // Builds the index of records_ off the window thread, so that the first
    // record shows while it is built.
    void startIndex();
    // The index once it is built, or null while it is being built.
    const NameIndex* index();

    RecordSet records_;
    std::unique_ptr<NameIndex> index_;
    // The builder's two passes over the names, published before the index.
    std::shared_future<std::shared_ptr<const NameHeads>> heads_;
    std::shared_future<std::shared_ptr<const CollatedHeads>> collated_;
    std::future<std::unique_ptr<NameIndex>> building_;
    // A search that comes before the index is built reads the first pass
    // (waiting for it, a moment after the table is read) and gets the same
    // records in the same order.
    std::optional<NameScan> scan_;
    std::future<void> collationRead_;
    int loadCount_ = 0;
    bool lastFaultPassing_ = false;
};

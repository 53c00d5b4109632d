#pragma once

#include "file_identity.h"
#include "name_index.h"
#include "record_set.h"
#include "search_query.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

// What the data source read last, kept while the file stays the same: the
// table's records in table order and, from the first search on, the index of
// their names. A refresh of an unchanged file costs a look at its identity,
// not a decode of every row; a file that changed in any way is read again.
class TableCache {
  public:
    using Loader = std::function<RecordSet(const QString& databaseName, const QString& tableName)>;

    // Every record of the table, in table order.
    RecordSet table(const QString& databaseName, const QString& tableName, const Loader& load);
    // The records the search selects, sorted by name.
    RecordSet select(const QString& databaseName, const SearchQuery& query, const Loader& load);

    // Forgets what was read; the next request reads the file.
    void clear();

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
    RecordSet records_;
    std::unique_ptr<NameIndex> index_;
    int loadCount_ = 0;
};

#include "table_cache.h"

bool TableCache::holds(const QString& databaseName, const QString& tableName,
                       const std::optional<FileIdentity>& identity) const {
    return trusted_ && identity && identity_ == identity && databaseName_ == databaseName &&
           tableName_ == tableName;
}

RecordSet TableCache::table(const QString& databaseName, const QString& tableName,
                            const Loader& load) {
    return loaded(databaseName, tableName, load);
}

const RecordSet& TableCache::loaded(const QString& databaseName, const QString& tableName,
                                    const Loader& load) {
    const QString folded = tableName.toCaseFolded();
    // The identity is taken before reading: a change made while we read
    // shows as a different identity at the next refresh.
    const std::optional<FileIdentity> identity = FileIdentity::of(databaseName);
    if (holds(databaseName, folded, identity))
        return records_;

    // The old records go first, so that a large table is never held twice.
    clear();
    ++loadCount_;
    RecordSet records = load(databaseName, tableName);
    databaseName_ = databaseName;
    tableName_ = folded;
    identity_ = identity;
    trusted_ = identity && !identity->isRecentAt(FileIdentity::nowNs());
    records_ = std::move(records);
    return records_;
}

RecordSet TableCache::select(const QString& databaseName, const SearchQuery& query,
                             const Loader& load) {
    const RecordSet& all = loaded(databaseName, SearchQuery::table, load);
    if (!index_) {
        index_ = std::make_unique<NameIndex>(all.storeSize(), [&all](NameIndex::Record r) {
            return all.textAt(r, GameField::NameOfGame);
        });
    }
    return all.select(index_->select(query.prefix()));
}

void TableCache::clear() {
    index_.reset();
    records_ = RecordSet();
    identity_.reset();
    trusted_ = false;
    databaseName_.clear();
    tableName_.clear();
}

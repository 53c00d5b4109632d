#pragma once

#include "name_index.h"
#include "record_set.h"

#include <QString>
#include <array>
#include <atomic>
#include <filesystem>
#include <optional>

// The Games fields of one table's rows, read from the file as they are asked
// for. The file stays open while the reader lives, so the rows it reads are
// those of the file that was opened, even after another file took its name.
class GamesReader : public RecordReader {
  public:
    // Opens the database at `path` and finds the table `recordSource` names
    // (letter case is not significant) and its eighteen fields. Throws
    // jet::Error naming the file and the first missing field.
    GamesReader(std::filesystem::path path, const QString& recordSource);

    Fields read(jet::RowRef where) override;
    void reopen() override;

    const jet::Table& table() const { return *table_; }
    std::size_t column(GameField field) const { return columns_[static_cast<std::size_t>(field)]; }
    // How many characters a field holds (0: no limit known, as for a memo).
    int fieldLimit(GameField field) const;

  private:
    void open();

    std::filesystem::path path_;
    std::string tableName_;
    bool jet3_ = false;
    std::optional<jet::Table> table_;
    std::array<std::size_t, gameFieldCount> columns_{};
};

// A Games table as read: its records, and the heads of their names that the
// search starts from (null when they were not worked out as it was read).
struct LoadedGames {
    RecordSet records;
    std::shared_ptr<const NameHeads> heads;
    std::shared_ptr<const CollatedHeads> collated;
    std::shared_ptr<const NameStarts> starts;
};

// The record set of every row of the reader's table in the table's own
// order, holding each row's place in the file and its name; the other fields
// are read through `reader` when a record is looked at. The heads of the
// names are worked out as each is read, while it is at hand. Reads the
// table's data pages once. Throws jet::Error for a damaged table.
LoadedGames loadGames(const std::shared_ptr<GamesReader>& reader);

// Opens the database at `path` and reads the table `recordSource` names.
// Throws jet::Error.
LoadedGames loadGamesFrom(const std::filesystem::path& path, const QString& recordSource);
// The same table's records alone.
RecordSet loadRecordSet(const std::filesystem::path& path, const QString& recordSource);

// Whether the table `recordSource` names in the database at `path` still has
// the rows `held` was read from: as many, in the same order and places, with
// the same names. Reads the table's pages once, in table order, and stops
// (returning nothing, and letting go of the file) at the next row once
// `stop` is set. False when the file cannot be read.
std::optional<bool> holdsSameGames(const std::filesystem::path& path, const QString& recordSource,
                                   const RecordSet& held, const std::atomic<bool>& stop);

// A QString path as the file system spells it.
std::filesystem::path toFilesystemPath(const QString& path);

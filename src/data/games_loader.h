#pragma once

#include "record_set.h"

#include <QString>
#include <filesystem>

namespace jet {
class Table;
}

// Builds a record set from a table holding the Games fields: every record in
// the table's own order, the eighteen fields as display text. The table's
// other fields are not decoded. Throws jet::Error naming `fileName` and the
// first missing field, or whatever the engine throws for a damaged table.
// Each record keeps its place in the file, so that an edit can be saved;
// `jet3` says how a text column's size counts characters.
RecordSet loadGames(const jet::Table& table, const std::string& fileName, bool jet3);

// Opens the database at `path` and builds the record set of the table
// `recordSource` names (letter case is not significant). Throws jet::Error.
RecordSet loadRecordSet(const std::filesystem::path& path, const QString& recordSource);

// A QString path as the file system spells it.
std::filesystem::path toFilesystemPath(const QString& path);

#pragma once

// The merge of merge_games.h between database files: the table Games of the
// user's copy carried into the maker's new database, against the database
// the copy was made from, written as a new database.
//
// A million games do not fit in memory three times over, so the files are
// not read into GameTables whole. What is kept is an index of every game of
// the user's copy and of the base: its name, its place, and a fingerprint of
// its fields; the new database is then read once, row by row, and each
// merged row written as it is decided. Only a game whose fingerprints show
// a change of the user's is read back and put through mergeGames itself, so
// every rule is the one merge_games.h states and its tests hold.

#include "games/merge_games.h"
#include "jet/write/create_database.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace games {

// Merges the table Games of `yours` into that of `fresh`, against `base`, or
// two-way without it, and writes the result as a new database at `out`: the
// new database's format and columns (Text and Memo only), its games in its
// order, then the games of the user's own in theirs. `out` is written whole
// under a temporary name beside it, synced and renamed into place, through
// `calls`; it may be one of the three. Throws jet::Error naming the file and
// what is wrong with it; `out` is then as it was.
//
// `progress`, when given, is told now and then, on the merging thread, how
// many rows of the three tables have been read of about how many there are.
using MergeProgress = std::function<void(std::uint64_t rowsRead, std::uint64_t rowsInAll)>;
MergeReport mergeDatabases(const std::optional<std::filesystem::path>& base,
                           const std::filesystem::path& yours, const std::filesystem::path& fresh,
                           const std::filesystem::path& out,
                           jet::FileCalls& calls = jet::FileCalls::system(),
                           const MergeProgress& progress = {});

// The whole table Games of `file`, every column: what mergeGames takes.
// Throws jet::Error naming the file.
GameTable readGameTable(const std::filesystem::path& file);

} // namespace games

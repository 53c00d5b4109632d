#pragma once

// Carrying what a user changed in their copy of the games into the maker's
// next database: a three-way merge, decided field by field against the
// database the user's copy was made from (the base).
//
// Games are matched by "Name Of Game"; games that share a name are matched
// by their order among those games (the second "Doom" of one table is the
// second "Doom" of the other). For each field of a matched game:
//   - changed by the user only: the user's value;
//   - changed by the maker only: the maker's value;
//   - changed by both, to the same value: that value;
//   - changed by both, differently: the user's value, reported with the
//     maker's (a conflict).
// For each game:
//   - added by the user: added;
//   - removed by the maker, changed by the user: kept, and reported;
//   - removed by the maker, not changed by the user: removed;
//   - deleted by the user, not changed by the maker: stays deleted;
//   - deleted by the user, changed by the maker: the maker's game comes
//     back, and that is reported.
// Every column of the table is merged so, not only the program's eighteen;
// the result has the new database's columns, and a user's change to a
// column the new database no longer has is reported as not carried.
//
// Without a base (a copy made before the base was kept) the merge is
// two-way: every non-empty field of the user's that differs from the new
// database is carried, every game missing from the new database is kept,
// and the report says the merge had no base.
//
// The merge only computes: it reads and writes no file, so every rule above
// is tested on tables in memory, and writing the result is the caller's.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace games {

using Value = std::optional<std::string>; // nullopt is NULL

// A table's rows in table order, each holding one value a column.
struct GameTable {
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
};

struct MergeNote {
    enum class Kind {
        Conflict,        // both changed the field; the user's value was kept
        KeptRemoved,     // the maker removed a game the user had changed; kept
        ReturnedDeleted, // the user deleted a game the maker changed; it is back
        NotCarried,      // the user changed a column the new database lacks
    };
    Kind kind;
    std::string game;        // its "Name Of Game"
    std::size_t ordinal = 0; // 0 for the first game of that name, 1 for the second, ...
    std::string column;      // for Conflict and NotCarried
    Value yours;             // the user's value (Conflict, NotCarried)
    Value makers;            // the maker's value (Conflict)
};

// What a merge found, apart from the rows it made: all a merge written
// straight to a file (merge_database.h) has to give back.
struct MergeReport {
    std::vector<MergeNote> notes;
    bool withoutBase = false;
    // What was carried: fields taken from the user's copy, and the user's
    // own games added or kept.
    std::size_t fieldsCarried = 0;
    std::size_t gamesAdded = 0;
    // Games of the new database that neither the user's copy nor the base
    // had: what the maker brought.
    std::size_t gamesNew = 0;
};

struct MergeResult : MergeReport {
    GameTable merged;
    // For each merged row, the row of the new database it stands for, or
    // nothing for a game only the user's copy has: so the result can be
    // written as changes to a copy of the new database, which keeps its
    // columns' types and everything else the merge does not touch.
    std::vector<std::optional<std::size_t>> freshRows;
};

// Merges `yours` (the user's copy) into `fresh` (the maker's new database),
// against `base` (what the user's copy was made from), or two-way when
// `base` is nothing. Throws std::invalid_argument when a table has no
// "Name Of Game" column.
MergeResult mergeGames(const std::optional<GameTable>& base, const GameTable& yours,
                       const GameTable& fresh);

// Where the column `name` is among `columns`, letter case aside (as Access
// compares names, and as the merge matches columns between tables).
std::optional<std::size_t> findColumn(const std::vector<std::string>& columns,
                                      std::string_view name);

// The report in a few lines a user can read: what was carried, and one line
// a note.
std::string describeMerge(const MergeReport& result);

} // namespace games

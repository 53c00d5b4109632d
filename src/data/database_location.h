#pragma once

#include "games/merge_database.h"
#include "games/merge_games.h"

#include <QString>
#include <optional>

// Which cheats.mdb the program opens and saves comments to.
//
// The database beside the program is the one, where the program may write
// it (the build tree, an install in the user's own prefix). Where it may not
// (a package under /usr), the user gets a copy of their own,
// $XDG_DATA_HOME/zentorra/cheats.mdb (~/.local/share/zentorra/ by default),
// made from the installed one the first time it is needed, with a pristine
// copy of that database beside it (cheats.mdb.base): what the user's copy
// was made from, against which a later merge tells the user's changes from
// the maker's. When the installed database later changes (a new package),
// the first start merges it into the user's copy (games/merge_into_copy.h):
// the maker's new games and changes come in, the user's comments and games
// stay, the earlier copy is kept as cheats.mdb.before-merge, and the new
// database becomes the base. A copy made before the base was kept is merged
// two-way. The copy's folder is made for the user alone (0700),
// and one that others own or may write is refused: anyone who may write there
// could put links under the names the copy and its stamp are written to.
struct DatabaseLocation {
    // The file to open.
    QString path;
    // The database beside the program.
    QString installed;
    // Set on the first run after the installed database changed (a newer
    // package) since the user's copy was made or last merged.
    bool installedChanged = false;
    // What the merge of the new installed database into the user's copy
    // found; or, when it failed, why (the copy is then exactly as it was,
    // and the next start tries again).
    std::optional<games::MergeReport> merge;
    QString mergeFault;
    // The user's copy as it was before the merge.
    QString backup;
    // Why the user's copy could not be made, or may not be used: its folder
    // is not the user's alone, or a link on the way to it is a stranger's.
    // `path` is then the installed one, which the program can still browse.
    QString fault;
};

// `installedDatabase` is the database beside the program.
// A merge of a new installed database into the user's copy tells how far
// it is through `progress` (games/merge_database.h), on the thread that
// called.
DatabaseLocation locateDatabase(const QString& installedDatabase,
                                const games::MergeProgress& progress = {});

// The user's copy: $XDG_DATA_HOME/zentorra/cheats.mdb.
QString userDatabasePath();

// The database the copy `copy` was made from, kept beside it, or an empty
// string when it has none (made by an earlier version, or by hand).
QString baseDatabasePath(const QString& copy);

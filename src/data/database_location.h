#pragma once

#include <QString>

// Which cheats.mdb the program opens and saves comments to.
//
// The database beside the program is the one, where the program may write
// it (the build tree, an install in the user's own prefix). Where it may not
// (a package under /usr), the user gets a copy of their own,
// $XDG_DATA_HOME/zentorra/cheats.mdb (~/.local/share/zentorra/ by default),
// made from the installed one the first time it is needed. The copy holds
// the user's comments, so it is never replaced or merged: when the installed
// database later changes (a new package), the user is told once, and the
// copy stays as it is. The copy's folder is made for the user alone (0700),
// and one that others own or may write is refused: anyone who may write there
// could put links under the names the copy and its stamp are written to.
struct DatabaseLocation {
    // The file to open.
    QString path;
    // The database beside the program.
    QString installed;
    // Set once, on the first run after the installed database changed (a
    // newer package) since the user's copy was made or the user was last
    // told.
    bool installedChanged = false;
    // Why the user's copy could not be made, or may not be used: its folder
    // is not the user's alone, or a link on the way to it is a stranger's.
    // `path` is then the installed one, which the program can still browse.
    QString fault;
};

// `installedDatabase` is the database beside the program.
DatabaseLocation locateDatabase(const QString& installedDatabase);

// The user's copy: $XDG_DATA_HOME/zentorra/cheats.mdb.
QString userDatabasePath();

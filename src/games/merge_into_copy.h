#pragma once

// A newer database merged into the user's own copy, and the copy switched to
// the result, so that a power cut at any moment leaves the copy as it was or
// merged, each with its base to match. Beside the copy (cheats.mdb):
//
//   cheats.mdb.base          the database the copy was made from, untouched
//   cheats.mdb.installed     the stamp of the installed database it was
//   cheats.mdb.before-merge  the copy as it was before the last merge
//
// The switch prepares every new file whole under a name of its own, synced
// and its folder synced: the merged copy first (cheats.mdb.merging), then the
// new base and the new stamp (cheats.mdb.base.merging,
// cheats.mdb.installed.merging). Then it makes the mark
// cheats.mdb.switching, which is the moment the merge is taken. After it, the
// renames run, the folder synced after each: the copy to the backup, the
// merged copy to the copy, the new base and stamp over theirs; the mark goes
// last. Whatever a power cut leaves, finishInterruptedMerge() at the next
// start rolls it forward where the mark is there (every file it needs is
// whole) and removes what was prepared where it is not (nothing was renamed
// yet), before the copy is opened.

#include "games/merge_database.h"
#include "games/merge_games.h"
#include "jet/write/create_database.h"

#include <filesystem>
#include <optional>
#include <string>

namespace games {

// What becomes of the copy's base and stamp when the merge is taken: with a
// database installed by a new package, that database is the new base and its
// stamp the new stamp; with one the user brought in, both stay.
struct CopyMerge {
    std::optional<std::filesystem::path> newBase;
    std::optional<std::string> newStamp;
};

std::filesystem::path baseOf(const std::filesystem::path& copy);
std::filesystem::path stampOf(const std::filesystem::path& copy);
std::filesystem::path backupOf(const std::filesystem::path& copy);

// Merges `fresh` into `copy` against the copy's base (two-way when it has
// none) and switches the copy to the result as above, the earlier copy kept
// as its backup. `copy` is the resolved path of a file in a folder of the
// user's alone. Throws jet::Error naming the file at fault; the copy, its
// base and its stamp are then as they were.
// `progress` as for mergeDatabases.
MergeReport mergeIntoCopy(const std::filesystem::path& copy, const std::filesystem::path& fresh,
                          const CopyMerge& after, jet::FileCalls& calls = jet::FileCalls::system(),
                          const MergeProgress& progress = {});

// Rolls forward a switch that the mark says was taken, or removes what one
// that was not taken prepared. Throws jet::Error when a rename fails.
void finishInterruptedMerge(const std::filesystem::path& copy,
                            jet::FileCalls& calls = jet::FileCalls::system());

} // namespace games

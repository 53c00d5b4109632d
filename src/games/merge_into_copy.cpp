/*
 * Runs a merge in two phases, with an empty mark file as the dividing point. mergeIntoCopy first
 * settles whatever an earlier run left, then writes the merged copy and any new base and stamp
 * under temporary names, creates the mark, and calls rollForward to rename them into place. The
 * files on disk are the only state: finishInterruptedMerge looks for the mark to choose between
 * rolling forward and deleting. Renames and new names are followed by a folder sync, because the
 * recovery relies on the order in which they reach the disk.
 */
#include "games/merge_into_copy.h"

#include "games/merge_database.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace games {

namespace fs = std::filesystem;

namespace {

// Appends to the whole file name, extension included, so "cheats.mdb" with ".base" gives
// "cheats.mdb.base". Staying in the same folder lets one folder sync cover both names of a rename.
fs::path beside(const fs::path& copy, const char* suffix) {
    return fs::path(copy.string() + suffix);
}

fs::path mergingOf(const fs::path& copy) {
    return beside(copy, ".merging");
}
fs::path nextBaseOf(const fs::path& copy) {
    return beside(copy, ".base.merging");
}
fs::path nextStampOf(const fs::path& copy) {
    return beside(copy, ".installed.merging");
}
fs::path markOf(const fs::path& copy) {
    return beside(copy, ".switching");
}

// Takes the error number as an argument because cleanup calls made before reporting can overwrite
// errno.
[[noreturn]] void fail(const fs::path& file, const std::string& what, int error) {
    throw jet::Error(file.string() + ": " + what + ": " + std::strerror(error));
}

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool present(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0;
}

void syncFolderOf(jet::FileCalls& calls, const fs::path& file) {
    if (const std::optional<std::string> why = jet::syncDirectoryOf(calls, file))
        throw jet::Error(file.parent_path().string() + ": cannot sync the folder: " + *why);
}

void renameSynced(jet::FileCalls& calls, const fs::path& from, const fs::path& to) {
    if (calls.rename(from, to) != 0)
        fail(from, "cannot rename it to " + to.filename().string(), errno);
    syncFolderOf(calls, to);
}

// `to` written whole by `fill` under a new temporary name beside it (made
// with O_EXCL | O_NOFOLLOW, so nothing already there is written through),
// synced, renamed into place, and the folder synced.
void writeWhole(jet::FileCalls& calls, const fs::path& to,
                const std::function<std::optional<std::string>(int)>& fill) {
    // For "cheats.mdb.base.merging" and process 4321 this is
    // "cheats.mdb.base.merging.4321.writing".
    const fs::path temp = beside(to, ("." + std::to_string(::getpid()) + ".writing").c_str());
    // Only an earlier process of this number, long gone, can have left it.
    calls.unlink(temp);
    const int fd = calls.open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0)
        fail(temp, "cannot create it", errno);
    // `fill` returns nothing on success and the reason on failure; the first reason found is the
    // one reported.
    std::optional<std::string> why = fill(fd);
    // Synced before the rename, so the final name cannot survive a power cut with its contents
    // missing.
    if (!why && calls.fsync(fd) != 0)
        why = std::string("cannot sync it: ") + std::strerror(errno);
    // Closed on failure too, so the descriptor does not leak.
    if (calls.close(fd) != 0 && !why)
        why = std::string("cannot write it: ") + std::strerror(errno);
    if (why) {
        calls.unlink(temp);
        throw jet::Error(to.string() + ": " + *why);
    }
    if (calls.rename(temp, to) != 0) {
        const int error = errno;
        calls.unlink(temp);
        fail(to, "cannot put it in place", error);
    }
    syncFolderOf(calls, to);
}

void copyWhole(jet::FileCalls& calls, const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        fail(from, "cannot open it", errno);
    std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
    try {
        writeWhole(calls, to, [&](int fd) -> std::optional<std::string> {
            // Reads and writes share the offset `at`, which advances by what was actually read. A
            // file of 2,500,000 bytes can go as 1,048,576, 1,048,576 and 402,848, and then a read
            // of 0 ends the loop.
            for (off_t at = 0;;) {
                const ssize_t n = ::pread(in, chunk.data(), chunk.size(), at);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return "cannot read " + from.string() + ": " + std::strerror(errno);
                if (n == 0)
                    return std::nullopt;
                if (auto why = jet::writeAll(
                        calls, fd, std::span<const std::uint8_t>(chunk.data(), std::size_t(n)), at))
                    return "cannot write it: " + *why;
                at += n;
            }
        });
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
}

// The renames of a switch that was taken, each skipped where it is done.
void rollForward(jet::FileCalls& calls, const fs::path& copy) {
    // Once the merged copy has left this name, `copy` is the merged one; moving it to the backup
    // again would overwrite the user's earlier copy.
    if (present(mergingOf(copy))) {
        // Absent when an earlier run stopped between the two renames: the backup is already made
        // and only the second rename remains.
        if (present(copy))
            renameSynced(calls, copy, backupOf(copy));
        renameSynced(calls, mergingOf(copy), copy);
    }
    if (present(nextBaseOf(copy)))
        renameSynced(calls, nextBaseOf(copy), baseOf(copy));
    if (present(nextStampOf(copy)))
        renameSynced(calls, nextStampOf(copy), stampOf(copy));
    // Removed last, so an interruption anywhere above is resumed at the next call. A mark already
    // gone is accepted.
    if (calls.unlink(markOf(copy)) != 0 && errno != ENOENT)
        fail(markOf(copy), "cannot remove it", errno);
    syncFolderOf(calls, copy);
}

// What a switch that was not taken prepared, removed.
void removePrepared(jet::FileCalls& calls, const fs::path& copy) {
    bool removed = false;
    // The unlink comes before `||`, so an earlier success does not skip it; files that were never
    // prepared are ignored.
    for (const fs::path& f : {mergingOf(copy), nextBaseOf(copy), nextStampOf(copy)})
        removed = calls.unlink(f) == 0 || removed;
    if (removed)
        syncFolderOf(calls, copy);
}

} // namespace

fs::path baseOf(const fs::path& copy) {
    return beside(copy, ".base");
}
fs::path stampOf(const fs::path& copy) {
    return beside(copy, ".installed");
}
fs::path backupOf(const fs::path& copy) {
    return beside(copy, ".before-merge");
}

void finishInterruptedMerge(const fs::path& copy, jet::FileCalls& calls) {
    if (present(markOf(copy)))
        rollForward(calls, copy);
    else
        removePrepared(calls, copy);
}

MergeReport mergeIntoCopy(const fs::path& copy, const fs::path& fresh, const CopyMerge& after,
                          jet::FileCalls& calls, const MergeProgress& progress) {
    // Must come first: a switch already taken has to be completed so that the merge reads the
    // right copy and base, and a leftover mark would make the O_EXCL open below fail.
    finishInterruptedMerge(copy, calls);
    std::optional<fs::path> base;
    if (present(baseOf(copy)))
        base = baseOf(copy);
    MergeReport report;
    try {
        report = mergeDatabases(base, copy, fresh, mergingOf(copy), calls, progress);
        if (after.newBase)
            copyWhole(calls, *after.newBase, nextBaseOf(copy));
        if (after.newStamp)
            writeWhole(calls, nextStampOf(copy), [&](int fd) -> std::optional<std::string> {
                const std::string& s = *after.newStamp;
                if (auto why = jet::writeAll(
                        calls, fd,
                        std::span<const std::uint8_t>(
                            reinterpret_cast<const std::uint8_t*>(s.data()), s.size()),
                        0))
                    return "cannot write it: " + *why;
                return std::nullopt;
            });
        // Every file the switch needs is whole and in its folder: from the
        // mark on, the merge is taken.
        const int mark = calls.open(markOf(copy), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (mark < 0)
            fail(markOf(copy), "cannot create it", errno);
        calls.close(mark);
        // The mark must be on disk before the first rename. Otherwise a power cut could leave the
        // copy moved away with no mark, and the recovery would delete the merged file.
        syncFolderOf(calls, copy);
    } catch (...) {
        // The mark goes first, and its removal is synced before the prepared files are deleted; a
        // surviving mark beside missing files would start a roll forward without them.
        calls.unlink(markOf(copy));
        try {
            syncFolderOf(calls, copy);
            removePrepared(calls, copy);
        } catch (const jet::Error&) {
            // The next start removes them: without the mark they are
            // leftovers of a merge not taken.
        }
        throw;
    }
    // Outside the try block: if a rename fails here, the mark and the remaining files stay for
    // finishInterruptedMerge to continue from.
    rollForward(calls, copy);
    return report;
}

} // namespace games

#pragma once

// Opening a database file under its advisory lock. Writers (an update, a
// build replacing the file, a rollback) hold it exclusively, readers shared,
// so a reader never sees a save half done and a writer never changes pages a
// reader is copying. Both wait a moment for the other before giving up with
// a BusyError.

#include "jet/base/journal_files.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace jet {

// flock() locks belong to one open file description: a process that holds
// one of these must not open a second on the same file, or it waits on itself.

// How long a reader or writer waits for the lock before reporting the file busy.
inline constexpr std::chrono::milliseconds kLockWait{1000};

// The path with every symbolic link resolved, so that the journal and the
// lock belong to the file itself and not to whichever name reached it; what
// does not exist yet is kept as written. A link that anyone but the user or
// its folder's owner put there is not followed (resolveTrustedLinks): an
// Error gives the file's name, then the link and whose it is.
std::filesystem::path resolveDatabasePath(const std::filesystem::path& path);

// The message for errno `error` ("No space left on device", ...).
std::string errnoText(int error);

// "is a directory", "is a FIFO", ... for anything at `path` that is not a
// regular file; empty for a regular file or nothing at all.
std::string notRegularFile(const std::filesystem::path& path, bool followLinks = true);

// Takes `operation` (LOCK_SH or LOCK_EX) on the open file `fd`, trying again
// until `deadline`. Returns false, with errno set, when it could not.
bool waitForLock(FileCalls& calls, int fd, int operation,
                 std::chrono::steady_clock::time_point deadline);

class LockedFile {
  public:
    enum class Mode { Shared, Exclusive };

    // Opens `resolved` (from resolveDatabasePath, so without links; a link
    // there now is not followed) with `flags` (O_RDONLY or O_RDWR) and locks
    // it. `name` is what errors call the file. Refuses anything but a regular
    // file, and throws BusyError when the lock stays taken for `wait`. A file
    // replaced under its name while we waited is opened again, so the lock is
    // always on the file that the name now holds.
    LockedFile(const std::filesystem::path& resolved, int flags, Mode mode, std::string name,
               FileCalls& calls = FileCalls::system(), std::chrono::milliseconds wait = kLockWait);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    int fd() const { return fd_; }

  private:
    std::string name_;
    FileCalls& calls_;
    int fd_ = -1;
};

} // namespace jet

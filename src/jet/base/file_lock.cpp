#include "jet/base/file_lock.h"

#include "jet/base/error.h"
#include "jet/base/links.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace jet {

std::filesystem::path resolveDatabasePath(const std::filesystem::path& path) {
    try {
        return resolveTrustedLinks(path);
    } catch (const Error& e) {
        throw Error(messageName(path) + ": " + e.what());
    }
}

std::string errnoText(int error) {
    return std::strerror(error);
}

namespace {

std::string describeKind(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return "is a directory";
    if (S_ISFIFO(mode))
        return "is a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device";
    if (S_ISSOCK(mode))
        return "is a socket";
    // Reached only through lstat(), as stat() follows the link.
    if (S_ISLNK(mode))
        return "is a symbolic link";
    return "is not a regular file";
}

} // namespace

std::string notRegularFile(const std::filesystem::path& path, bool followLinks) {
    struct stat st {};
    const int r = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    // A failed stat also gives an empty answer, so a missing file is reported by the open that
    // follows, with its errno.
    return r != 0 ? std::string() : describeKind(st.st_mode);
}

bool waitForLock(FileCalls& calls, int fd, int operation,
                 std::chrono::steady_clock::time_point deadline) {
    int locked;
    // Tries at least once even if the deadline has passed, then every 10 ms. An error other than
    // EWOULDBLOCK ends the wait at once.
    while ((locked = calls.flock(fd, operation | LOCK_NB)) != 0 && errno == EWOULDBLOCK &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return locked == 0;
}

LockedFile::LockedFile(const std::filesystem::path& resolved, int flags, Mode mode,
                       std::string name, FileCalls& calls, std::chrono::milliseconds wait)
    : name_(std::move(name)), calls_(calls) {
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // A device or a FIFO is refused before it is opened: opening one can
        // block, or do something of its own.
        if (const std::string kind = notRegularFile(resolved); !kind.empty())
            throw Error(name_ + ": " + kind + ", not a database file");
        // `resolved` holds no link any more; one that appears under it now
        // was never checked, so it is not followed either.
        fd_ = calls_.open(resolved, flags | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
        if (fd_ < 0)
            throw Error(name_ + ": cannot open " + (writing ? "for writing" : "the file") + ": " +
                        errnoText(errno));
        struct stat opened {};
        if (::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            calls_.close(fd_);
            fd_ = -1;
            throw Error(name_ + ": " + describeKind(opened.st_mode) + ", not a database file");
        }
        if (!waitForLock(calls_, fd_, mode == Mode::Shared ? LOCK_SH : LOCK_EX, deadline)) {
            const int error = errno;
            calls_.close(fd_);
            fd_ = -1;
            if (error == EWOULDBLOCK)
                throw BusyError(name_ +
                                (writing ? ": another program is reading or changing it"
                                         : ": another program is saving changes to it") +
                                "; try again in a moment");
            throw Error(name_ + ": cannot lock the file: " + errnoText(error));
        }
        // The lock is on what we opened; if a build moved a new file into
        // place while we waited, that is the database now.
        struct stat now {};
        if (::stat(resolved.c_str(), &now) == 0 && now.st_dev == opened.st_dev &&
            now.st_ino == opened.st_ino)
            return;
        calls_.close(fd_);
        fd_ = -1;
        if (std::chrono::steady_clock::now() >= deadline)
            throw BusyError(name_ + ": the file keeps being replaced; try again in a moment");
    }
}

LockedFile::~LockedFile() {
    if (fd_ >= 0)
        calls_.close(fd_); // closing drops the lock
}

} // namespace jet

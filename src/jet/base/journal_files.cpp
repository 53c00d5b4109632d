/*
 * Passes file operations on to the POSIX calls through virtual methods, and builds on them the
 * helpers that must finish a whole job: write all bytes, read all bytes, sync a directory. The
 * helpers take the FileCalls to use as an argument, so a substitute sees each of their calls.
 */
#include "jet/base/journal_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jet {

int FileCalls::open(const std::filesystem::path& path, int flags, int mode) {
    // O_CLOEXEC keeps the descriptor from leaking into programs this process starts. The mode
    // matters only when the flags create a file.
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}
int FileCalls::close(int fd) {
    return ::close(fd);
}
ssize_t FileCalls::pread(int fd, void* buffer, std::size_t length, off_t offset) {
    return ::pread(fd, buffer, length, offset);
}
ssize_t FileCalls::pwrite(int fd, const void* buffer, std::size_t length, off_t offset) {
    return ::pwrite(fd, buffer, length, offset);
}
int FileCalls::fsync(int fd) {
    return ::fsync(fd);
}
int FileCalls::ftruncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}
int FileCalls::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
int FileCalls::unlink(const std::filesystem::path& path) {
    return ::unlink(path.c_str());
}
int FileCalls::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str());
}
int FileCalls::flock(int fd, int operation) {
    return ::flock(fd, operation);
}

FileCalls& FileCalls::system() {
    // One shared object, made at the first call; it holds no state of its own.
    static FileCalls calls;
    return calls;
}

std::optional<std::string> writeAll(FileCalls& calls, int fd, std::span<const std::uint8_t> bytes,
                                    off_t offset) {
    std::size_t done = 0;
    // pwrite() may take only part of the bytes. If 4096 of 8192 are written, the next call sends
    // the rest at offset + 4096. An empty span makes no call and succeeds.
    while (done < bytes.size()) {
        const ssize_t n =
            calls.pwrite(fd, bytes.data() + done, bytes.size() - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::strerror(errno);
        // Trying again after no progress could loop forever.
        if (n == 0)
            return std::strerror(ENOSPC);
        done += std::size_t(n);
    }
    return std::nullopt;
}

std::optional<std::string> readAll(FileCalls& calls, int fd, std::span<std::uint8_t> bytes,
                                   off_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            calls.pread(fd, bytes.data() + done, bytes.size() - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::strerror(errno);
        // End of file sets no errno, hence the fixed words.
        if (n == 0)
            return "the file ends sooner than its size said";
        done += std::size_t(n);
    }
    return std::nullopt;
}

std::optional<std::string> syncDirectoryOf(FileCalls& calls, const std::filesystem::path& file) {
    // A bare name such as "cheats.mdb" has no parent path, so the current directory is synced.
    const std::filesystem::path dir =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const int dfd = calls.open(dir, O_RDONLY | O_DIRECTORY);
    if (dfd < 0)
        return std::string("cannot open its directory: ") + std::strerror(errno);
    const int synced = calls.fsync(dfd);
    // Kept because close() may overwrite errno before the message is built.
    const int error = errno;
    calls.close(dfd);
    if (synced != 0)
        return std::string("cannot sync its directory: ") + std::strerror(error);
    return std::nullopt;
}

} // namespace jet

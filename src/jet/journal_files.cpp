/*
 * Passes file operations straight to the operating system, leaving return values, short transfers
 * and errno for the caller to handle.
 */
#include "journal_files.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace jet {

int FileCalls::open(const std::filesystem::path& path, int flags, int mode) {
    // Close-on-exec is added whatever flags come in, so a program started by exec does not inherit
    // the descriptor.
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
    // Built on first use and shared by callers; it has no data members to guard.
    static FileCalls calls;
    return calls;
}

} // namespace jet

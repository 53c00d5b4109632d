#pragma once

// The system calls that change files on disk, behind one interface, so that
// tests can fail any one of them (or every one from the Nth on, as a crash
// would) and check what a later open finds. The journal and the whole-file
// writer make every such call through it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

namespace jet {

class FileCalls {
  public:
    virtual ~FileCalls() = default;

    // Each returns what the POSIX call returns and leaves errno set on failure.
    virtual int open(const std::filesystem::path& path, int flags, int mode = 0644);
    virtual int close(int fd);
    virtual ssize_t pread(int fd, void* buffer, std::size_t length, off_t offset);
    virtual ssize_t pwrite(int fd, const void* buffer, std::size_t length, off_t offset);
    virtual int fsync(int fd);
    virtual int ftruncate(int fd, off_t length);
    virtual int fchmod(int fd, mode_t mode);
    virtual int unlink(const std::filesystem::path& path);
    virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual int flock(int fd, int operation);

    static FileCalls& system();
};

// These return nothing on success, else the reason in words, taken from errno
// at the moment of the failure (a short write with no error is a full disk).
std::optional<std::string> writeAll(FileCalls& calls, int fd, std::span<const std::uint8_t> bytes,
                                    off_t offset);
std::optional<std::string> readAll(FileCalls& calls, int fd, std::span<std::uint8_t> bytes,
                                   off_t offset);
// Syncs the directory that holds `file`, so that a file created, renamed or
// removed there stays so after a crash.
std::optional<std::string> syncDirectoryOf(FileCalls& calls, const std::filesystem::path& file);

} // namespace jet

#pragma once

// The system calls an update makes, behind one interface, so that tests can
// fail any one of them (or every one from the Nth on, as a crash would) and
// check what a later open finds.

#include <cstddef>
#include <filesystem>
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
    virtual int unlink(const std::filesystem::path& path);
    virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual int flock(int fd, int operation);

    static FileCalls& system();
};

} // namespace jet

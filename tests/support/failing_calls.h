#pragma once

#include "jet/base/journal_files.h"

#include <cerrno>
#include <fcntl.h>

namespace jettest {

// Fails chosen calls that change something on disk. In crash mode every call
// from the chosen one on fails, as if the machine stopped there.
class FailingCalls : public jet::FileCalls {
  public:
    FailingCalls(int failAt, bool crash) : failAt_(failAt), crash_(crash) {}

    int open(const std::filesystem::path& path, int flags, int mode) override {
        if ((flags & (O_WRONLY | O_RDWR | O_CREAT)) && fault())
            return -1;
        return FileCalls::open(path, flags, mode);
    }
    ssize_t pwrite(int fd, const void* b, std::size_t n, off_t at) override {
        if (fault())
            return -1;
        // A crash during a write may leave half of it behind.
        if (crash_ && calls_ == failAt_ - 1 && n > 1)
            return FileCalls::pwrite(fd, b, n / 2, at) < 0 ? -1 : ssize_t(n / 2);
        return FileCalls::pwrite(fd, b, n, at);
    }
    int fsync(int fd) override { return fault() ? -1 : FileCalls::fsync(fd); }
    int ftruncate(int fd, off_t n) override { return fault() ? -1 : FileCalls::ftruncate(fd, n); }
    int unlink(const std::filesystem::path& p) override {
        return fault() ? -1 : FileCalls::unlink(p);
    }
    int rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
        return fault() ? -1 : FileCalls::rename(a, b);
    }

    bool fired() const { return fired_; }

  private:
    bool fault() {
        ++calls_;
        if (calls_ == failAt_ || (crash_ && calls_ > failAt_)) {
            fired_ = true;
            errno = EIO;
            return true;
        }
        return false;
    }
    int calls_ = 0;
    int failAt_;
    bool crash_;
    bool fired_ = false;
};

} // namespace jettest

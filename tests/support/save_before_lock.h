#pragma once

#include "jet/base/journal_files.h"

#include <functional>
#include <sys/file.h>
#include <utility>

namespace jettest {

// Runs another save in the last moment before a save takes the file's
// exclusive lock: after the file is opened and after anything the saving
// program looked at beforehand, so that only a look made under the lock can
// see what the other one wrote.
class SaveBeforeLock : public jet::FileCalls {
  public:
    explicit SaveBeforeLock(std::function<void()> otherSave) : otherSave_(std::move(otherSave)) {}

    int flock(int fd, int operation) override {
        if ((operation & LOCK_EX) && otherSave_)
            std::exchange(otherSave_, nullptr)();
        return FileCalls::flock(fd, operation);
    }

    bool ran() const { return !otherSave_; }

  private:
    std::function<void()> otherSave_;
};

} // namespace jettest

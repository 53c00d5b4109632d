#pragma once

// The walk every fault-injection test makes over a piece of work's file
// calls: run N fails (or crashes, or is killed) at call N, and the walk ends
// with the first run that finishes before reaching its call, so every call
// has had its turn. Works for FailingCalls in the same process and for the
// crash_at_call library preloaded into a child process alike.
//
//   testsupport::CrashPoints points(100);
//   while (points.next()) {
//       ... run the work with a fault at points.at() ...
//       points.ran(faultFired);
//   }
//   ASSERT_TRUE(points.finished()) << "the work never completed";

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class CrashPoints {
  public:
    // At most `limit` - 1 runs; a walk that reaches that many is cut short.
    explicit CrashPoints(int limit) : limit_(limit) {}

    // Starts the next run; false once a run has finished, or the limit is
    // reached.
    bool next() {
        if (finished_ || at_ + 1 >= limit_)
            return false;
        ++at_;
        return true;
    }
    // The call this run fails at, from 1.
    int at() const { return at_; }

    // How the run went: whether its fault fired. A run that did not reach
    // its call finished the work, and ends the walk.
    void ran(bool faulted) {
        if (faulted)
            ++faults_;
        else
            finished_ = true;
    }

    // Whether some run got through: every call before it was tried.
    bool finished() const { return finished_; }
    // The runs whose fault fired.
    int faults() const { return faults_; }

  private:
    int limit_;
    int at_ = 0;
    int faults_ = 0;
    bool finished_ = false;
};

// The environment that makes a program, with the crash_at_call library at
// `library` preloaded, die at its `at`-th call that changes a file; with
// `half`, a write there puts half its bytes on disk first.
inline std::vector<std::pair<std::string, std::string>>
crashAtCallEnvironment(const std::string& library, int at, bool half = false) {
    std::vector<std::pair<std::string, std::string>> env = {
        {"LD_PRELOAD", library},
        // The library is not instrumented; a sanitized program must still load it.
        {"ASAN_OPTIONS", "verify_asan_link_order=0"},
        {"ZENTORRA_CRASH_AT", std::to_string(at)},
    };
    if (half)
        env.emplace_back("ZENTORRA_CRASH_HALF", "1");
    return env;
}

} // namespace testsupport

#pragma once

// Acting as a second user of the machine, nobody (65534), from a test run by
// root: a forked child drops to that user and does what it is given, so what
// it makes is really another user's, with the kernel's say on what it may do.
// Plain C++, for the engine's tests and the Qt tests alike; the child only
// makes system calls before it exits.

#include <functional>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

inline constexpr uid_t kNobody = 65534;

// Only root may become another user; the reason to skip a test otherwise.
inline bool mayActAsAnotherUser() {
    return ::geteuid() == 0;
}
inline constexpr const char* kNeedsRoot = "acting as a second user needs root";

// Runs `act` as nobody in a child process; true when it returned true.
inline bool asAnotherUser(const std::function<bool()>& act) {
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        ::_exit(act() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace testsupport

// Preloaded into a program under test: kills the process with SIGKILL at its
// Nth call that changes a file on disk (ZENTORRA_CRASH_AT=N), as a power cut
// or `kill -9` would. With ZENTORRA_CRASH_HALF=1 a write at that point puts
// half its bytes on disk first; any other call at that point ends the
// process with status 3 instead, untouched, as a kill there is tried already.

#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

long calls = 0;

bool due() {
    const char* at = std::getenv("ZENTORRA_CRASH_AT");
    return at != nullptr && ++calls == std::atol(at);
}

bool half() {
    const char* h = std::getenv("ZENTORRA_CRASH_HALF");
    return h != nullptr && h[0] == '1';
}

[[noreturn]] void die() {
    ::kill(::getpid(), SIGKILL);
    std::_Exit(137);
}

// Whether a call that writes no bytes is to be killed before it happens.
bool dueWhole() {
    if (!due())
        return false;
    if (half())
        std::_Exit(3);
    return true;
}

template <typename F> F real(F, const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

template <typename F>
ssize_t crashingWrite(F f, const char* name, int fd, const void* b, size_t n, off_t at) {
    if (due()) {
        if (half() && n > 1)
            real(f, name)(fd, b, n / 2, at);
        die();
    }
    return real(f, name)(fd, b, n, at);
}

} // namespace

extern "C" {

ssize_t pwrite(int fd, const void* b, size_t n, off_t at) {
    return crashingWrite(&pwrite, "pwrite", fd, b, n, at);
}

ssize_t pwrite64(int fd, const void* b, size_t n, off_t at) {
    return crashingWrite(&pwrite64, "pwrite64", fd, b, n, at);
}

int fsync(int fd) {
    if (dueWhole())
        die();
    return real(&fsync, "fsync")(fd);
}

int ftruncate(int fd, off_t length) {
    if (dueWhole())
        die();
    return real(&ftruncate, "ftruncate")(fd, length);
}

int unlink(const char* path) noexcept {
    if (dueWhole())
        die();
    return real(&unlink, "unlink")(path);
}

int rename(const char* from, const char* to) noexcept {
    if (dueWhole())
        die();
    return real(&rename, "rename")(from, to);
}
}

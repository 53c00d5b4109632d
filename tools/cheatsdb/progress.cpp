/*
 * Draws the progress line on standard error and erases it at the end. The constructor decides once
 * whether anything is shown; look then redraws when next_ has passed, and drawn_ tells the
 * destructor whether there is a line to erase.
 */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Five times a second is enough to look alive; a line every row would cost
// more than the work.
constexpr auto drawEvery = std::chrono::milliseconds(200);

// 1234567 as "1,234,567".
std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // The index is signed, so that for "12" it starts at -1 and the loop does not run.
    for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), 1, ',');
    return digits;
}

// Rounds to whole seconds first: 59.6 gives "1:00" and 3725 gives "1:02:05".
std::string duration(double seconds) {
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

} // namespace

Progress::Progress(const char* what, bool wanted)
    : what_(what), enabled_(wanted && ::isatty(STDERR_FILENO) == 1), start_(Clock::now()),
      next_(start_) {}

Progress::~Progress() {
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

void Progress::look(std::uint64_t count, double done) {
    const Clock::time_point now = Clock::now();
    if (now < next_)
        return;
    next_ = now + drawEvery;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    std::string line = std::string("\r") + what_ + ": " + grouped(count) + " rows, " +
                       grouped(static_cast<std::uint64_t>(double(count) / elapsed)) + " rows/s";
    // Assumes a steady pace: a quarter done after 10 seconds leaves 10 * 0.75 / 0.25, or "0:30". A
    // share of 0 would divide by zero.
    if (done > 0 && done <= 1)
        line += ", " + duration(elapsed * (1 - done) / done) + " left";
    // Clears what a longer line before left on the right.
    line += "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

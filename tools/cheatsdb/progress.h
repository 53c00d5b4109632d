#pragma once

// How far a long command has come, on one line of standard error rewritten in
// place: rows done, the rate, and the time left where the end is known. Only
// a terminal sees it; with standard error a pipe or a file, nothing is written,
// so scripts and logs read what they always did.

#include <chrono>
#include <cstdint>
#include <string>

class Progress {
  public:
    // `what` starts the line ("build", "export"): a literal, kept as a
    // pointer. A short string made of it would be spelt out in the machine
    // code four letters at a time ("buil"), which lintian takes for a
    // misspelling. A command whose own output
    // goes to the same terminal says `wanted` false: the two would tear each
    // other's lines.
    explicit Progress(const char* what, bool wanted = true);
    // Erases the line, so that what follows starts on a clean one.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Cheap enough for every row: only every few thousandth row looks at
    // the clock. The first look draws the line, so that a terminal shows
    // at once that work is under way; later looks redraw it five times a
    // second. `done` is the share of the work done, from 0 to 1, or
    // negative where the end is not known.
    void rows(std::uint64_t count, double done) {
        if (enabled_ && (count & (rowsBetweenLooks - 1)) == 0)
            look(count, done);
    }

  private:
    static constexpr std::uint64_t rowsBetweenLooks = 4096;
    void look(std::uint64_t count, double done);

    const char* what_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point next_;
};

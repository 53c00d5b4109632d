#include "commands.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <jet/read/database.h>
#include <jet/save/updater.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: cheatsdb set FILE TABLE ROW COLUMN VALUE [--password PASSWORD|-]\n";

// A password given as an argument can be read by every user of the machine
// in the process list while the command runs; `-` takes it from standard
// input instead, without echo on a terminal.
std::string passwordFromInput() {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        std::fputs("Password: ", stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

// `cheatsdb set FILE TABLE ROW COLUMN VALUE [--password PASSWORD|-]`: one text
// or memo value of the ROWth row (from 1, in the order export lists rows),
// changed in place. A file with a database password is changed only with it.
int setCommand(std::span<const std::string_view> args) {
    std::vector<std::string_view> positional;
    std::string password;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--password" && i + 1 < args.size())
            password = args[++i] == "-" ? passwordFromInput() : std::string(args[i]);
        else
            positional.push_back(args[i]);
    }
    if (positional.size() != 5) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::filesystem::path file(positional[0]);
    std::uint64_t row = 0;
    const std::string_view number = positional[2];
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), row);
    if (ec != std::errc() || end != number.data() + number.size() || row == 0) {
        std::fprintf(stderr, "cheatsdb: set: ROW must be a whole number from 1, not '%s'\n",
                     oneLine(std::string(number)).c_str());
        return 1;
    }
    try {
        // A file that cannot be changed at all says so before its rows are
        // counted.
        jet::checkChangeable(file, password);
        // Rows are counted in the file as it stands once an interrupted
        // update is rolled back, which opening it does.
        const jet::Database db = jet::Database::open(file);
        const jet::RowRef ref = jet::rowInTableOrder(db, positional[1], row);
        jet::updateField(file, ref, positional[3], std::string(positional[4]),
                         jet::FileCalls::system(), password);
        return 0;
    } catch (const jet::PasswordError& e) {
        if (!password.empty())
            return reportFailure(e);
        return reportFailure(jet::Error(std::string(e.what()) + " (give it with --password)"));
    } catch (const std::exception& e) {
        return reportFailure(e);
    }
}

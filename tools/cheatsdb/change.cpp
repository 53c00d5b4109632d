#include "commands.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <jet/read/database.h>
#include <jet/save/updater.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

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

ChangeArguments changeArguments(std::span<const std::string_view> args) {
    ChangeArguments out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--password" && i + 1 < args.size())
            out.password = args[++i] == "-" ? passwordFromInput() : std::string(args[i]);
        else
            out.positional.push_back(args[i]);
    }
    return out;
}

std::optional<std::uint64_t> rowNumber(const char* command, std::string_view number) {
    std::uint64_t row = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), row);
    if (ec != std::errc() || end != number.data() + number.size() || row == 0) {
        std::fprintf(stderr, "cheatsdb: %s: ROW must be a whole number from 1, not '%s'\n", command,
                     oneLine(std::string(number)).c_str());
        return std::nullopt;
    }
    return row;
}

int runChange(const std::string& password, const std::function<void()>& change) {
    try {
        change();
        return 0;
    } catch (const jet::PasswordError& e) {
        if (!password.empty())
            return reportFailure(e);
        return reportFailure(jet::Error(std::string(e.what()) + " (give it with --password)"));
    } catch (const std::exception& e) {
        return reportFailure(e);
    }
}

FoundRow findRow(const std::filesystem::path& file, std::string_view table, std::uint64_t number) {
    // Rows are counted in the file as it stands once an interrupted update
    // is rolled back, which opening it does; read as needed, not whole.
    const jet::Database db = jet::Database::open(file, jet::Reading::OnDemand);
    FoundRow found{jet::rowInTableOrder(db, table, number), {}};
    // What the row holds now in its text and memo columns: the change is
    // made only while it still holds it, so that another program's insert
    // or delete in between, which would make it another row, changes
    // nothing.
    const jet::Table t = db.table(table);
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < t.columns().size(); ++i) {
        const jet::Column& c = t.columns()[i];
        if ((c.type == jet::ColumnType::Text || c.type == jet::ColumnType::Memo) && !c.fixed)
            columns.push_back(i);
    }
    t.readRow(found.ref, columns, [&](const jet::RowView& row) {
        for (std::size_t k = 0; k < columns.size() && k < row.cells.size(); ++k)
            found.held.push_back(
                {t.columns()[columns[k]].name,
                 row.cells[k].null ? std::nullopt : std::optional<std::string>(row.cells[k].text)});
    });
    return found;
}

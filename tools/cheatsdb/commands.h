#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <jet/save/updater.h>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Each command takes the arguments after its own name and returns the exit
// status: 0 on success, 1 after writing a one-line message to stderr, 2 when
// it was given wrongly (usageError).
int exportCommand(std::span<const std::string_view> args);
int tablesCommand(std::span<const std::string_view> args);
int buildCommand(std::span<const std::string_view> args);
int checkCommand(std::span<const std::string_view> args);
int setCommand(std::span<const std::string_view> args);
int insertCommand(std::span<const std::string_view> args);
int deleteCommand(std::span<const std::string_view> args);
int findCommand(std::span<const std::string_view> args);

// What the commands that change a file share: the arguments with
// `--password PASSWORD|-` taken out (`-` reads it from standard input),
// ROW as a whole number from 1 (else a message, and nullopt), and the change
// run with its failure reported as `set` reports it.
struct ChangeArguments {
    std::vector<std::string_view> positional;
    std::string password;
};
ChangeArguments changeArguments(std::span<const std::string_view> args);
std::optional<std::uint64_t> rowNumber(const char* command, std::string_view number);
int runChange(const std::string& password, const std::function<void()>& change);

// The ROWth row of `table` (from 1, in the order export lists rows), with
// what its text and memo columns hold, for a change made only while it
// holds them still.
struct FoundRow {
    jet::RowRef ref;
    std::vector<jet::FieldValue> held;
};
FoundRow findRow(const std::filesystem::path& file, std::string_view table, std::uint64_t number);
int mergeCommand(std::span<const std::string_view> args);

// Writes the command's usage to stderr and returns exit status 2, the one
// for a command given wrongly.
int usageError(std::string_view command);

// Writes the failure as one line to stderr (a message never spans lines, so
// a script reading stderr sees one fault a line) and returns exit status 1.
int reportFailure(const std::exception& e);

// Says on stderr why the open read past what lies at the journal's name
// beside `file`, when it did.
void warnOfIgnoredJournal(const std::filesystem::path& file);

// The text with its line breaks made blanks: a file name may hold one.
std::string oneLine(std::string text);

#pragma once

#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// Each command takes the arguments after its own name and returns the exit
// status: 0 on success, 1 after writing a one-line message to stderr.
int exportCommand(std::span<const std::string_view> args);
int buildCommand(std::span<const std::string_view> args);
int checkCommand(std::span<const std::string_view> args);
int setCommand(std::span<const std::string_view> args);
int mergeCommand(std::span<const std::string_view> args);

// Writes the failure as one line to stderr (a message never spans lines, so
// a script reading stderr sees one fault a line) and returns exit status 1.
int reportFailure(const std::exception& e);

// Says on stderr why the open read past what lies at the journal's name
// beside `file`, when it did.
void warnOfIgnoredJournal(const std::filesystem::path& file);

// The text with its line breaks made blanks: a file name may hold one.
std::string oneLine(std::string text);

#pragma once

// Shared helpers of the engine's tests: where the real Access files are,
// running the reference tools, and reading their CSV.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace jettest {

// The corpus directory, when it exists.
std::optional<std::filesystem::path> corpusDir();

// Every file under the given corpus subfolders, sorted, as paths relative to
// the corpus ("jet4/V2000_testV2000.mdb").
std::vector<std::string> corpusFiles(const std::vector<std::string>& subdirs);

std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

std::string shellQuote(const std::string& s);

struct CommandResult {
    int status = -1; // exit status, or -1 when the command did not exit normally
    std::string out;
};
// Runs `command` through the shell and collects its standard output.
CommandResult run(const std::string& command);

// One CSV field as mdb-export writes it; an unquoted empty field is NULL.
struct CsvField {
    bool quoted = false;
    std::string text;
};
using CsvRow = std::vector<CsvField>;

// Parses mdb-export's dialect: comma separated, double quotes with doubled
// inner quotes (a quoted field may hold line feeds), rows ended by a line feed.
std::vector<CsvRow> parseCsv(const std::string& text);

} // namespace jettest

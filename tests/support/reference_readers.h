#pragma once

// What the end-to-end tests share: where the real Access files are, where
// `cheatsdb` is, running programs, and the two independent readers our
// files are judged by (mdbtools' mdb-export and npm mdb-reader through
// tests/reference/dump-table.mjs).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The corpus directory of real Access files, when it exists (a fresh clone
// has none, and the tests that need it skip themselves).
std::optional<std::filesystem::path> corpusDir();
// What a skipped corpus test says.
std::string noCorpus();

// Every file under the given corpus subfolders, sorted, as paths relative to
// the corpus ("jet4/V2000_testV2000.mdb").
std::vector<std::string> corpusFiles(const std::vector<std::string>& subdirs);
// A file's path as a test's name: every character but letters and digits
// becomes '_'.
std::string fileTestName(std::string path);

// The cheatsdb tool under test.
std::string cheatsdbPath();

std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

std::string shellQuote(const std::string& s);

struct CommandResult {
    int status = -1; // exit status, 128 + the signal, or -1 when it did not start
    std::string out;
    std::string err; // empty for run(): its standard error is left alone
};

// Runs `command` through the shell and collects its standard output.
CommandResult run(const std::string& command);

// Runs a program (no shell) and collects its standard output and error apart.
CommandResult runProgram(const std::vector<std::string>& argv);

enum class Reader { mdbExport, mdbReader };
constexpr Reader bothReaders[] = {Reader::mdbExport, Reader::mdbReader};

const char* nameOf(Reader reader);
bool installed(Reader reader);
// What a test skipped for want of the reader says.
std::string notInstalled(Reader reader);

// A table as the reader prints it: CSV in mdb-export's dialect with a header
// line, binary values as hex, dates in UTC and the C locale.
CommandResult dumpTable(Reader reader, const std::filesystem::path& file, const std::string& table);

// Runs ES-module `source` under node beside mdb-reader, with `args` after
// it (process.argv[1] onwards) and `environment` ("NAME=value") added;
// standard error joins standard output.
CommandResult runWithMdbReader(const std::string& source, const std::vector<std::string>& args,
                               const std::vector<std::string>& environment = {});

// One CSV field as mdb-export writes it; an unquoted empty field is NULL.
struct CsvField {
    bool quoted = false;
    std::string text;
};
using CsvRow = std::vector<CsvField>;

// Parses mdb-export's dialect: comma separated, double quotes with doubled
// inner quotes (a quoted field may hold line feeds), rows ended by a line feed.
std::vector<CsvRow> parseCsv(const std::string& text);

} // namespace testsupport

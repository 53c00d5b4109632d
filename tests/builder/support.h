#pragma once

// Helpers for the builder's end-to-end tests: composing CSV input and
// reading the reference readers' output back as rows.

#include "support/reference_readers.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace buildertest {

using Value = std::optional<std::string>;
using Row = std::vector<Value>;

using Outcome = testsupport::CommandResult;
using testsupport::installed;
using testsupport::Reader;
using testsupport::runProgram;

// Runs cheatsdb with `args` (no shell).
Outcome cheatsdb(const std::vector<std::string>& args);

// cheatsdb's command line for `args`, for a test that starts it itself.
std::vector<std::string> cheatsdbArgv(const std::vector<std::string>& args);
// The pointers exec wants, valid while `argv` lives.
std::vector<char*> execArgs(std::vector<std::string>& argv);

using testsupport::TempDir;

void writeFile(const std::filesystem::path& p, const std::string& bytes);
std::string readFile(const std::filesystem::path& p);

// The eighteen field names of Games, in table order.
const std::vector<std::string>& gamesHeader();

// CSV in mdb-export's dialect: every value quoted, NULL left empty.
std::string toCsv(const std::vector<std::string>& header, const std::vector<Row>& rows);

// The rows of a table as mdb-export prints them (it shows NULL as empty),
// without the header line, which goes to `header` if given.
std::vector<std::vector<std::string>> mdbExport(const std::filesystem::path& file,
                                                const std::string& table,
                                                std::vector<std::string>* header = nullptr);

// The rows of a table as mdb-reader returns them (NULL kept), without the
// header, which goes to `header` if given.
std::vector<Row> mdbReader(const std::filesystem::path& file, const std::string& table,
                           std::vector<std::string>* header = nullptr);

// A row with NULL shown as empty text, as mdb-export shows it.
std::vector<std::string> flattened(const Row& row);

} // namespace buildertest

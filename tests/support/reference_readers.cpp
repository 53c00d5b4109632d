/*
 * Finds the reference corpus and runs outside programs over database files, collecting their
 * output for tests. There are two ways to run a program: through a shell, with the command as one
 * quoted string, or spawned directly from an argument list, with each stream sent to its own file.
 * Table dumps take the direct way and inline scripts for mdb-reader take the shell. The CSV parser
 * turns text into rows and records for each field whether it was quoted. Paths to the corpus and
 * the tools are fixed when this is compiled.
 */
#include "support/reference_readers.h"

#include "support/temp_dir.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a program that never started simply
// has no output.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// CMake writes "...-NOTFOUND" for a program it did not find.
bool found(const std::string& program) {
    return !program.empty() && !program.ends_with("NOTFOUND");
}

} // namespace

std::optional<fs::path> corpusDir() {
    const fs::path dir = ZENTORRA_CORPUS_DIR;
    std::error_code ec;
    // With the error code passed, a path that is absent or unreadable gives false instead of
    // throwing.
    if (!fs::is_directory(dir, ec))
        return std::nullopt;
    return dir;
}

std::string noCorpus() {
    return std::string("no corpus at ") + ZENTORRA_CORPUS_DIR;
}

// Works on its own copy of the path: "jet4/a-b.mdb" becomes "jet4_a_b_mdb". The cast keeps bytes
// above 127 from reaching isalnum as negative values, which it does not allow.
std::string fileTestName(std::string path) {
    for (char& c : path)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return path;
}

std::vector<std::string> corpusFiles(const std::vector<std::string>& subdirs) {
    std::vector<std::string> files;
    const auto dir = corpusDir();
    if (!dir)
        return files;
    for (const std::string& sub : subdirs) {
        std::error_code ec;
        // A subdirectory that cannot be opened yields an empty range through the error code, so it
        // is passed over and the others are still listed.
        for (const auto& entry : fs::directory_iterator(*dir / sub, ec))
            if (entry.is_regular_file())
                files.push_back(sub + "/" + entry.path().filename().string());
    }
    // Directory iteration has no set order; sorting makes the list the same on every run.
    std::sort(files.begin(), files.end());
    return files;
}

std::string cheatsdbPath() {
    return ZENTORRA_CHEATSDB;
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Within single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// string becomes '', which still counts as an argument.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

// Captures standard output only; a command that wants its errors in the result must redirect them
// itself. The status keeps its initial value when the shell cannot be started or is ended by a
// signal.
CommandResult run(const std::string& command) {
    CommandResult result;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 65536> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        result.out.append(buf.data(), n);
    const int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

CommandResult runProgram(const std::vector<std::string>& argv) {
    // Output goes to files rather than pipes, so that a program that fills
    // one stream while we wait on the other cannot stall.
    TempDir io;
    const std::string outPath = (io / "out").string();
    const std::string errPath = (io / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> args;
    // These pointers borrow the strings of argv, which outlives the call, and the list must end in
    // a null pointer. An empty argv would leave no program name to spawn.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    CommandResult r;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Follows the shell's convention for a program ended by a signal: signal 9 gives 137.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = readText(outPath);
    r.err = readText(errPath);
    return r;
}

const char* nameOf(Reader reader) {
    return reader == Reader::mdbExport ? "mdb-export" : "mdb-reader";
}

bool installed(Reader reader) {
    if (reader == Reader::mdbExport)
        return found(ZENTORRA_MDB_EXPORT);
    // Both node and the module's directory are needed, as the reader is a library that node loads.
    return found(ZENTORRA_NODE) &&
           fs::exists(fs::path(ZENTORRA_REFERENCE_DIR) / "node_modules" / "mdb-reader");
}

std::string notInstalled(Reader reader) {
    return std::string(nameOf(reader)) + " is not installed (./test installs it)";
}

CommandResult dumpTable(Reader reader, const fs::path& file, const std::string& table) {
    // mdb-reader turns dates into JavaScript dates in the local zone, and
    // mdb-export's text conversion follows the locale: both are pinned.
    std::vector<std::string> argv{"env", "TZ=UTC", "LC_ALL=C"};
    if (reader == Reader::mdbExport)
        argv.insert(argv.end(), {ZENTORRA_MDB_EXPORT, "-b", "hex"});
    else
        argv.insert(argv.end(), {ZENTORRA_NODE,
                                 (fs::path(ZENTORRA_REFERENCE_DIR) / "dump-table.mjs").string()});
    argv.insert(argv.end(), {file.string(), table});
    return runProgram(argv);
}

CommandResult runWithMdbReader(const std::string& source, const std::vector<std::string>& args,
                               const std::vector<std::string>& environment) {
    // An inline module resolves its imports from the working directory.
    std::string command = "cd " + shellQuote(ZENTORRA_REFERENCE_DIR) + " && env";
    for (const std::string& e : environment)
        command += " " + shellQuote(e);
    command += " " + shellQuote(ZENTORRA_NODE) + " --input-type=module -e " + shellQuote(source);
    for (const std::string& a : args)
        command += " " + shellQuote(a);
    // The redirection covers the env command, so node's errors arrive mixed into the output. If
    // the cd fails, the && keeps the script from running elsewhere.
    return run(command + " 2>&1");
}

// Quoting is kept on the field because it tells an empty string ("") from an empty field with no
// quotes. The line a,"b ""c""" gives a unquoted and b "c" quoted. Commas and newlines inside
// quotes are data, and a blank line gives a row of one empty field.
std::vector<CsvRow> parseCsv(const std::string& text) {
    std::vector<CsvRow> rows;
    CsvRow row;
    CsvField field;
    std::size_t i = 0;
    bool fieldStarted = false;
    while (i < text.size()) {
        const char c = text[i];
        if (!fieldStarted && c == '"') {
            field.quoted = true;
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field.text.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.text.push_back(text[i++]);
            }
            // Set even when nothing stood between the quotes, so that a final "" without a newline
            // still counts as a field. Any text after the closing quote is appended to the same
            // field.
            fieldStarted = true;
            continue;
        }
        if (c == ',') {
            row.push_back(std::move(field));
            field = {};
            fieldStarted = false;
        } else if (c == '\n') {
            row.push_back(std::move(field));
            rows.push_back(std::move(row));
            field = {};
            row = {};
            fieldStarted = false;
        } else {
            field.text.push_back(c);
            fieldStarted = true;
        }
        ++i;
    }
    // Adds a last row that has no newline. After "a," the row already holds one field, so the
    // empty second one is added too; text ending in a newline adds nothing.
    if (fieldStarted || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace testsupport

/*
 * Absence and failure come back as plain values: no corpus gives nullopt or an empty list, and a
 * file that cannot be opened gives no bytes. Names from corpusFiles must be joined to corpusDir
 * again before readFile can open them. Text for run is parsed by a shell, so arguments go through
 * shellQuote first, and the output it collects is a string parseCsv can take. The functions share
 * no state.
 */
#include "corpus.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace jettest {

std::optional<std::filesystem::path> corpusDir() {
    const std::filesystem::path dir = ZENTORRA_CORPUS_DIR;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return std::nullopt;
    return dir;
}

std::vector<std::string> corpusFiles(const std::vector<std::string>& subdirs) {
    std::vector<std::string> files;
    const auto dir = corpusDir();
    if (!dir)
        return files;
    for (const std::string& sub : subdirs) {
        std::error_code ec;
        // With the error code, a missing subfolder yields an empty range instead of throwing.
        // Nested folders are not entered.
        for (const auto& entry : std::filesystem::directory_iterator(*dir / sub, ec))
            if (entry.is_regular_file())
                files.push_back(sub + "/" + entry.path().filename().string());
    }
    // Directory order is unspecified; sorting keeps the list the same between runs.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // A quote cannot be escaped inside single quotes, so the string is closed and reopened
        // around it: a'b becomes 'a'\''b'.
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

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
    // A command ended by a signal keeps -1.
    if (status != -1 && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

std::vector<CsvRow> parseCsv(const std::string& text) {
    std::vector<CsvRow> rows;
    CsvRow row;
    CsvField field;
    std::size_t i = 0;
    bool fieldStarted = false;
    while (i < text.size()) {
        const char c = text[i];
        // A quote opens a quoted part only at the start of a field; later ones are ordinary text.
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
    // Keeps a last row without a line feed: "a," gives two fields, the second empty.
    if (fieldStarted || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace jettest

/*
 * Feeds the builder's tests and reads their results back: rows become CSV text, the cheatsdb
 * program runs as a child process, and two outside readers dump a table that is parsed into rows
 * again. A field is an optional string, so NULL and empty text stay apart until a step flattens
 * them on purpose. A reader that fails raises an exception, whereas the outcome of cheatsdb goes
 * back to the caller for the test to judge.
 */
#include "support.h"

#include "games/csv.h"
#include "games/game_field.h"
#include "jet/format/text.h"

#include <fstream>
#include <stdexcept>

namespace buildertest {

namespace fs = std::filesystem;

std::vector<std::string> cheatsdbArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{testsupport::cheatsdbPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The result points into the strings of argv, so adding to or changing argv afterwards can leave
// it dangling. The closing null pointer is what tells exec where the arguments end.
std::vector<char*> execArgs(std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    return raw;
}

Outcome cheatsdb(const std::vector<std::string>& args) {
    return runProgram(cheatsdbArgv(args));
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::vector<std::string>& gamesHeader() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const std::string_view name : gameFieldNames)
            n.emplace_back(name);
        return n;
    }();
    return names;
}

// The header names go out without quotes. A row of NULL, empty text and a"b comes out as
// ,"","a""b" because a quote inside a value is doubled and NULL adds nothing between its commas.
std::string toCsv(const std::vector<std::string>& header, const std::vector<Row>& rows) {
    std::string csv;
    auto quoted = [&csv](const std::string& v) {
        csv += '"';
        for (char c : v) {
            if (c == '"')
                csv += '"';
            csv += c;
        }
        csv += '"';
    };
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (i)
            csv += ',';
        csv += header[i];
    }
    csv += '\n';
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i)
                csv += ',';
            if (row[i])
                quoted(*row[i]);
        }
        csv += '\n';
    }
    return csv;
}

std::vector<std::vector<std::string>> mdbExport(const fs::path& file, const std::string& table,
                                                std::vector<std::string>* header) {
    const Outcome r = testsupport::dumpTable(Reader::mdbExport, file, table);
    if (r.status != 0)
        throw std::runtime_error("mdb-export failed: " + r.err);
    games::CsvReader csv(r.out);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::optional<std::string>> rec;
    bool first = true;
    while (csv.next(rec)) {
        std::vector<std::string> row;
        for (auto& v : rec)
            row.push_back(v.value_or(""));
        // The first record is the header: it is copied out if wanted and kept out of the rows.
        if (first && header)
            *header = row;
        if (!first)
            rows.push_back(std::move(row));
        first = false;
    }
    return rows;
}

std::vector<Row> mdbReader(const fs::path& file, const std::string& table,
                           std::vector<std::string>* header) {
    // Its CSV keeps NULL (an empty field without quotes) apart from empty text.
    const Outcome r = testsupport::dumpTable(Reader::mdbReader, file, table);
    if (r.status != 0)
        throw std::runtime_error("mdb-reader failed: " + r.err);
    games::CsvReader csv(r.out);
    std::vector<Row> rows;
    Row rec;
    while (csv.next(rec))
        rows.push_back(rec);
    // The header is expected even from an empty table, so no record at all counts as a failure.
    // The calls of front() and begin() below rely on this check.
    if (rows.empty())
        throw std::runtime_error("mdb-reader printed nothing");
    if (header) {
        header->clear();
        for (const Value& v : rows.front())
            header->push_back(v.value_or(""));
    }
    rows.erase(rows.begin());
    return rows;
}

std::vector<std::string> flattened(const Row& row) {
    std::vector<std::string> out;
    for (const Value& v : row)
        out.push_back(v.value_or(""));
    return out;
}

} // namespace buildertest

#include "commands.h"
#include "csv_read.h"

#include "jet/create_database.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The table the program reads (Part 1.1): eighteen fields, in this order.
std::vector<jet::NewColumn> gamesColumns() {
    std::vector<jet::NewColumn> cols;
    cols.push_back({"Name Of Game", jet::ColumnType::Text, 255});
    for (int i = 1; i <= 8; ++i)
        cols.push_back({"Cheat " + std::to_string(i), jet::ColumnType::Text, 255});
    for (int i = 1; i <= 8; ++i)
        cols.push_back({"Disc" + std::to_string(i), jet::ColumnType::Text, 255});
    cols.push_back({"Comments", jet::ColumnType::Memo, 0});
    return cols;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "cheatsdb: %s\n", message.c_str());
    return 1;
}

} // namespace

int buildCommand(std::span<const std::string_view> args) {
    std::vector<std::string_view> files;
    jet::Version version = jet::Version::Jet4;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--format") {
            if (i + 1 >= args.size())
                return fail("build: --format needs jet4 or jet3");
            const std::string_view f = args[++i];
            if (f == "jet4")
                version = jet::Version::Jet4;
            else if (f == "jet3")
                version = jet::Version::Jet3;
            else
                return fail("build: unknown format '" + std::string(f) + "' (jet4 or jet3)");
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2)
        return fail("usage: cheatsdb build GAMES.csv OUT.mdb [--format jet4|jet3]");
    const std::string csvPath(files[0]);
    const std::string outPath(files[1]);

    std::ifstream in(csvPath, std::ios::binary);
    if (!in)
        return fail(csvPath + ": cannot open the file");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return fail(csvPath + ": cannot read the file");

    const std::vector<jet::NewColumn> columns = gamesColumns();
    try {
        cheatsdb::CsvReader csv(text);
        std::vector<std::optional<std::string>> record;
        if (!csv.next(record))
            return fail(csvPath + ": the file is empty; the first line must name the fields");
        // Where each CSV field goes in the table.
        std::vector<std::size_t> target;
        std::vector<bool> seen(columns.size(), false);
        for (std::size_t f = 0; f < record.size(); ++f) {
            const std::string name = record[f].value_or("");
            std::size_t col = columns.size();
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (sameName(name, columns[c].name))
                    col = c;
            }
            if (col == columns.size())
                return fail(csvPath + ": line 1: unknown field '" + name + "' (the table Games " +
                            "has Name Of Game, Cheat 1-8, Disc1-8 and Comments)");
            if (seen[col])
                return fail(csvPath + ": line 1: field '" + name + "' is named twice");
            seen[col] = true;
            target.push_back(col);
        }

        jet::DatabaseWriter writer(outPath, version, "Games", columns);
        std::vector<std::optional<std::string>> values(columns.size());
        while (csv.next(record)) {
            // A blank line is not a record.
            if (record.size() == 1 && !record[0] && target.size() != 1)
                continue;
            const std::string where = csvPath + ": line " + std::to_string(csv.recordLine());
            if (record.size() != target.size())
                return fail(where + ": " + std::to_string(record.size()) + " fields, but the " +
                            "header names " + std::to_string(target.size()));
            for (auto& v : values)
                v.reset();
            for (std::size_t f = 0; f < record.size(); ++f)
                values[target[f]] = std::move(record[f]);
            try {
                writer.addRow(values);
            } catch (const jet::CellError& e) {
                return fail(where + ", field '" + columns[e.column].name + "': " + e.what());
            } catch (const jet::Error& e) {
                return fail(where + ": " + e.what());
            }
        }
        writer.commit();
        std::printf("%s: %llu games, %u pages\n", outPath.c_str(),
                    static_cast<unsigned long long>(writer.rowCount()), writer.pageCount());
    } catch (const cheatsdb::CsvError& e) {
        return fail(csvPath + ": line " + std::to_string(e.line) + ": " + e.what());
    } catch (const jet::Error& e) {
        return fail(e.what());
    }
    return 0;
}

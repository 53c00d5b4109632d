/*
 * Joins the words of the command line into one query, scans the Games table with a few workers and
 * prints the matching games as CSV. Each worker has its own visitor and its own string: the
 * visitor tests a row and appends a line on a match, and the scan's callback writes that string to
 * standard output and empties it. The header goes out before the scan, so a failure during the
 * scan can leave partial output behind an exit status of 1.
 */
#include "commands.h"
#include "data/word_match.h"
#include "games/game_field.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <jet/read/database.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kMostFindWorkers = 4;

// Doubles each quote inside the text, so that say "hi" becomes "say ""hi""" and a reader can tell
// it from the closing quote.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

// `cheatsdb find FILE WORDS...`: the games of the Games table that hold every
// word, as CSV: the game's name, the field shown and its value, a line a
// game in table order. The words are matched as the program's Find in
// Cheats matches them (words::WordQuery), each game read once.
int findCommand(std::span<const std::string_view> args) {
    if (args.size() < 2)
        return usageError("find");
    std::string typed;
    for (std::size_t i = 1; i < args.size(); ++i)
        typed.append(i > 1 ? " " : "").append(args[i]);
    const words::WordQuery query{std::string_view(typed)};
    // Tested before the file is opened, so a query without words ends with 2 whatever the file is.
    if (query.isEmpty()) {
        std::fputs("cheatsdb: find: give at least one word (letters or digits)\n", stderr);
        return 2;
    }
    try {
        const std::filesystem::path path(args[0]);
        const jet::Database db = jet::Database::open(path, jet::Reading::OnDemand);
        warnOfIgnoredJournal(db.path());
        const jet::Table table = db.table("Games");
        // Keeps the order of gameFieldNames, because the visitor uses a cell's position as its
        // index into fields, and the matched GameField is cast to the same index.
        std::vector<std::size_t> columns;
        for (const std::string_view name : gameFieldNames) {
            const auto column = table.findColumn(name);
            if (!column)
                throw jet::Error(path.string() + ": table " + table.name() + " has no field \"" +
                                 std::string(name) + "\"");
            columns.push_back(*column);
        }
        std::string header = "\"Name Of Game\",\"Field\",\"Value\"\n";
        std::fwrite(header.data(), 1, header.size(), stdout);
        // hardware_concurrency may return 0 where the number is unknown; the clamp then still
        // gives one worker.
        const std::size_t workers =
            std::clamp(std::thread::hardware_concurrency(), 1u, kMostFindWorkers);
        // The visitors hold references to these strings, so the vector must not be resized once
        // they are made.
        std::vector<std::string> batches(workers);
        std::vector<jet::Table::Visitor> visitors;
        for (std::string& batch : batches)
            visitors.emplace_back([&query, &batch](const jet::RowView& row) {
                std::array<std::optional<std::string>, gameFieldCount> fields;
                for (std::size_t f = 0; f < fields.size() && f < row.cells.size(); ++f)
                    if (!row.cells[f].null)
                        fields[f] = std::string(row.cells[f].text);
                const std::optional<GameField> field = query.match(fields);
                if (!field)
                    return;
                // A null name or value leaves nothing between the commas, while an empty text is
                // written as "".
                if (fields[0])
                    appendQuoted(batch, *fields[0]);
                batch += ',';
                appendQuoted(batch, fieldName(*field));
                batch += ',';
                if (const auto& value = fields[std::size_t(*field)])
                    appendQuoted(batch, *value);
                batch += '\n';
            });
        table.scanInBatches(columns, visitors, [&](std::size_t worker) {
            std::fwrite(batches[worker].data(), 1, batches[worker].size(), stdout);
            // Without this the worker's next batch would print these rows again.
            batches[worker].clear();
        });
        // Output may still sit in the buffer, so a full disk may show in ferror only after the
        // flush.
        std::fflush(stdout);
        if (std::ferror(stdout)) {
            std::fputs("cheatsdb: find: cannot write the output\n", stderr);
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        return reportFailure(e);
    }
}

#include "commands.h"
#include "csv.h"
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <jet/database.h>
#include <string>
#include <unistd.h>

// `cheatsdb export FILE [TABLE]`: one table as CSV, in mdb-export's default
// dialect, so that the two can be compared line by line.
int exportCommand(std::span<const std::string_view> args) {
    if (args.empty() || args.size() > 2) {
        std::fputs("usage: cheatsdb export FILE [TABLE]\n", stderr);
        return 1;
    }
    try {
        const jet::Database db = jet::Database::open(std::filesystem::path(args[0]));
        const jet::Table table = db.table(args.size() > 1 ? args[1] : "Games");
        CsvWriter csv(stdout, table.columns());
        csv.writeHeader();
        {
            // The stored count is only a hint: the share done stays below 1.
            const double expected = table.storedRowCount();
            std::uint64_t rows = 0;
            Progress progress("export", ::isatty(STDOUT_FILENO) != 1);
            table.scan([&](const jet::RowView& row) {
                csv.writeRow(row.cells);
                ++rows;
                progress.rows(rows, expected > 0 ? std::min(double(rows) / expected, 1.0) : -1.0);
            });
            csv.flush();
        }
        if (std::ferror(stdout)) {
            std::fputs("cheatsdb: export: cannot write the output\n", stderr);
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        return reportFailure(e);
    }
}

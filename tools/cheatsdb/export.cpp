#include "commands.h"
#include "csv.h"
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <jet/read/database.h>
#include <numeric>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// More threads than this only wait for the output.
constexpr unsigned kMostWorkers = 4;

// The processors this process may run on (as `taskset` or a container
// leaves them), not all the machine has: more threads than those only take
// turns on them.
unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

} // namespace

// `cheatsdb export FILE [TABLE]`: one table as CSV, in mdb-export's default
// dialect, so that the two can be compared line by line. The file is read a
// batch of pages at a time, by a few threads at once, and each batch's rows
// go out as soon as every row before them has: memory holds a few batches,
// whatever the file's size.
int exportCommand(std::span<const std::string_view> args) {
    if (args.empty() || args.size() > 2) {
        return usageError("export");
    }
    try {
        const jet::Database db =
            jet::Database::open(std::filesystem::path(args[0]), jet::Reading::OnDemand);
        warnOfIgnoredJournal(db.path());
        const jet::Table table = db.table(args.size() > 1 ? args[1] : "Games");
        const CsvFormat csv(table.columns());
        std::string header;
        csv.appendHeader(header);
        std::fwrite(header.data(), 1, header.size(), stdout);
        {
            std::vector<std::size_t> all(table.columns().size());
            std::iota(all.begin(), all.end(), std::size_t{0});
            const std::size_t workers = std::clamp(usableProcessors(), 1u, kMostWorkers);
            struct Batch {
                std::string text;
                std::uint64_t rows = 0;
            };
            std::vector<Batch> batches(workers);
            std::vector<jet::Table::Visitor> visitors;
            for (Batch& batch : batches)
                visitors.emplace_back([&csv, &batch](const jet::RowView& row) {
                    csv.appendRow(batch.text, row.cells);
                    ++batch.rows;
                });
            // The stored count is only a hint: the share done stays below 1.
            const double expected = table.storedRowCount();
            std::uint64_t rows = 0;
            Progress progress("export", ::isatty(STDOUT_FILENO) != 1);
            table.scanInBatches(all, visitors, [&](std::size_t worker) {
                Batch& batch = batches[worker];
                std::fwrite(batch.text.data(), 1, batch.text.size(), stdout);
                for (std::uint64_t end = rows + batch.rows; rows < end;) {
                    ++rows;
                    progress.rows(rows,
                                  expected > 0 ? std::min(double(rows) / expected, 1.0) : -1.0);
                }
                batch.text.clear();
                batch.rows = 0;
            });
            std::fflush(stdout);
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

// Reads every row of a table and prints rows per second beside mdb-export on
// the same file (and beside our own `cheatsdb export`, which writes the same
// CSV as mdb-export, when it sits next to this program).
//
//   bench_read FILE [TABLE]     (default table: Games)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <jet/database.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs a program with its output to /dev/null; the wall time, or -1 on failure.
double timeProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double t = seconds(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// The best of a few runs; one run when a run is slow anyway.
template <typename F> double best(F run) {
    double best = run();
    if (best < 0 || best > 3.0)
        return best;
    for (int i = 0; i < 2; ++i) {
        const double t = run();
        if (t >= 0 && t < best)
            best = t;
    }
    return best;
}

void report(const char* what, std::size_t rows, double t, double baseline) {
    if (t < 0) {
        std::printf("  %-34s failed\n", what);
        return;
    }
    std::printf("  %-34s %8.3f s %12.0f rows/s", what, t, static_cast<double>(rows) / t);
    if (baseline > 0)
        std::printf("   %5.1fx mdb-export", baseline / t);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: bench_read FILE [TABLE]\n", stderr);
        return 1;
    }
    const std::string file = argv[1];
    const std::string tableName = argc > 2 ? argv[2] : "Games";
    try {
        std::size_t rows = 0;
        std::size_t bytes = 0;
        const double ours = best([&] {
            const auto start = Clock::now();
            const jet::Database db = jet::Database::open(file);
            rows = 0;
            db.table(tableName).scan([&](const jet::RowView& row) {
                ++rows;
                for (const jet::Cell& c : row.cells)
                    bytes += c.text.size();
            });
            return seconds(start);
        });
        const double mdbExport = best([&] { return timeProgram({"mdb-export", file, tableName}); });
        const std::filesystem::path cheatsdb =
            std::filesystem::path(argv[0]).parent_path() / "cheatsdb";
        double ourExport = -2;
        if (std::filesystem::exists(cheatsdb))
            ourExport = best([&] {
                return timeProgram({cheatsdb.string(), "export", file, tableName});
            });

        std::printf("%s, table %s: %zu rows (%zu bytes of text)\n", file.c_str(), tableName.c_str(),
                    rows, bytes);
        report("jet scan, every column", rows, ours, mdbExport);
        if (ourExport != -2)
            report("cheatsdb export > /dev/null", rows, ourExport, mdbExport);
        report("mdb-export > /dev/null", rows, mdbExport, -1);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_read: %s\n", e.what());
        return 1;
    }
}

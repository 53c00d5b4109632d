// Reads every row of a table and prints rows per second beside mdb-export on
// the same file (and beside our own `cheatsdb export`, which writes the same
// CSV as mdb-export, when it sits next to this program).
//
//   bench_read FILE [TABLE]     (default table: Games)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <jet/read/database.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Wall time, and processor time (user + system), which stays meaningful on a
// machine shared with other work.
struct Timing {
    double wall = -1;
    double cpu = -1;
    bool ok() const { return wall >= 0; }
};

double cpuSeconds(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

template <typename F> Timing timeHere(F work) {
    rusage before{};
    rusage after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    work();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    ::getrusage(RUSAGE_SELF, &after);
    return {wall, cpuSeconds(after) - cpuSeconds(before)};
}

// Runs a program with its output to /dev/null.
Timing timeProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr); // or the child repeats what is buffered
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            ::_exit(127);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return {wall, cpuSeconds(usage)};
}

// The best of a few runs; one run when a run is slow anyway.
template <typename F> Timing best(F run) {
    Timing best = run();
    if (!best.ok() || best.wall > 3.0)
        return best;
    for (int i = 0; i < 2; ++i) {
        const Timing t = run();
        if (t.ok() && t.cpu < best.cpu)
            best = t;
    }
    return best;
}

void report(const char* what, std::size_t rows, Timing t, Timing baseline) {
    if (!t.ok()) {
        std::printf("  %-30s failed\n", what);
        return;
    }
    const auto n = static_cast<double>(rows);
    std::printf("  %-30s %7.3f s wall %11.0f rows/s | %7.3f s cpu %11.0f rows/s", what, t.wall,
                n / t.wall, t.cpu, n / t.cpu);
    if (baseline.ok() && t.cpu > 0)
        std::printf(" | %5.1fx", baseline.cpu / t.cpu);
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
        const Timing ours = best([&] {
            return timeHere([&] {
                const jet::Database db = jet::Database::open(file);
                rows = 0;
                db.table(tableName).scan([&](const jet::RowView& row) {
                    ++rows;
                    for (const jet::Cell& c : row.cells)
                        bytes += c.text.size();
                });
            });
        });
        const Timing mdbExport = best([&] { return timeProgram({"mdb-export", file, tableName}); });
        const std::filesystem::path cheatsdb =
            std::filesystem::path(argv[0]).parent_path() / "cheatsdb";

        std::printf("%s, table %s: %zu rows (%zu bytes of text); speed-up is by cpu time\n",
                    file.c_str(), tableName.c_str(), rows, bytes);
        report("jet scan, every column", rows, ours, mdbExport);
        if (std::filesystem::exists(cheatsdb))
            report("cheatsdb export > /dev/null", rows, best([&] {
                       return timeProgram({cheatsdb.string(), "export", file, tableName});
                   }),
                   mdbExport);
        report("mdb-export > /dev/null", rows, mdbExport, {});
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_read: %s\n", e.what());
        return 1;
    }
}

// Guards against a command holding the whole file in memory: on a database
// of about 70 MB, `build` (from a file and from a pipe), `export` and `check`
// each stay far below its size at their peak, and the export, read in
// batches by several threads, still writes every row in table order, byte
// for byte the CSV it was built from.

#include "support.h"

#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace buildertest;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kGames = 100000;
// What a command may keep at its peak, against a file of well over 64 MiB.
constexpr long kPeakKiB = 40 * 1024;
// AddressSanitizer keeps freed memory aside: peaks mean nothing under it,
// and only what the commands write is checked there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeaksTell = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPeaksTell = false;
#else
constexpr bool kPeaksTell = true;
#endif
#else
constexpr bool kPeaksTell = true;
#endif

// The peak, or none at all where peaks mean nothing.
long peakOf(long kib) {
    return kPeaksTell ? kib : 0;
}

struct Measured {
    Outcome outcome;
    long peakKiB = 0;
};

// Runs `argv` with standard output into `outFile`; the peak is the
// child's maximum resident set, or its children's where they waited for
// theirs, as the kernel counted it.
Measured run(std::vector<std::string> argv, const fs::path& outFile) {
    std::vector<char*> raw = execArgs(argv);
    const fs::path errFile = outFile.string() + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        execv(raw[0], raw.data());
        _exit(127);
    }
    Measured m;
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return m;
    m.outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    m.outcome.err = readFile(errFile);
    m.peakKiB = usage.ru_maxrss;
    return m;
}

Measured measure(const std::vector<std::string>& args, const fs::path& outFile) {
    return run(cheatsdbArgv(args), outFile);
}

// Games shaped like the program's: names with quotes and letters beyond
// ASCII, eight codes and descriptions, a comment of up to a few hundred
// characters on most rows and NULL on the rest. Written as export writes it,
// a batch of rows at a time: the test itself stays small, since a child
// forked from it starts with its memory.
void writeGamesCsv(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    std::string csv;
    for (const std::string& name : gamesHeader())
        (csv += csv.empty() ? "" : ",") += name;
    csv += '\n';
    static const char* const names[] = {"Dragon", "Ärger", "Сталкер", "O'Neil's", "Doom"};
    for (std::size_t g = 0; g < kGames; ++g) {
        csv += "\"" + std::string(names[g % 5]) + " " + std::to_string(g) + ": \"\"Two\"\"\"";
        // Eight codes, then what each does.
        for (std::size_t field = 0; field < 16; ++field)
            csv += field < 8 ? ",\"XYZZY-" + std::to_string(g % 7919 + field) + "\""
                             : ",\"Level skip, all keys and \"\"god mode\"\" on every stage #" +
                                   std::to_string(field - 7) + "\"";
        csv += g % 4 == 0 ? std::string(",\n")
                          : ",\"Enter at the title screen: " + std::string(g % 300, '*') + "\"\n";
        if (csv.size() > (1u << 20)) {
            out << csv;
            csv.clear();
        }
    }
    out << csv;
}

// Whether file `part` is the start of file `whole` (all of it with `whole`
// no longer), read a little at a time.
bool startsWith(const fs::path& whole, const fs::path& part, bool entire = false) {
    std::ifstream a(whole, std::ios::binary);
    std::ifstream b(part, std::ios::binary);
    std::vector<char> x(1 << 16);
    std::vector<char> y(1 << 16);
    for (;;) {
        b.read(y.data(), std::streamsize(y.size()));
        const std::streamsize n = b.gcount();
        if (n == 0)
            return !entire || a.peek() == std::char_traits<char>::eof();
        a.read(x.data(), n);
        if (a.gcount() != n || !std::equal(y.begin(), y.begin() + n, x.begin()))
            return false;
    }
}

class Memory : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        writeGamesCsv(at("games.csv"));
        built_ =
            new Measured(measure({"build", at("games.csv"), at("games.mdb")}, at("build.out")));
    }
    static void TearDownTestSuite() {
        delete built_;
        delete dir_;
    }
    void SetUp() override {
        ASSERT_EQ(built_->outcome.status, 0) << built_->outcome.err;
        ASSERT_GT(fs::file_size(at("games.mdb")), std::uintmax_t{64} << 20);
    }
    static std::string at(const std::string& name) { return (dir_->path() / name).string(); }

    static TempDir* dir_;
    static Measured* built_;
};

TempDir* Memory::dir_ = nullptr;
Measured* Memory::built_ = nullptr;

TEST_F(Memory, EveryCommandStaysFarBelowTheFile) {
    EXPECT_LT(peakOf(built_->peakKiB), kPeakKiB) << "build";
    // A pipe has no size to map; what it brings must not pile up either.
    const Measured piped = run({"/bin/sh", "-c", "cat \"$0\" | \"$1\" build /dev/stdin \"$2\"",
                                at("games.csv"), testsupport::cheatsdbPath(), at("piped.mdb")},
                               at("piped.out"));
    EXPECT_EQ(piped.outcome.status, 0) << piped.outcome.err;
    EXPECT_LT(peakOf(piped.peakKiB), kPeakKiB) << "build from a pipe";
    const Measured exported = measure({"export", at("games.mdb")}, at("export.csv"));
    ASSERT_EQ(exported.outcome.status, 0) << exported.outcome.err;
    EXPECT_LT(peakOf(exported.peakKiB), kPeakKiB) << "export";
    EXPECT_TRUE(startsWith(at("games.csv"), at("export.csv"), true))
        << "the export differs from its CSV";
    const Measured checked = measure({"check", at("games.mdb")}, at("check.out"));
    EXPECT_EQ(checked.outcome.status, 0) << readFile(at("check.out")) << checked.outcome.err;
    EXPECT_LT(peakOf(checked.peakKiB), kPeakKiB) << "check";
}

// Guards against rows of later batches reaching the output before a fault
// met in an earlier one, or the fault going untold.
TEST_F(Memory, ExportStopsAtADamagedPageWithTheRowsBeforeIt) {
    const fs::path damaged = at("damaged.mdb");
    fs::copy_file(at("games.mdb"), damaged, fs::copy_options::overwrite_existing);
    constexpr std::size_t kPage = 4096;
    constexpr char kGamesDefinition = 8; // the page of the table's definition
    std::uint32_t page = static_cast<std::uint32_t>(fs::file_size(damaged) / kPage / 2);
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // The first of the table's data pages from the middle on.
        char head[8] = {};
        for (;; ++page) {
            f.seekg(std::streamoff(page * kPage));
            ASSERT_TRUE(f.read(head, sizeof head)) << "no data page of Games past the middle";
            if (head[0] == 1 && head[4] == kGamesDefinition && head[5] == 0 && head[6] == 0 &&
                head[7] == 0)
                break;
        }
        // The page claims to belong to another table.
        head[4] = 0x7F;
        f.seekp(std::streamoff(page * kPage));
        f.write(head, sizeof head);
    }
    const Measured r = measure({"export", damaged.string()}, at("damaged.csv"));
    EXPECT_EQ(r.outcome.status, 1);
    EXPECT_NE(r.outcome.err.find("damaged.mdb: page " + std::to_string(page) + ": "),
              std::string::npos)
        << r.outcome.err;
    const auto written = fs::file_size(at("damaged.csv"));
    ASSERT_GT(written, 0u);
    EXPECT_LT(written, fs::file_size(at("games.csv")) * 6 / 10);
    EXPECT_TRUE(startsWith(at("games.csv"), at("damaged.csv"))) << "not the rows before the fault";
    std::ifstream last(at("damaged.csv"), std::ios::binary | std::ios::ate);
    last.seekg(-1, std::ios::end);
    EXPECT_EQ(last.get(), '\n') << "a row cut short";
}

} // namespace

// `build` and `export` tell their progress on standard error when it is a
// terminal, on one line rewritten in place, and write nothing there when it
// is not: pipes, logs and the CSV stay as they were.

#include "support.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace buildertest;

namespace {

// Runs cheatsdb with standard error on a terminal of its own and standard
// output into `outFile`; returns what the terminal received.
Outcome runOnATerminal(const std::vector<std::string>& args, const std::filesystem::path& outFile) {
    std::vector<std::string> argv = cheatsdbArgv(args);
    std::vector<char*> raw = execArgs(argv);
    Outcome r;
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return r;
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(slave, 2) < 0)
            _exit(127);
        ::close(master);
        execv(raw[0], raw.data());
        _exit(127);
    }
    ::close(slave);
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // EIO once the last holder of the terminal's other end is gone.
        if (n <= 0)
            break;
        r.err.append(chunk, std::size_t(n));
    }
    ::close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(outFile);
    return r;
}

// Enough games for several looks at the clock (one every 4096 rows), the
// first of which draws the line.
std::string manyGames() {
    std::string csv = "\"Name Of Game\",\"Cheat 1\",\"Disc1\"\n";
    for (int i = 0; i < 50000; ++i) {
        const std::string n = std::to_string(i);
        csv += "\"Game " + n + "\",\"IDDQD" + n + "\",\"God mode for game " + n + "\"\n";
    }
    return csv;
}

class Progress : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        writeFile(*dir_ / "games.csv", manyGames());
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::filesystem::path at(const char* name) { return *dir_ / name; }
    static TempDir* dir_;
};

TempDir* Progress::dir_ = nullptr;

// The line drawn, rewritten in place, and erased at the end.
void expectProgressLines(const std::string& terminal, const std::string& what) {
    EXPECT_NE(terminal.find("\r" + what + ": "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find(" rows, "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find(" rows/s"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find(" left"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find('\n'), std::string::npos) << "one line only: " << terminal;
    const std::string erase = "\r\033[K";
    ASSERT_GE(terminal.size(), erase.size());
    EXPECT_EQ(terminal.substr(terminal.size() - erase.size()), erase);
}

} // namespace

TEST_F(Progress, BuildTellsItOnATerminal) {
    const Outcome r =
        runOnATerminal({"build", at("games.csv").string(), at("tty.mdb").string()}, at("out"));
    ASSERT_EQ(r.status, 0) << r.err;
    expectProgressLines(r.err, "build");
    // Standard output has its one summary line, as without a terminal.
    EXPECT_NE(r.out.find("tty.mdb: 50000 games, "), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

TEST_F(Progress, BuildAndExportAreSilentWithoutATerminal) {
    const Outcome built = cheatsdb({"build", at("games.csv").string(), at("quiet.mdb").string()});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");
    const Outcome exported = cheatsdb({"export", at("quiet.mdb").string()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
    EXPECT_EQ(exported.out.find('\r'), std::string::npos);
}

TEST_F(Progress, ExportTellsItWhenTheCsvGoesElsewhere) {
    ASSERT_EQ(cheatsdb({"build", at("games.csv").string(), at("export.mdb").string()}).status, 0);
    const Outcome r = runOnATerminal({"export", at("export.mdb").string()}, at("export.csv"));
    ASSERT_EQ(r.status, 0) << r.err;
    expectProgressLines(r.err, "export");
    // The CSV is untouched by it.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(r.out.find("export:"), std::string::npos);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 50001);
}

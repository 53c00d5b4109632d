// Fault injection: many damaged copies of real files (random bytes, cut
// short, page pointers and row tables overwritten). Every read must end in
// success or a jet::Error, promptly; never a crash, a hang, another kind of
// exception or unbounded memory (the sanitizer build runs this too). A read
// in parts at once must end as a read in one piece does.

#include "fixtures.h"
#include "support/reference_readers.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <jet/read/database.h>
#include <random>
#include <unistd.h>

using namespace jettest;
using namespace testsupport;

namespace {

constexpr std::uint32_t kSeed = 20261216;

enum class Damage { RandomBytes, Truncate, PagePointer, RowTable, SelfLoop };

// Reads everything a user could ask for: every table, every row, every column.
std::size_t readEverything(const std::string& name, Bytes bytes) {
    std::size_t cells = 0;
    const jet::Database db = jet::Database::openBytes(name, std::move(bytes));
    for (const std::string& t : db.tableNames()) {
        db.table(t).scan([&](const jet::RowView& row) {
            for (const jet::Cell& c : row.cells)
                cells += c.text.size();
        });
    }
    db.table("MSysObjects").scan([&](const jet::RowView& row) { cells += row.cells.size(); });
    return cells;
}

// Picks a page of the given type, or any page when none is found.
std::size_t pickPage(const Bytes& file, std::size_t pageSize, std::uint8_t type,
                     std::mt19937& rng) {
    const std::size_t pages = file.size() / pageSize;
    std::vector<std::size_t> matching;
    for (std::size_t p = 1; p < pages; ++p)
        if (file[p * pageSize] == type)
            matching.push_back(p);
    if (matching.empty())
        return 1 + rng() % (pages - 1);
    return matching[rng() % matching.size()];
}

void put32(Bytes& file, std::size_t at, std::uint32_t v) {
    const Bytes b = le32(v);
    std::copy(b.begin(), b.end(), file.begin() + static_cast<long>(at));
}

Bytes damage(Bytes file, Damage kind, std::mt19937& rng) {
    const std::size_t pageSize = file[0x14] == 0 ? 2048 : 4096;
    auto any = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    switch (kind) {
    case Damage::RandomBytes: {
        const std::size_t count = 1 + any(32);
        for (std::size_t i = 0; i < count; ++i)
            file[pageSize + any(file.size() - pageSize)] = static_cast<std::uint8_t>(rng());
        break;
    }
    case Damage::Truncate:
        file.resize(any(file.size()));
        break;
    case Damage::PagePointer: {
        // Owner / next-page fields, usage-map and long-value pointers: any
        // 4-byte field of a definition or data page gets a page number that
        // is out of range, another page, or a huge value.
        const std::size_t page = pickPage(file, pageSize, rng() % 2 ? 0x02 : 0x01, rng);
        const std::size_t at = page * pageSize + 4 * any(pageSize / 4);
        const std::uint32_t pages = static_cast<std::uint32_t>(file.size() / pageSize);
        const std::uint32_t choices[] = {static_cast<std::uint32_t>(rng()),
                                         (static_cast<std::uint32_t>(any(pages + 4)) << 8) |
                                             static_cast<std::uint32_t>(any(4)),
                                         static_cast<std::uint32_t>(any(pages + 4)), 0xFFFFFFFFu};
        put32(file, at, choices[any(4)]);
        break;
    }
    case Damage::RowTable: {
        // A row count or row-offset slot of a data page.
        const std::size_t page = pickPage(file, pageSize, 0x01, rng);
        const std::size_t slots = pageSize == 2048 ? 8 : 12;
        const std::size_t at = page * pageSize + slots + 2 * any(8);
        file[at] = static_cast<std::uint8_t>(rng());
        file[at + 1] = static_cast<std::uint8_t>(rng());
        break;
    }
    case Damage::SelfLoop: {
        // A definition page continued by itself.
        const std::size_t page = pickPage(file, pageSize, 0x02, rng);
        put32(file, page * pageSize + 4, static_cast<std::uint32_t>(page));
        break;
    }
    }
    return file;
}

class Corruption : public testing::TestWithParam<std::string> {};

TEST_P(Corruption, EveryReadEndsInSuccessOrError) {
    const Bytes original = readFile(*corpusDir() / GetParam());
    std::mt19937 rng(kSeed ^ static_cast<std::uint32_t>(std::hash<std::string>{}(GetParam())));
    const Damage kinds[] = {Damage::RandomBytes, Damage::Truncate, Damage::PagePointer,
                            Damage::RowTable, Damage::SelfLoop};
    int errors = 0;
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        const Damage kind = kinds[round % 5];
        const Bytes damaged = damage(original, kind, rng);
        const auto start = std::chrono::steady_clock::now();
        try {
            readEverything(GetParam(), damaged);
        } catch (const jet::Error& e) {
            ++errors;
            const std::string message = e.what();
            // Errors name the file first, and stay one line.
            EXPECT_EQ(message.rfind(GetParam() + ": ", 0), 0u) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "round " << round << ": not a jet::Error: " << e.what();
        }
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 5.0) << "round " << round << " took " << seconds << " s";
        // A table read in parts at once gives what one scan gives: the same
        // rows in the same order, or the fault that scan meets first.
        try {
            const jet::Database db = jet::Database::openBytes(GetParam(), damaged);
            for (const std::string& t : db.tableNames())
                EXPECT_EQ(scanOutcome(db, t, 1), scanOutcome(db, t, 3))
                    << "round " << round << ", table " << t;
        } catch (const jet::Error&) {
            // A file that cannot be opened has no tables to read in parts.
        }
    }
    // Damage that never trips an error would mean the mutations miss the file.
    EXPECT_GT(errors, 0);
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    return fileTestName(info.param);
}

// The smaller files of each version keep the run short; the 3 MB ones only
// repeat the same structures.
std::vector<std::string> corruptionFiles() {
    std::vector<std::string> files;
    for (const std::string& f : corpusFiles({"jet3", "jet4", "ace", "ace-new"})) {
        std::error_code ec;
        if (std::filesystem::file_size(*corpusDir() / f, ec) <= 400 * 1024)
            files.push_back(f);
    }
    return files;
}

INSTANTIATE_TEST_SUITE_P(Corpus, Corruption, testing::ValuesIn(corruptionFiles()), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corruption);

// A corpus that is there but gives the damage tests no file of a version
// would let them pass having damaged nothing.
TEST(CorruptionCorpus, IsPresent) {
    if (!corpusDir())
        GTEST_SKIP() << testsupport::noCorpus();
    const std::vector<std::string> files = corruptionFiles();
    for (const char* version : {"jet3/", "jet4/"})
        EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                                [&](const std::string& f) { return f.starts_with(version); }))
            << "no " << version << " file small enough to damage under " << *corpusDir();
}

// The command-line tool on damaged files: exit status 0 or 1, at most one
// line on stderr, and done within the time limit `timeout` enforces.
TEST(CorruptionExport, ExitsCleanlyWithOneLine) {
    if (!corpusDir())
        GTEST_SKIP() << testsupport::noCorpus();
    const std::vector<std::string> files = {"jet3/V1997_testV1997.mdb",
                                            "jet4/V2000_test2V2000.mdb"};
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("jet-corruption-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::mt19937 rng(kSeed);
    for (const std::string& f : files) {
        const Bytes original = readFile(*corpusDir() / f);
        if (original.empty())
            continue;
        const std::string table = f.find("test2") != std::string::npos ? "MSP_PROJECTS" : "Table1";
        for (int round = 0; round < 10; ++round) {
            const Bytes damaged = damage(original, static_cast<Damage>(round % 5), rng);
            const std::filesystem::path copy = dir / "damaged.mdb";
            {
                std::ofstream out(copy, std::ios::binary);
                out.write(reinterpret_cast<const char*>(damaged.data()),
                          static_cast<std::streamsize>(damaged.size()));
            }
            const CommandResult r =
                run("timeout 20 " + shellQuote(ZENTORRA_CHEATSDB) + " export " +
                    shellQuote(copy.string()) + " " + table + " 2>&1 >/dev/null");
            EXPECT_TRUE(r.status == 0 || r.status == 1)
                << f << " round " << round << ": status " << r.status << ": " << r.out;
            const auto lines = std::count(r.out.begin(), r.out.end(), '\n');
            EXPECT_LE(lines, 1) << r.out;
            if (r.status == 1) {
                EXPECT_EQ(r.out.rfind("cheatsdb: " + copy.string() + ": ", 0), 0u) << r.out;
            }
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace

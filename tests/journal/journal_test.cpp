#include "jet/journal.h"
#include "support/failing_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPage = 4096;

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes page(std::uint8_t fill) {
    return Bytes(kPage, fill);
}

class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("journal_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        db_ = dir_ / "cheats.mdb";
        // Four Jet4-sized pages; byte 0x14 = 1 marks the 4 KiB page size.
        for (std::uint8_t p = 0; p < 4; ++p) {
            const Bytes b = page(std::uint8_t(0x10 + p));
            old_.insert(old_.end(), b.begin(), b.end());
        }
        old_[0x14] = 1;
        writeFile(db_, old_);
        // The update rewrites page 1 and page 3 and appends page 4.
        new_ = old_;
        std::fill_n(new_.begin() + kPage, kPage, 0xA1);
        std::fill_n(new_.begin() + 3 * kPage, kPage, 0xA3);
        const Bytes appended = page(0xA4);
        new_.insert(new_.end(), appended.begin(), appended.end());
    }
    void TearDown() override { fs::remove_all(dir_); }

    void update(jet::FileCalls& calls) {
        jet::Journal journal(db_, calls);
        journal.stage(1, page(0xA1));
        journal.stage(3, page(0xA3));
        journal.stage(journal.pageCount(), page(0xA4));
        journal.commit();
    }

    fs::path dir_;
    fs::path db_;
    Bytes old_;
    Bytes new_;
};

TEST_F(JournalTest, CommitWritesEveryStagedPageAndRemovesTheJournal) {
    update(jet::FileCalls::system());
    EXPECT_EQ(readFile(db_), new_);
    EXPECT_FALSE(fs::exists(jet::Journal::journalPath(db_)));
}

// Guards against a failed or interrupted update leaving a mix of old and new
// pages: every call that changes the disk is failed in turn, alone and as a
// crash, and the next open must find exactly the old or exactly the new file.
TEST_F(JournalTest, EveryFaultLeavesExactlyTheOldOrTheNewFile) {
    for (const bool crash : {false, true}) {
        for (int failAt = 1;; ++failAt) {
            SCOPED_TRACE((crash ? "crash at call " : "failure of call ") + std::to_string(failAt));
            writeFile(db_, old_);
            fs::remove(jet::Journal::journalPath(db_));
            jettest::FailingCalls calls(failAt, crash);
            bool reported = false;
            try {
                update(calls);
            } catch (const jet::Error& e) {
                reported = true;
                EXPECT_NE(std::string(e.what()).find("cheats.mdb: "), std::string::npos);
            }
            // Reopening for writing plays back whatever was left.
            { jet::Journal reopened(db_); }
            const Bytes after = readFile(db_);
            EXPECT_TRUE(after == old_ || after == new_)
                << "size " << after.size() << " first difference from the old file at "
                << std::distance(
                       after.begin(),
                       std::mismatch(after.begin(), after.end(), old_.begin(), old_.end()).first);
            if (reported && !crash) {
                EXPECT_EQ(after, old_) << "a reported failure must keep the old file";
            }
            EXPECT_FALSE(fs::exists(jet::Journal::journalPath(db_)));
            if (!calls.fired()) {
                EXPECT_EQ(after, new_);
                break;
            }
            ASSERT_LT(failAt, 100) << "the update never completed";
        }
    }
}

TEST_F(JournalTest, IncompleteJournalIsDiscardedWithoutTouchingTheFile) {
    // A journal cut short, as a crash while writing it leaves one.
    Bytes journal(100, 0x5A);
    writeFile(jet::Journal::journalPath(db_), journal);
    { jet::Journal reopened(db_); }
    EXPECT_EQ(readFile(db_), old_);
    EXPECT_FALSE(fs::exists(jet::Journal::journalPath(db_)));
}

TEST_F(JournalTest, SecondWriterIsRefusedWhileTheFirstHoldsTheLock) {
    jet::Journal first(db_);
    try {
        jet::Journal second(db_);
        FAIL() << "a second writer got the lock";
    } catch (const jet::Error& e) {
        EXPECT_NE(std::string(e.what()).find("another program"), std::string::npos) << e.what();
    }
}

TEST_F(JournalTest, MissingFileIsNamedInTheError) {
    fs::remove(db_);
    try {
        jet::Journal journal(db_);
        FAIL();
    } catch (const jet::Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("cheats.mdb: cannot open for writing", 0), 0u)
            << e.what();
    }
}

} // namespace

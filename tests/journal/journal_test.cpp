#include "jet/check/check.h"
#include "jet/file/database_file.h"
#include "jet/file/journal.h"
#include "jet/format/format.h"
#include "jet/read/database.h"
#include "support/crash_points.h"
#include "support/failing_calls.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        db_ = dir_.path() / "cheats.mdb";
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

    void update(jet::FileCalls& calls) {
        jet::Journal journal(db_, calls);
        journal.stage(1, page(0xA1));
        journal.stage(3, page(0xA3));
        journal.stage(journal.pageCount(), page(0xA4));
        journal.commit();
    }

    // Crashes updates at one call after another until one leaves its
    // journal behind with the file half changed; returns that journal.
    Bytes interruptUpdate(const fs::path& through) {
        testsupport::CrashPoints points(100);
        while (points.next()) {
            writeFile(db_, old_);
            jettest::FailingCalls calls(points.at(), true);
            try {
                jet::Journal journal(through, calls);
                journal.stage(1, page(0xA1));
                journal.stage(3, page(0xA3));
                journal.stage(journal.pageCount(), page(0xA4));
                journal.commit();
            } catch (const jet::Error&) {
            }
            const fs::path journal = jet::Journal::journalPath(db_);
            if (fs::exists(journal) && readFile(db_) != old_)
                return readFile(journal);
            fs::remove(journal);
        }
        ADD_FAILURE() << "no crash point left a half-changed file behind";
        return {};
    }

    // Whether `file` is the updated file: the new pages, and in page 0 a
    // save mark of its own in place of the old one.
    bool isNew(const Bytes& file) const {
        const std::size_t at = jet::format::kSaveMarkOffset;
        const std::size_t end = at + jet::format::kSaveMarkLength;
        auto same = [&](std::size_t from, std::size_t to, const Bytes& other) {
            return std::equal(file.begin() + std::ptrdiff_t(from),
                              file.begin() + std::ptrdiff_t(to),
                              other.begin() + std::ptrdiff_t(from));
        };
        return file.size() == new_.size() && !same(at, end, old_) && same(0, at, new_) &&
               same(end, file.size(), new_);
    }

    std::string openError(const fs::path& path) {
        try {
            jet::Journal journal(path);
        } catch (const jet::Error& e) {
            return e.what();
        }
        return "(opened)";
    }

    testsupport::TempDir dir_;
    fs::path db_;
    Bytes old_;
    Bytes new_;
};

TEST_F(JournalTest, CommitWritesEveryStagedPageAndRemovesTheJournal) {
    update(jet::FileCalls::system());
    EXPECT_TRUE(isNew(readFile(db_)));
    EXPECT_FALSE(fs::exists(jet::Journal::journalPath(db_)));
}

// Guards against a failed or interrupted update leaving a mix of old and new
// pages: every call that changes the disk is failed in turn, alone and as a
// crash, and the next open must find exactly the old or exactly the new file.
TEST_F(JournalTest, EveryFaultLeavesExactlyTheOldOrTheNewFile) {
    for (const bool crash : {false, true}) {
        testsupport::CrashPoints points(100);
        while (points.next()) {
            SCOPED_TRACE((crash ? "crash at call " : "failure of call ") +
                         std::to_string(points.at()));
            writeFile(db_, old_);
            fs::remove(jet::Journal::journalPath(db_));
            jettest::FailingCalls calls(points.at(), crash);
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
            EXPECT_TRUE(after == old_ || isNew(after))
                << "size " << after.size() << " first difference from the old file at "
                << std::distance(
                       after.begin(),
                       std::mismatch(after.begin(), after.end(), old_.begin(), old_.end()).first);
            if (reported && !crash) {
                EXPECT_EQ(after, old_) << "a reported failure must keep the old file";
            }
            EXPECT_FALSE(fs::exists(jet::Journal::journalPath(db_)));
            if (!calls.fired()) {
                EXPECT_TRUE(isNew(after));
            }
            points.ran(calls.fired());
        }
        ASSERT_TRUE(points.finished()) << "the update never completed";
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
        EXPECT_EQ(std::string(e.what()).rfind(db_.string() + ": cannot open for writing", 0), 0u)
            << e.what();
    }
}

// Guards against pages of the wrong size: the journal takes its page size
// from page 0's version byte alone, and refuses a file too short to hold it.
TEST_F(JournalTest, PageSizeComesFromTheVersionByte) {
    struct Case {
        std::size_t bytes;
        std::uint8_t version;
        std::size_t pageSize; // 0: refused
    };
    for (const Case& c : {Case{3 * 2048, 0, 2048}, Case{3 * 4096, 1, 4096}, Case{3 * 4096, 3, 4096},
                          Case{21, 0, 2048}, Case{20, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, version " + std::to_string(c.version));
        Bytes file(c.bytes, 0x55);
        if (file.size() > 0x14)
            file[0x14] = c.version;
        writeFile(db_, file);
        if (c.pageSize == 0) {
            try {
                const jet::Journal journal(db_);
                ADD_FAILURE() << "opened";
            } catch (const jet::Error& e) {
                EXPECT_EQ(std::string(e.what()), db_.string() + ": too short to be a Jet database");
            }
            continue;
        }
        const jet::Journal journal(db_);
        EXPECT_EQ(journal.pageSize(), c.pageSize);
        EXPECT_EQ(journal.pageCount(), c.bytes / c.pageSize);
    }
}

// Guards against playing a journal into a file it was not written for: a
// file rebuilt after an interrupted update, another version's file beside
// the journal, or an older journal put back after later saves.
TEST_F(JournalTest, ForeignOrStaleJournalIsKeptAsideAndNeverPlayed) {
    Bytes jet3(6 * 2048, 0x33);
    jet3[0x14] = 0;
    struct Case {
        const char* what;
        std::function<void(const Bytes& journal)> arrange;
    };
    const std::vector<Case> cases = {
        {"rebuilt file", [&](const Bytes&) { writeFile(db_, Bytes(old_.size(), 0x77)); }},
        {"another version's file", [&](const Bytes&) { writeFile(db_, jet3); }},
        {"older journal put back",
         [&](const Bytes& journal) {
             { jet::Journal rollBack(db_); }
             for (const int fill : {0xB0, 0xC0}) {
                 jet::Journal save(db_);
                 save.stage(1, page(std::uint8_t(fill + 1)));
                 save.stage(3, page(std::uint8_t(fill + 3)));
                 save.commit();
             }
             writeFile(jet::Journal::journalPath(db_), journal);
         }},
    };
    const fs::path journal = jet::Journal::journalPath(db_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(fs::path(journal.string() + ".refused"));
        const Bytes left = interruptUpdate(db_);
        ASSERT_FALSE(left.empty());
        c.arrange(left);
        const Bytes before = readFile(db_);
        const std::string error = openError(db_);
        EXPECT_NE(error.find("cheats.mdb: the rollback journal cheats.mdb-journal does not belong "
                             "to this file"),
                  std::string::npos)
            << error;
        EXPECT_NE(error.find("kept as cheats.mdb-journal.refused"), std::string::npos) << error;
        EXPECT_EQ(readFile(db_), before) << "a foreign journal was applied";
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(readFile(fs::path(journal.string() + ".refused")), left);
        EXPECT_EQ(openError(db_), "(opened)") << "the file stays locked out";
        fs::remove(journal);
    }
}

// Guards against a journal and a lock named after a symbolic link: an update
// through the link, interrupted, must be rolled back by an open through the
// file's own name (and the other way round), and a symbolic link sitting at
// the journal's name is refused, not followed.
TEST_F(JournalTest, JournalBelongsToTheFileNotToTheLinkThatNamedIt) {
    const fs::path link = dir_.path() / "link.mdb";
    fs::create_symlink(db_, link);
    EXPECT_EQ(jet::Journal::journalPath(link), jet::Journal::journalPath(db_));
    for (const bool throughLink : {true, false}) {
        ASSERT_FALSE(interruptUpdate(throughLink ? link : db_).empty());
        EXPECT_FALSE(fs::exists(dir_.path() / "link.mdb-journal"));
        { jet::Journal reopened(throughLink ? db_ : link); }
        EXPECT_EQ(readFile(db_), old_);
        EXPECT_FALSE(fs::exists(jet::Journal::journalPath(db_)));
    }

    const fs::path target = dir_.path() / "elsewhere";
    fs::create_symlink(target, jet::Journal::journalPath(db_));
    EXPECT_NE(openError(db_).find("cheats.mdb-journal is a symbolic link, not a rollback journal"),
              std::string::npos)
        << openError(db_);
    EXPECT_FALSE(fs::exists(target));
    fs::remove(jet::Journal::journalPath(db_));
    {
        // Should one appear between the open and the commit, it is not followed either.
        jet::Journal journal(db_);
        journal.stage(1, page(0xA1));
        fs::create_symlink(target, jet::Journal::journalPath(db_));
        EXPECT_THROW(journal.commit(), jet::Error);
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(readFile(db_), old_);
}

// Guards against hanging on a FIFO, reading a directory or a device, and
// reading a huge file whole, as the database or as its journal.
TEST_F(JournalTest, NonRegularFilesAreRefusedAtOnce) {
    const fs::path fifo = dir_.path() / "pipe.mdb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir_.path() / "folder.mdb";
    fs::create_directory(folder);
    // Sparse files: nothing is read past the header that shows what they are not.
    Bytes header(4096, 0);
    std::memcpy(header.data() + 4, "Standard Jet DB", 16);
    header[0x14] = 1;
    const fs::path huge = dir_.path() / "huge.mdb";
    writeFile(huge, header);
    fs::resize_file(huge, std::uintmax_t{1} << 40);
    const fs::path zeros = dir_.path() / "zeros.mdb";
    writeFile(zeros, {});
    fs::resize_file(zeros, std::uintmax_t{3} << 30);

    struct Case {
        fs::path file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {fifo, fifo.string() + ": is a FIFO (named pipe), not a database file"},
        {folder, folder.string() + ": is a directory, not a database file"},
        {"/dev/zero", "/dev/zero: is a device, not a database file"},
        {huge, huge.string() +
                   ": the file has 1099511627776 bytes, more than a Jet database (2 GiB) can "
                   "have"},
        {zeros, zeros.string() + ": not an Access database (no Jet header)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const auto started = std::chrono::steady_clock::now();
        try {
            jet::Database::open(c.file);
            ADD_FAILURE() << "opened";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        if (c.file != zeros && c.file != huge) {
            EXPECT_EQ(openError(c.file).rfind(c.message, 0), 0u) << openError(c.file);
            EXPECT_THROW(jet::checkDatabase(c.file), jet::Error);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }

    // A FIFO or a directory where the journal goes.
    for (const bool asFifo : {true, false}) {
        const fs::path journal = jet::Journal::journalPath(db_);
        if (asFifo)
            ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
        else
            fs::create_directory(journal);
        EXPECT_NE(openError(db_).find(asFifo ? "cheats.mdb-journal is a FIFO" : "is a directory"),
                  std::string::npos)
            << openError(db_);
        EXPECT_THROW(jet::recoverInterruptedUpdate(db_), jet::Error);
        fs::remove(journal);
    }
}

// Guards against a journal planted beside the file by someone who may not
// write it: played back, it would write their pages into the file with the
// rights of whoever opened it next.
TEST_F(JournalTest, JournalOthersCouldHaveWrittenIsNeverPlayed) {
    const fs::path journal = jet::Journal::journalPath(db_);
    const fs::path aside(journal.string() + ".refused");
    ::chmod(db_.c_str(), 0644);
    struct Case {
        const char* what;
        mode_t mode;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"writable by all", 0666,
         "may be written by users who may not write the file (the journal's mode is 0666, the "
         "file's 0644)"},
        {"writable by its group", 0664,
         "may be written by users who may not write the file (the journal's mode is 0664, the "
         "file's 0644)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(aside);
        const Bytes left = interruptUpdate(db_);
        ASSERT_FALSE(left.empty());
        ASSERT_EQ(::chmod(journal.c_str(), c.mode), 0);
        const Bytes before = readFile(db_);
        EXPECT_EQ(openError(db_), db_.string() + ": the rollback journal cheats.mdb-journal " +
                                      c.reason + "; it was not applied, and is kept as " +
                                      "cheats.mdb-journal.refused");
        EXPECT_EQ(readFile(db_), before) << "a journal others could write was played";
        EXPECT_EQ(readFile(aside), left);
        writeFile(db_, old_);
    }
}

// The same, with the journal planted by a real second user (nobody) in a
// directory everyone may write, beside a file of root's they may only read.
TEST_F(JournalTest, AnotherUsersJournalIsNeverPlayed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root, and the tests run as uid "
                     << ::geteuid();
    constexpr uid_t kNobody = 65534;
    const Bytes planted = interruptUpdate(db_);
    ASSERT_FALSE(planted.empty());
    const fs::path journal = jet::Journal::journalPath(db_);
    fs::remove(journal);
    const Bytes before = readFile(db_);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 01777), 0);
    ASSERT_EQ(::chmod(db_.c_str(), 0644), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 || ::write(fd, planted.data(), planted.size()) != ssize_t(planted.size()))
            ::_exit(3);
        ::_exit(::close(fd) == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second user failed";
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, kNobody);

    EXPECT_EQ(openError(db_),
              db_.string() +
                  ": the rollback journal cheats.mdb-journal belongs to user 65534, who "
                  "is neither the owner of the file nor the user running this program; it was not "
                  "applied, and is kept as cheats.mdb-journal.refused");
    EXPECT_EQ(readFile(db_), before);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(openError(db_), "(opened)");
    EXPECT_EQ(readFile(db_), before);
}

// Guards against a reader locked out of a file by what a stranger put at its
// journal's name in a folder with the sticky bit, which the reader may not
// remove: the reader reads the file as it is, leaves the thing alone, and
// says why.
TEST_F(JournalTest, ReadersReadPastWhatAStrangerLeftAtTheJournalsName) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as two other users needs root, and the tests run as uid "
                     << ::geteuid();
    constexpr uid_t kStranger = 65534;
    constexpr uid_t kReader = 65533;
    const Bytes planted = interruptUpdate(db_);
    ASSERT_FALSE(planted.empty());
    const fs::path journal = jet::Journal::journalPath(db_);
    fs::remove(journal);
    writeFile(db_, old_);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 01777), 0);
    ASSERT_EQ(::chown(db_.c_str(), kReader, kReader), 0);
    ASSERT_EQ(::chmod(db_.c_str(), 0644), 0);
    auto as = [](uid_t user, const std::function<bool()>& work) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(user) != 0 || ::setuid(user) != 0)
                ::_exit(2);
            ::_exit(work() ? 0 : 1);
        }
        int status = 0;
        return ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    };
    struct Case {
        const char* what;
        std::function<bool()> plant;
    };
    const std::vector<Case> cases = {
        {"an interrupted save's journal",
         [&] {
             const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             return fd >= 0 &&
                    ::write(fd, planted.data(), planted.size()) == ssize_t(planted.size()) &&
                    ::close(fd) == 0;
         }},
        {"a directory", [&] { return ::mkdir(journal.c_str(), 0755) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(as(kStranger, c.plant)) << "the stranger could not plant it";
        EXPECT_TRUE(as(kReader, [&] {
            try {
                return jet::openDatabaseFile(db_).size == old_.size() &&
                       jet::recoverInterruptedUpdate(db_) == jet::Recovery::Ignored;
            } catch (const jet::Error&) {
                return false;
            }
        })) << "the reader was locked out";
        EXPECT_EQ(jet::ignoredJournal(db_).value_or(""),
                  db_.string() +
                      ": cheats.mdb-journal belongs to user 65534, who is neither the owner "
                      "of the file nor the user running this program; it was ignored, and the file "
                      "read as it is");
        EXPECT_EQ(readFile(db_), old_);
        EXPECT_TRUE(fs::exists(journal)) << "the reader moved it";
        fs::remove_all(journal);
    }
}

// Guards against a folder full of planted names keeping a refused journal
// where it is, which locked the file out for everyone, root too.
TEST_F(JournalTest, RefusedJournalsNeverRunOutOfNames) {
    const fs::path journal = jet::Journal::journalPath(db_);
    writeFile(fs::path(journal.string() + ".refused"), {});
    for (int n = 2; n <= 1001; ++n)
        writeFile(fs::path(journal.string() + ".refused-" + std::to_string(n)), {});
    const Bytes left = interruptUpdate(db_);
    ASSERT_FALSE(left.empty());
    writeFile(db_, Bytes(old_.size(), 0x77));
    const std::string error = openError(db_);
    const std::size_t at = error.find("kept as cheats.mdb-journal.refused-");
    ASSERT_NE(at, std::string::npos) << error;
    const std::string kept = error.substr(at + std::strlen("kept as "));
    EXPECT_EQ(kept.size(), std::strlen("cheats.mdb-journal.refused-") + 16) << kept;
    EXPECT_EQ(readFile(dir_.path() / kept), left);
    EXPECT_EQ(openError(db_), "(opened)");
}

// Guards against a second name bypassing recovery: a save through one hard
// link, cut short, left a journal the other name never looks for, so reads
// and saves through it built on the half-written file.
TEST_F(JournalTest, FileWithASecondNameIsNotSavedAndTheNamesShareOneLock) {
    const fs::path other = dir_.path() / "other.mdb";
    fs::create_hard_link(db_, other);
    EXPECT_EQ(
        openError(db_),
        db_.string() +
            ": the file has 2 names (hard links), and a save interrupted under one "
            "name would not be put right by an open under another, so it is not changed; save "
            "to a copy of it instead");
    EXPECT_EQ(readFile(db_), old_);
    EXPECT_FALSE(fs::exists(jet::Journal::journalPath(db_)));

    // Readers and writers through either name wait for each other.
    const jet::LockedFile writer(jet::resolveDatabasePath(db_), O_RDWR,
                                 jet::LockedFile::Mode::Exclusive, "cheats.mdb");
    EXPECT_THROW(jet::LockedFile(jet::resolveDatabasePath(other), O_RDONLY,
                                 jet::LockedFile::Mode::Shared, "other.mdb",
                                 jet::FileCalls::system(), std::chrono::milliseconds(50)),
                 jet::BusyError);
}

// Guards against an upgrade losing a save the previous version left
// interrupted: its journal, which checks whole pages, is still played back.
TEST_F(JournalTest, JournalOfThePreviousLayoutIsStillPlayedBack) {
    auto fnv = [](const std::uint8_t* b, std::size_t n) {
        std::uint64_t h = 0xcbf29ce484222325ULL;
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 0x100000001b3ULL;
        return h;
    };
    auto put = [](Bytes& out, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    };
    // Page 1 rewritten and page 4 appended; the save stopped after both.
    Bytes body;
    put(body, 1, 4);
    put(body, 1, 4);
    put(body, fnv(new_.data() + kPage, kPage), 8);
    body.insert(body.end(), old_.begin() + kPage, old_.begin() + 2 * kPage);
    put(body, 4, 4);
    put(body, 0, 4);
    put(body, fnv(new_.data() + 4 * kPage, kPage), 8);
    Bytes journal(16, 0);
    std::memcpy(journal.data(), "ZGC rollback v2", 16);
    put(journal, kPage, 4);
    put(journal, 2, 4);
    put(journal, old_.size(), 8);
    put(journal, new_.size(), 8);
    put(journal, fnv(body.data(), body.size()), 8);
    put(journal, fnv(journal.data(), journal.size()), 8);
    journal.insert(journal.end(), body.begin(), body.end());

    Bytes half = new_;
    std::copy_n(old_.begin() + 3 * kPage, kPage, half.begin() + 3 * kPage);
    writeFile(db_, half);
    writeFile(jet::Journal::journalPath(db_), journal);
    EXPECT_EQ(openError(db_), "(opened)");
    EXPECT_EQ(readFile(db_), old_);
    EXPECT_FALSE(fs::exists(jet::Journal::journalPath(db_)));
}

// Calls that fail the way a full disk, a failing directory or a failing
// restore do, each in its own way.
class TroubledCalls : public jet::FileCalls {
  public:
    enum class Trouble { DiskFull, DirectorySync, WriteAndRestore };
    explicit TroubledCalls(Trouble t) : trouble_(t) {}

    int open(const fs::path& path, int flags, int mode) override {
        const int fd = FileCalls::open(path, flags, mode);
        if (flags & O_DIRECTORY)
            directory_ = fd;
        if (path.string().ends_with("-journal"))
            journal_ = fd;
        // A failed lookup just before leaves errno behind, as the real ones do.
        errno = ENOENT;
        return fd;
    }
    ssize_t pwrite(int fd, const void* b, std::size_t n, off_t at) override {
        if (trouble_ == Trouble::DiskFull && fd == journal_) {
            // Part of the journal fits; then the disk is full.
            if (!full_) {
                full_ = true;
                return FileCalls::pwrite(fd, b, n / 2, at);
            }
            errno = ENOSPC;
            return -1;
        }
        if (trouble_ == Trouble::WriteAndRestore && fd != journal_ && ++databaseWrites_ >= 2) {
            errno = EIO;
            return -1;
        }
        return FileCalls::pwrite(fd, b, n, at);
    }
    int fsync(int fd) override {
        if (trouble_ == Trouble::DirectorySync && fd == directory_) {
            errno = EIO;
            return -1;
        }
        return FileCalls::fsync(fd);
    }

  private:
    Trouble trouble_;
    int directory_ = -1;
    int journal_ = -1;
    bool full_ = false;
    int databaseWrites_ = 0;
};

// Guards against messages that name the wrong cause: a stale errno after a
// full disk or a failed directory sync, "Success" for a journal too large to
// read, and "keeps its previous contents" when putting them back failed.
TEST_F(JournalTest, FailuresNameTheirRealCause) {
    struct Case {
        TroubledCalls::Trouble trouble;
        std::string message;
        bool fileIsOld;
    };
    const std::vector<Case> cases = {
        {TroubledCalls::Trouble::DiskFull,
         db_.string() + ": cannot write the rollback journal: No space left on device", true},
        {TroubledCalls::Trouble::DirectorySync,
         db_.string() + ": cannot write the rollback journal: cannot sync its directory: "
                        "Input/output error",
         true},
        {TroubledCalls::Trouble::WriteAndRestore,
         db_.string() +
             ": cannot write page 1: Input/output error; putting the old pages back failed "
             "too (" +
             db_.string() +
             ": cannot restore page 0: Input/output error), so the journal "
             "cheats.mdb-journal keeps them for the next open of the file to restore",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        writeFile(db_, old_);
        TroubledCalls calls(c.trouble);
        try {
            update(calls);
            ADD_FAILURE() << "the update went through";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(readFile(db_) == old_, c.fileIsOld);
        { jet::Journal reopened(db_); }
        EXPECT_EQ(readFile(db_), old_);
    }

    // A journal far larger than the file is not read, nor does it lock the file out.
    const fs::path journal = jet::Journal::journalPath(db_);
    writeFile(journal, {});
    fs::resize_file(journal, std::uintmax_t{2} << 30);
    const std::string error = openError(db_);
    EXPECT_NE(error.find("does not belong to this file (it is 2147483648 bytes, larger than a "
                         "journal of a 16384-byte file can be)"),
              std::string::npos)
        << error;
    EXPECT_EQ(openError(db_), "(opened)");
    EXPECT_EQ(readFile(db_), old_);
}

} // namespace

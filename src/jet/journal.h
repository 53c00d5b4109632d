#pragma once

// All-or-nothing page updates of a database file, behind a rollback journal.
//
// States of one Journal object (assertState() checks them in debug builds):
//
//   Open ──commit()──▶ Journaled ──▶ Writing ──▶ Synced ──▶ Open
//     ▲                    │            │           │
//     └──── failure: the journal is played back (or left for the next open) ──┘
//
//   Open       the lock is held; pages may be staged; no journal exists.
//   Journaled  the journal, holding the original image of every page about to
//              change and the original file size, is written and synced, and
//              so is the directory that holds it. The database is untouched.
//   Writing    staged pages are being written into the database.
//   Synced     the database is synced; the journal is about to be removed.
//
// Invariants:
//   1. No byte of the database changes unless a complete journal of the pages
//      about to change is synced, with its directory entry.
//   2. The journal is removed only after the database is synced; so a journal
//      that exists when no writer holds the lock means "roll back".
//   3. A journal whose checksums fail was never completely synced, so the
//      database was not touched while it existed: it is deleted, not played.
//   4. Playing a journal back twice gives the same file as playing it once,
//      so a crash during a rollback is mended by the next open.
//   5. One writer at a time: an advisory lock on the database file is held
//      from the constructor to the destructor. Every open for writing plays
//      back a journal left by an interrupted update before anything else.

#include "error.h"
#include "journal_files.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace jet {

class Journal {
  public:
    // Opens `database` for writing: takes the lock (an Error when another
    // writer holds it) and rolls back what an interrupted update left.
    explicit Journal(std::filesystem::path database, FileCalls& calls = FileCalls::system());
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    static std::filesystem::path journalPath(const std::filesystem::path& database);

    std::size_t pageSize() const { return pageSize_; }
    // Pages in the file, staged new pages included.
    std::uint32_t pageCount() const { return pageCount_; }

    // The page as the update will leave it: the staged image, else the file's.
    std::vector<std::uint8_t> readPage(std::uint32_t page) const;
    // Replaces a page, or appends one when `page` equals pageCount().
    void stage(std::uint32_t page, std::vector<std::uint8_t> image);
    bool hasStaged() const { return !staged_.empty(); }

    // Makes every staged page part of the file, or none of them. Throws an
    // Error naming the file and the reason; the file then holds its old pages.
    void commit();

    // Bytes written to the database and to the journal by the last commit.
    std::uint64_t bytesWritten() const { return bytesWritten_; }

  private:
    enum class State { Open, Journaled, Writing, Synced };

    void assertState(State expected) const;
    [[noreturn]] void fail(const std::string& what) const;
    std::vector<std::uint8_t> readFilePage(std::uint32_t page) const;
    void rollBackHotJournal();
    void writeJournal(const std::vector<std::uint8_t>& image);
    void playBack(const std::vector<std::uint8_t>& image);
    void syncDirectory();

    std::filesystem::path database_;
    std::filesystem::path journal_;
    std::string name_;
    FileCalls& calls_;
    int fd_ = -1;
    State state_ = State::Open;
    std::size_t pageSize_ = 0;
    std::uint64_t fileSize_ = 0;
    std::uint32_t pageCount_ = 0;
    std::map<std::uint32_t, std::vector<std::uint8_t>> staged_;
    std::uint64_t bytesWritten_ = 0;
};

} // namespace jet

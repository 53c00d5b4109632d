#pragma once

// All-or-nothing page updates of a database file, behind a rollback journal.
//
// States of one Journal object (assertState() checks them in debug builds at
// every transition):
//
//   Open ──commit()──▶ Journaled ──▶ Writing ──▶ Synced ──▶ Open
//     ▲                    │            │           │
//     └──── failure: the old pages are put back (or left for the next open) ─┘
//
//   Open       the lock is held; pages may be staged; no journal exists.
//   Journaled  the journal is written and synced, and so is the directory
//              that holds it. The database is untouched.
//   Writing    staged pages are being written into the database, in the
//              order the journal lists them.
//   Synced     the database is synced; the journal is about to be removed.
//
// The journal binds itself to the file it was written for. Every save gives
// page 0 a fresh random save mark (in a stretch of the header no reader looks
// at), and the journal records the mark it found and the one it writes. For
// every page in the order it is written it holds the page's original image
// (none for an appended page) and a checksum of each 512-byte sector of its
// new image, and the file's size before and after. A journal is played back
// only when the file agrees with it: its page size and version are the
// file's, page 0 holds one of the two marks, its size is one the save can
// have left, and every sector of every page it lists holds its old or its
// new contents (or, in a page the save appended, zeros). A sector is what a
// disk writes whole or not at all, so no power cut, however many unsynced
// pages it tears, and no playback cut short, leaves a state the journal
// refuses. A rebuilt file, another file, a copy of this one saved on its own
// or an older or later state of this one does not agree: no page is
// forgiven. (A journal of the oldest layout, which checks whole pages, may
// still find one page that holds neither image, since a page written in part
// holds neither.)
//
// Syncs a save costs: 4: the journal, its directory, the database, and the
// directory once the journal is gone. The mark costs none: page 0 is one
// more page of the journal and of the write.
// The database's pages are not synced one by one: the binding above needs
// none of that, where keeping one page in flight would cost a sync a page.
//
// Invariants:
//   1. No byte of the database changes unless a complete journal of the pages
//      about to change is synced, with its directory entry.
//   2. The journal is removed only after the database is synced; so a journal
//      that exists when no writer holds the lock means "roll back".
//   3. A journal whose checksums fail was never completely synced, so the
//      database was not touched while it existed: it is deleted, not played.
//   4. Playing a journal back twice gives the same file as playing it once,
//      and a playback that stops midway, at a power cut too, leaves a file
//      whose every sector holds its old or new contents, which the journal
//      still agrees with; so a crash during a rollback is mended by the next
//      open.
//   5. A journal the file does not agree with is never played and never
//      deleted: it is renamed aside and the open fails, saying so.
//   6. One writer at a time, and no reader while it writes: an advisory lock
//      on the database file itself (its inode, whichever name opened it) is
//      held exclusively from the constructor to the destructor (readers take
//      it shared). Every open plays back a journal left by an interrupted
//      update before anything else.
//   7. The journal's and the lock's file are found through the resolved
//      path, so every name of the file (a symbolic link, a relative path)
//      reaches the same journal, and a symbolic link at the journal's own
//      name is refused, never followed. A hard link is a name that resolving
//      cannot reach: a file with more than one is not saved to at all.
//      Known limit: a bind mount shows the same file under another
//      directory without a second link, and is not detected; an open
//      through it does not see a journal left through the other.
//   8. Playing a journal back writes the file with the rights of whoever
//      opens it, so only a journal its owner or the current user wrote, and
//      that no one may change who may not write the file, is played; any
//      other is set aside like a foreign one. Journals are written
//      writable by their owner alone.

#include "jet/base/error.h"
#include "jet/base/file_lock.h"
#include "jet/base/journal_files.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace jet {

// What recoverInterruptedUpdate() found beside the file.
enum class Recovery {
    None,       // no journal: no update was interrupted
    RolledBack, // an interrupted update's old pages were put back
    Discarded,  // a journal that was never completely written (the file was untouched)
    Ignored,    // something someone who may not write the file left at the journal's name
};

// Plays back the journal an interrupted update left beside `database`, under
// the file's exclusive lock. A journal that does not belong to the file is
// renamed aside ("...-journal.refused", or a name nobody can guess when that
// is taken) and reported as an Error naming both; nothing is applied then.
// What someone who may not write the file left there is Ignored, and stays.
// Throws BusyError while another program writes.
Recovery recoverInterruptedUpdate(const std::filesystem::path& database,
                                  FileCalls& calls = FileCalls::system());

// Whether an open must play back what lies at `journal` (a journalPath())
// before it reads the file open on `fd`: not when nothing is there, nor when
// someone who may not write the file may have put it there. Such a thing is
// no journal of a save of the file, and readers read past it (a reader may
// not be able to move it out of a folder with the sticky bit), saying why
// with ignoredJournal(); a save still refuses to go on beside it.
bool journalToPlayBack(const std::filesystem::path& journal, int fd);

// Why readers leave what lies at the journal's name beside `database` alone,
// as a message naming the file; nothing when they do not.
std::optional<std::string> ignoredJournal(const std::filesystem::path& database);

// The same, for a caller that already holds the file's exclusive lock (a
// build about to replace the file).
Recovery recoverInterruptedUpdate(const LockedFile& locked, const std::filesystem::path& database,
                                  FileCalls& calls = FileCalls::system());

class Journal {
  public:
    // Opens `database` for writing: takes the lock (waiting a moment; a
    // BusyError when another program keeps it) and rolls back what an
    // interrupted update left.
    explicit Journal(const std::filesystem::path& database, FileCalls& calls = FileCalls::system());
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Where the journal of `database` lives: beside the file its path resolves to.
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
    // Error naming the file and the reason, and whether the file still holds
    // its old pages or the next open will put them back.
    void commit();

    // Bytes written to the database and to the journal by the last commit,
    // and the database's pages it wrote (page 0's save mark among them).
    std::uint64_t bytesWritten() const { return bytesWritten_; }
    std::size_t pagesWritten() const { return pagesWritten_; }

  private:
    enum class State { Open, Journaled, Writing, Synced };

    void assertState(State expected) const;
    void enter(State next);
    [[noreturn]] void fail(const std::string& what) const;
    std::size_t readPageSize() const;
    std::vector<std::uint8_t> readFilePage(std::uint32_t page) const;
    std::vector<std::uint8_t> journalImage() const;
    void markPageZero();
    void refuseSecondNames() const;
    void writeJournal(const std::vector<std::uint8_t>& image);
    void writeStagedPages();
    [[noreturn]] void rollBack(const std::vector<std::uint8_t>& image, const Error& failure);

    std::filesystem::path database_;
    std::filesystem::path journal_;
    std::string name_;
    FileCalls& calls_;
    LockedFile file_;
    State state_ = State::Open;
    std::size_t pageSize_ = 0;
    std::uint64_t fileSize_ = 0;
    std::uint32_t pageCount_ = 0;
    std::uint64_t markBefore_ = 0;
    std::uint64_t markAfter_ = 0;
    std::map<std::uint32_t, std::vector<std::uint8_t>> staged_;
    std::uint64_t bytesWritten_ = 0;
    std::size_t pagesWritten_ = 0;
};

} // namespace jet

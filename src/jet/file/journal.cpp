#include "jet/file/journal.h"

#include "jet/base/endian.h"
#include "jet/base/error.h"
#include "jet/format/database_header.h"
#include "jet/format/format.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace jet {

namespace {

// The journal file: a fixed header, then one record a page in the order the
// pages are written: page number, whether the page existed before, a
// checksum of each 512-byte sector of its new image, then (for a page that
// existed) its old image. A version 2 journal, written before sectors were
// told apart, holds one checksum of the whole new page instead; it is still
// played back, with the whole page as its one unit.
constexpr char kJournalMagic[16] = "ZGC rollback v3";
constexpr char kJournalMagicV2[16] = "ZGC rollback v2";
constexpr std::size_t kHeaderMagic = 0;
constexpr std::size_t kHeaderPageSize = 16;
constexpr std::size_t kHeaderRecordCount = 20;
constexpr std::size_t kHeaderSizeBefore = 24;
constexpr std::size_t kHeaderSizeAfter = 32;
constexpr std::size_t kHeaderBodyChecksum = 40;
constexpr std::size_t kHeaderChecksum = 48;
constexpr std::size_t kHeaderSize = 56;
constexpr std::size_t kRecordPage = 0;
constexpr std::size_t kRecordHasOld = 4;
constexpr std::size_t kRecordNewChecksums = 8;

// What a disk writes whole or not at all. A power cut may leave any mix of a
// page's old and new sectors; a page's every sector is checked on its own.
constexpr std::size_t kSectorSize = 512;

std::uint64_t checksum(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL; // FNV-1a
    for (const std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

struct JournalRecord {
    std::uint32_t page = 0;
    bool hasOld = false;
    std::span<const std::uint8_t> newChecksums; // one u64 a unit of the page
    std::span<const std::uint8_t> old;
};

struct ParsedJournal {
    std::size_t pageSize = 0;
    std::size_t unitSize = 0; // what one checksum of a new image covers
    std::uint64_t sizeBefore = 0;
    std::uint64_t sizeAfter = 0;
    std::vector<JournalRecord> records;
};

enum class Parse { Complete, Incomplete, NotOurs };

Parse parseJournal(std::span<const std::uint8_t> image, ParsedJournal& out) {
    // A crash while the journal was written can leave any prefix of it, or
    // after a power loss even blocks of zeros: only a journal of another
    // layout is told apart from that.
    constexpr std::size_t kFamily = sizeof kJournalMagic - 2; // "ZGC rollback v"
    const bool v2 = image.size() >= sizeof kJournalMagicV2 &&
                    std::memcmp(image.data(), kJournalMagicV2, sizeof kJournalMagicV2) == 0;
    const bool v3 = image.size() >= sizeof kJournalMagic &&
                    std::memcmp(image.data(), kJournalMagic, sizeof kJournalMagic) == 0;
    if (!v2 && !v3 && image.size() >= sizeof kJournalMagic &&
        std::memcmp(image.data(), kJournalMagic, kFamily) == 0)
        return Parse::NotOurs;
    if (image.size() < kHeaderSize || (!v2 && !v3) ||
        le::u64(image.data() + kHeaderChecksum) != checksum(image.first(kHeaderChecksum)))
        return Parse::Incomplete;
    const auto body = image.subspan(kHeaderSize);
    if (le::u64(image.data() + kHeaderBodyChecksum) != checksum(body))
        return Parse::Incomplete;
    out.pageSize = le::u32(image.data() + kHeaderPageSize);
    out.sizeBefore = le::u64(image.data() + kHeaderSizeBefore);
    out.sizeAfter = le::u64(image.data() + kHeaderSizeAfter);
    if (out.pageSize != kJet3Format.pageSize && out.pageSize != kJet4Format.pageSize)
        return Parse::NotOurs;
    out.unitSize = v3 ? kSectorSize : out.pageSize;
    const std::size_t recordHeader = kRecordNewChecksums + 8 * (out.pageSize / out.unitSize);
    const std::uint32_t records = le::u32(image.data() + kHeaderRecordCount);
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < records; ++i) {
        if (body.size() - at < recordHeader)
            return Parse::NotOurs;
        JournalRecord r;
        r.page = le::u32(body.data() + at + kRecordPage);
        r.hasOld = le::u32(body.data() + at + kRecordHasOld) != 0;
        r.newChecksums = body.subspan(at + kRecordNewChecksums, recordHeader - kRecordNewChecksums);
        at += recordHeader;
        const std::uint64_t end = (std::uint64_t(r.page) + 1) * out.pageSize;
        // A page that existed lies inside the old file, an appended one past it.
        if (r.hasOld != (end <= out.sizeBefore))
            return Parse::NotOurs;
        if (r.hasOld) {
            if (body.size() - at < out.pageSize)
                return Parse::NotOurs;
            r.old = body.subspan(at, out.pageSize);
            at += out.pageSize;
        }
        out.records.push_back(r);
    }
    return at == body.size() ? Parse::Complete : Parse::NotOurs;
}

[[noreturn]] void failFor(const std::string& name, const std::string& what) {
    throw Error(name + ": " + what);
}

// Whether a page holds what the save can have left in it: every unit (a
// sector) its old contents, its new ones, or, for a page the save appended,
// zeros where the file's new size reached the disk before its data did.
// `size` is the file's; units past it are not there yet.
bool pageAgrees(std::span<const std::uint8_t> page, std::uint64_t start, std::uint64_t size,
                const ParsedJournal& journal, const JournalRecord& r) {
    for (std::size_t unit = 0; unit * journal.unitSize < journal.pageSize; ++unit) {
        const std::size_t from = unit * journal.unitSize;
        if (start + from >= size) {
            if (r.hasOld)
                return false;
            continue;
        }
        if (start + from + journal.unitSize > size)
            return false; // a file cut inside a unit is no state a save leaves
        const auto now = page.subspan(from, journal.unitSize);
        if (r.hasOld && std::equal(now.begin(), now.end(), r.old.begin() + std::ptrdiff_t(from)))
            continue;
        if (checksum(now) == le::u64(r.newChecksums.data() + 8 * unit))
            continue;
        if (!r.hasOld && std::all_of(now.begin(), now.end(), [](std::uint8_t b) { return b == 0; }))
            continue;
        return false;
    }
    return true;
}

// Whether the file is in a state the journal's save, or a playback of it,
// can have left it in. Returns why not, or nothing; `torn` is then the
// record of the one page that holds something else, if there is one (a
// journal of an older layout checks whole pages, and a page written in part
// holds neither image).
std::optional<std::string> disagreement(FileCalls& calls, int fd, const std::string& name,
                                        const ParsedJournal& journal,
                                        std::optional<std::size_t>& torn) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        failFor(name, "cannot read its size: " + errnoText(errno));
    const auto size = std::uint64_t(st.st_size);
    const std::uint64_t largest = std::max(journal.sizeBefore, journal.sizeAfter);
    if (size < journal.sizeBefore || size > largest)
        return "it was written for a file of " + std::to_string(journal.sizeBefore) +
               " bytes, and this one has " + std::to_string(size);
    std::vector<std::uint8_t> page(journal.pageSize);
    for (std::size_t i = 0; i < journal.records.size(); ++i) {
        const JournalRecord& r = journal.records[i];
        const std::uint64_t start = std::uint64_t(r.page) * journal.pageSize;
        const std::size_t present =
            start >= size ? 0 : std::size_t(std::min<std::uint64_t>(size - start, page.size()));
        if (const auto why = readAll(calls, fd, std::span(page).first(present), off_t(start)))
            failFor(name, "cannot read page " + std::to_string(r.page) + ": " + *why);
        if (pageAgrees(page, start, size, journal, r))
            continue;
        if (torn)
            return "pages " + std::to_string(journal.records[*torn].page) + " and " +
                   std::to_string(r.page) + " hold neither the contents it saved nor the ones " +
                   "it was writing";
        torn = i;
    }
    return std::nullopt;
}

void playBack(FileCalls& calls, int fd, const std::string& name, const ParsedJournal& journal,
              std::optional<std::size_t> torn) {
    auto restore = [&](const JournalRecord& r) {
        if (!r.hasOld)
            return;
        if (const auto why = writeAll(calls, fd, r.old, off_t(r.page) * off_t(journal.pageSize)))
            failFor(name, "cannot restore page " + std::to_string(r.page) + ": " + *why);
    };
    // The torn page first, and synced: should this playback stop too, the
    // file then still has at most one page that is neither old nor new.
    if (torn && journal.records[*torn].hasOld) {
        restore(journal.records[*torn]);
        if (calls.fsync(fd) != 0)
            failFor(name, "cannot sync the restored file: " + errnoText(errno));
    }
    for (const JournalRecord& r : journal.records)
        restore(r);
    if (calls.ftruncate(fd, off_t(journal.sizeBefore)) != 0)
        failFor(name, "cannot restore the file's size: " + errnoText(errno));
    if (calls.fsync(fd) != 0)
        failFor(name, "cannot sync the restored file: " + errnoText(errno));
}

void syncDirectory(FileCalls& calls, const std::filesystem::path& file, const std::string& name) {
    if (const auto why = syncDirectoryOf(calls, file))
        failFor(name, *why);
}

// Renames a journal that must not be played out of the way, keeping it for
// whoever wants to look at it, and says so: `refusal` says why, after the
// journal's name ("does not belong to this file (...)").
[[noreturn]] void setAside(FileCalls& calls, const std::filesystem::path& journal,
                           const std::string& name, const std::string& refusal) {
    const std::string lead = "the rollback journal " + journal.filename().string() + " " + refusal +
                             "; it was not applied";
    std::filesystem::path aside = journal;
    aside += ".refused";
    for (int n = 2; ::access(aside.c_str(), F_OK) == 0 || errno != ENOENT; ++n) {
        if (n > 1000)
            failFor(name, lead + ", and no name was free to keep it under");
        aside = journal;
        aside += ".refused-" + std::to_string(n);
    }
    if (calls.rename(journal, aside) != 0)
        failFor(name, lead + ", and moving it aside failed: " + errnoText(errno));
    syncDirectory(calls, journal, name);
    failFor(name, lead + ", and is kept as " + aside.filename().string());
}

[[noreturn]] void setAsideForeign(FileCalls& calls, const std::filesystem::path& journal,
                                  const std::string& name, const std::string& why) {
    setAside(calls, journal, name, "does not belong to this file (" + why + ")");
}

std::string octalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// Why a journal may have been put beside the file by someone who could not
// change the file itself, or nothing. Playing it back writes its pages into
// the file with our rights, so only the file's owner, the user running
// this program, or someone who may write the file anyway may have written it.
std::optional<std::string> untrustedJournal(const struct stat& journal,
                                            const struct stat& database) {
    if (journal.st_uid != database.st_uid && journal.st_uid != ::geteuid())
        return "belongs to user " + std::to_string(journal.st_uid) +
               ", who is neither the owner of the file nor the user running this program";
    const bool othersMay = (journal.st_mode & S_IWOTH) && !(database.st_mode & S_IWOTH);
    const bool groupMay = (journal.st_mode & S_IWGRP) && !(database.st_mode & S_IWOTH) &&
                          !((database.st_mode & S_IWGRP) && database.st_gid == journal.st_gid);
    if (othersMay || groupMay)
        return "may be written by users who may not write the file (the journal's mode is " +
               octalMode(journal.st_mode) + ", the file's " + octalMode(database.st_mode) + ")";
    return std::nullopt;
}

// Opens the journal as `seen` found it and returns its descriptor, with
// what was opened in `opened`: judged by that, so that nothing swapped in
// after the look is read. A journal someone who may not write `database`
// may have written is set aside.
int openSeenJournal(FileCalls& calls, const std::filesystem::path& journal, const std::string& name,
                    const struct stat& seen, const struct stat& database, struct stat& opened) {
    const int jfd = calls.open(journal, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (jfd < 0)
        failFor(name, "cannot read the journal of an interrupted update: " + errnoText(errno));
    const bool same =
        ::fstat(jfd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino;
    if (!same) {
        calls.close(jfd);
        throw BusyError(name + ": its rollback journal changed while it was opened; try again in "
                               "a moment");
    }
    if (const auto why = untrustedJournal(opened, database)) {
        calls.close(jfd);
        setAside(calls, journal, name, *why);
    }
    return jfd;
}

// Reads the open journal `jfd` whole and closes it.
std::vector<std::uint8_t> readOpenJournal(FileCalls& calls, int jfd,
                                          const std::filesystem::path& journal,
                                          const std::string& name, const struct stat& opened,
                                          const struct stat& database) {
    // A journal holds at most every page of the file once, with a record
    // header each, plus records of appended pages: anything much larger is
    // not one of ours, and is not read into memory to find that out.
    const auto limit = 2 * std::uint64_t(database.st_size) + (std::uint64_t(16) << 20);
    if (std::uint64_t(opened.st_size) > limit) {
        calls.close(jfd);
        setAsideForeign(calls, journal, name,
                        "it is " + std::to_string(opened.st_size) +
                            " bytes, larger than a journal of a " +
                            std::to_string(database.st_size) + "-byte file can be");
    }
    std::vector<std::uint8_t> image(std::size_t(opened.st_size));
    const auto readFailed = readAll(calls, jfd, image, 0);
    calls.close(jfd);
    if (readFailed)
        failFor(name, "cannot read the journal of an interrupted update: " + *readFailed);
    return image;
}

// The bytes of the journal beside the file open on `fd`, or nothing when
// there is none. Anything at the journal's name that is not a regular file
// is left alone, and the open fails.
std::optional<std::vector<std::uint8_t>> readJournalBeside(FileCalls& calls, int fd,
                                                           const std::filesystem::path& journal,
                                                           const std::string& name) {
    struct stat seen {};
    if (::lstat(journal.c_str(), &seen) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        failFor(name, "cannot look at the journal " + journal.filename().string() + ": " +
                          errnoText(errno));
    }
    if (!S_ISREG(seen.st_mode))
        failFor(name, journal.filename().string() + " " + notRegularFile(journal, false) +
                          ", not a rollback journal; it was left alone (remove it to go on)");
    struct stat database {};
    if (::fstat(fd, &database) != 0)
        failFor(name, "cannot read its size: " + errnoText(errno));
    struct stat opened {};
    const int jfd = openSeenJournal(calls, journal, name, seen, database, opened);
    return readOpenJournal(calls, jfd, journal, name, opened, database);
}

// What a recovery does once it holds the file's exclusive lock on `fd`.
Recovery recoverLocked(FileCalls& calls, int fd, const std::filesystem::path& journal,
                       const std::string& name) {
    const std::optional<std::vector<std::uint8_t>> image =
        readJournalBeside(calls, fd, journal, name);
    if (!image)
        return Recovery::None;
    ParsedJournal parsed;
    switch (parseJournal(*image, parsed)) {
    case Parse::NotOurs:
        setAsideForeign(calls, journal, name,
                        "it is not laid out as this version of the program writes journals");
    case Parse::Incomplete:
        // Invariant 3: the database was not touched while this existed.
        if (calls.unlink(journal) != 0 && errno != ENOENT)
            failFor(name, "cannot remove an incomplete journal: " + errnoText(errno));
        syncDirectory(calls, journal, name);
        return Recovery::Discarded;
    case Parse::Complete:
        break;
    }
    std::optional<std::size_t> torn;
    if (const auto why = disagreement(calls, fd, name, parsed, torn))
        setAsideForeign(calls, journal, name, *why);
    playBack(calls, fd, name, parsed, torn);
    if (calls.unlink(journal) != 0 && errno != ENOENT)
        failFor(name, "cannot remove the journal of an interrupted update: " + errnoText(errno));
    syncDirectory(calls, journal, name);
    return Recovery::RolledBack;
}

std::filesystem::path journalBeside(const std::filesystem::path& resolved) {
    std::filesystem::path p = resolved;
    p += "-journal";
    return p;
}

} // namespace

Recovery recoverInterruptedUpdate(const std::filesystem::path& database, FileCalls& calls) {
    const std::filesystem::path resolved = resolveDatabasePath(database);
    const std::filesystem::path journal = journalBeside(resolved);
    struct stat st {};
    // Without a journal there is nothing to do, and no reason to ask for
    // write access, which a reader may not have.
    if (::lstat(journal.c_str(), &st) != 0 && errno == ENOENT)
        return Recovery::None;
    const std::string name = database.filename().string();
    if (::access(resolved.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
        failFor(name, "an interrupted save left its journal beside it, and putting its old pages "
                      "back needs write access to the file: " +
                          errnoText(errno));
    const LockedFile file(resolved, O_RDWR, LockedFile::Mode::Exclusive, name, calls);
    return recoverLocked(calls, file.fd(), journal, name);
}

Recovery recoverInterruptedUpdate(const LockedFile& locked, const std::filesystem::path& database,
                                  FileCalls& calls) {
    return recoverLocked(calls, locked.fd(), journalBeside(resolveDatabasePath(database)),
                         database.filename().string());
}

std::filesystem::path Journal::journalPath(const std::filesystem::path& database) {
    return journalBeside(resolveDatabasePath(database));
}

Journal::Journal(const std::filesystem::path& database, FileCalls& calls)
    : database_(resolveDatabasePath(database)), journal_(journalBeside(database_)),
      name_(database.filename().string()), calls_(calls),
      file_(database_, O_RDWR, LockedFile::Mode::Exclusive, name_, calls) {
    recoverLocked(calls_, file_.fd(), journal_, name_);
    struct stat st {};
    if (::fstat(file_.fd(), &st) != 0)
        fail("cannot read its size: " + errnoText(errno));
    fileSize_ = std::uint64_t(st.st_size);
    pageSize_ = readPageSize();
    pageCount_ = std::uint32_t(fileSize_ / pageSize_);
    refuseSecondNames();
}

Journal::~Journal() = default;

// The page size page 0's version byte gives: the plain bytes up to it are
// all the journal needs of the header.
std::size_t Journal::readPageSize() const {
    std::array<std::uint8_t, format::kVersionOffset + 1> head{};
    std::span<const std::uint8_t> read;
    if (fileSize_ >= head.size() &&
        calls_.pread(file_.fd(), head.data(), head.size(), 0) == ssize_t(head.size()))
        read = head;
    const std::optional<std::uint8_t> version = format::headerVersion(read);
    if (!version)
        fail("too short to be a Jet database");
    return format::formatOfVersion(*version).pageSize;
}

void Journal::fail(const std::string& what) const {
    failFor(name_, what);
}

void Journal::assertState([[maybe_unused]] State expected) const {
    assert(state_ == expected && "journal state machine out of step");
}

void Journal::enter(State next) {
    // The diagram in journal.h, edge by edge; any state may fall back to Open.
    [[maybe_unused]] const bool allowed = next == State::Open ||
                                          (state_ == State::Open && next == State::Journaled) ||
                                          (state_ == State::Journaled && next == State::Writing) ||
                                          (state_ == State::Writing && next == State::Synced);
    assert(allowed && "journal state machine out of step");
#ifndef NDEBUG
    // Invariant 1: pages are written only while a journal is on disk.
    if (next == State::Writing)
        assert(::access(journal_.c_str(), F_OK) == 0 && "writing pages with no journal on disk");
#endif
    state_ = next;
}

std::vector<std::uint8_t> Journal::readPage(std::uint32_t page) const {
    if (const auto it = staged_.find(page); it != staged_.end())
        return it->second;
    return readFilePage(page);
}

std::vector<std::uint8_t> Journal::readFilePage(std::uint32_t page) const {
    if (page >= fileSize_ / pageSize_)
        fail("page " + std::to_string(page) + " lies past the end of the file");
    std::vector<std::uint8_t> bytes(pageSize_);
    if (const auto why = readAll(calls_, file_.fd(), bytes, off_t(page) * off_t(pageSize_)))
        fail("cannot read page " + std::to_string(page) + ": " + *why);
    return bytes;
}

void Journal::stage(std::uint32_t page, std::vector<std::uint8_t> image) {
    assertState(State::Open);
    if (image.size() != pageSize_)
        fail("internal error: staged page " + std::to_string(page) + " has the wrong size");
    if (page > pageCount_)
        fail("internal error: page " + std::to_string(page) + " would leave a hole");
    if (page == pageCount_)
        ++pageCount_;
    staged_[page] = std::move(image);
}

void Journal::writeJournal(const std::vector<std::uint8_t>& image) {
    // The journal holds the file's contents, so it is no more readable than
    // the file; and since playing it back writes the file, no one but its
    // writer may change it (a recovery refuses a journal others may write).
    // O_EXCL with O_NOFOLLOW: nothing may sit at its name now, a symbolic
    // link least of all.
    struct stat st {};
    const mode_t mode = ::fstat(file_.fd(), &st) == 0 ? (st.st_mode & 0644) : 0600;
    const int jfd = calls_.open(journal_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, int(mode));
    if (jfd < 0)
        fail("cannot create the rollback journal " + journal_.filename().string() + ": " +
             errnoText(errno));
    std::optional<std::string> why = writeAll(calls_, jfd, image, 0);
    if (!why && calls_.fsync(jfd) != 0)
        why = "cannot sync it: " + errnoText(errno);
    calls_.close(jfd);
    if (!why)
        why = syncDirectoryOf(calls_, journal_);
    if (!why)
        return;
    // The database is untouched: a journal that may be incomplete is only
    // clutter, and invariant 3 makes a leftover one harmless anyway.
    calls_.unlink(journal_);
    fail("cannot write the rollback journal: " + *why);
}

std::vector<std::uint8_t> Journal::journalImage() const {
    // For every page in the order it is written: its original image when it
    // existed, and a checksum of each sector of the new one.
    const std::uint32_t originalPages = std::uint32_t(fileSize_ / pageSize_);
    const std::size_t sectors = pageSize_ / kSectorSize;
    std::vector<std::uint8_t> image(kHeaderSize);
    for (const auto& [page, bytes] : staged_) {
        const bool existed = page < originalPages;
        const std::size_t at = image.size();
        image.resize(at + kRecordNewChecksums + 8 * sectors);
        le::put32(image.data() + at + kRecordPage, page);
        le::put32(image.data() + at + kRecordHasOld, existed ? 1 : 0);
        for (std::size_t s = 0; s < sectors; ++s)
            le::put64(image.data() + at + kRecordNewChecksums + 8 * s,
                      checksum(std::span(bytes).subspan(s * kSectorSize, kSectorSize)));
        if (existed) {
            const std::vector<std::uint8_t> original = readFilePage(page);
            image.insert(image.end(), original.begin(), original.end());
        }
    }
    const std::uint64_t sizeAfter = std::max(fileSize_, std::uint64_t(pageCount_) * pageSize_);
    std::memcpy(image.data() + kHeaderMagic, kJournalMagic, sizeof kJournalMagic);
    le::put32(image.data() + kHeaderPageSize, std::uint32_t(pageSize_));
    le::put32(image.data() + kHeaderRecordCount, std::uint32_t(staged_.size()));
    le::put64(image.data() + kHeaderSizeBefore, fileSize_);
    le::put64(image.data() + kHeaderSizeAfter, sizeAfter);
    le::put64(image.data() + kHeaderBodyChecksum, checksum(std::span(image).subspan(kHeaderSize)));
    le::put64(image.data() + kHeaderChecksum, checksum(std::span(image).first(kHeaderChecksum)));
    return image;
}

void Journal::refuseSecondNames() const {
    struct stat st {};
    if (::fstat(file_.fd(), &st) != 0)
        fail("cannot look at the file: " + errnoText(errno));
    // The journal sits beside one name; an open through another name finds
    // none, and would read or build on a save half done. flock() keeps two
    // names from saving at once, but not a crash from leaving the file so.
    if (st.st_nlink > 1)
        fail("the file has " + std::to_string(st.st_nlink) +
             " names (hard links), and a save interrupted under one name would not be put "
             "right by an open under another, so it is not changed; save to a copy of it "
             "instead");
}

// The phases the diagram in journal.h names: the journal written and synced
// (Journaled), the pages written (Writing) and synced (Synced), the journal
// removed (Open again). A failure after the journal is on disk puts the old
// pages back.
void Journal::commit() {
    assertState(State::Open);
    if (staged_.empty())
        return;
    refuseSecondNames();
    bytesWritten_ = 0;
    const std::vector<std::uint8_t> image = journalImage();
    writeJournal(image);
    bytesWritten_ += image.size();
    enter(State::Journaled);
    try {
        writeStagedPages();
        if (calls_.unlink(journal_) != 0)
            fail("cannot remove the rollback journal: " + errnoText(errno));
    } catch (const Error& failure) {
        rollBack(image, failure);
    }
    fileSize_ = std::uint64_t(pageCount_) * pageSize_;
    staged_.clear();
    enter(State::Open);
    // The journal's removal is the commit. Should a crash undo the removal
    // because this sync failed, the journal comes back matching the new
    // pages and the next open rolls the whole save back: old or new, never a
    // mix, so the failure is not worth failing a save that is done.
    syncDirectoryOf(calls_, journal_);
}

// Writes every staged page where it belongs, in the order the journal lists
// them, then syncs the file.
void Journal::writeStagedPages() {
    enter(State::Writing);
    for (const auto& [page, bytes] : staged_) {
        if (const auto why = writeAll(calls_, file_.fd(), bytes, off_t(page) * off_t(pageSize_)))
            fail("cannot write page " + std::to_string(page) + ": " + *why);
        bytesWritten_ += bytes.size();
    }
    if (calls_.fsync(file_.fd()) != 0)
        fail("cannot sync the file: " + errnoText(errno));
    enter(State::Synced);
}

// After `failure` with the journal `image` on disk: puts the old pages back
// now rather than leave that to the next open, and throws `failure` saying
// which pages the file holds. Should even that fail, the journal on disk
// still holds the old pages.
void Journal::rollBack(const std::vector<std::uint8_t>& image, const Error& failure) {
    enter(State::Open);
    staged_.clear();
    pageCount_ = std::uint32_t(fileSize_ / pageSize_);
    std::string outcome = "; the file keeps its previous contents";
    try {
        ParsedJournal parsed;
        [[maybe_unused]] const Parse parse = parseJournal(image, parsed);
        assert(parse == Parse::Complete);
        std::optional<std::size_t> torn;
        if (const auto why = disagreement(calls_, file_.fd(), name_, parsed, torn))
            fail("internal error: the file no longer matches its own journal: " + *why);
        playBack(calls_, file_.fd(), name_, parsed, torn);
        // Should the journal outlive this, it matches the old pages the
        // file now holds, and playing it again changes nothing.
        if (calls_.unlink(journal_) == 0)
            syncDirectoryOf(calls_, journal_);
    } catch (const Error& e) {
        outcome = std::string("; putting the old pages back failed too (") + e.what() +
                  "), so the journal " + journal_.filename().string() +
                  " keeps them for the next open of the file to restore";
    }
    throw Error(std::string(failure.what()) + outcome);
}

} // namespace jet

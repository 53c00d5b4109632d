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
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jet {

namespace {

// The journal file: a fixed header, then one record a page in the order the
// pages are written: page number, whether the page existed before, a
// checksum of each 512-byte sector of its new image, then (for a page that
// existed) its old image. The header ends in the save marks (page 0's mark
// before the save and the one it writes; page 0 is always among the pages),
// then a checksum of the body and one of the header.
//
// Journals of earlier versions are still played back, with the rules they
// were written under: version 3 had no marks (nor page 0 always), version 2
// also held one checksum of the whole new page instead of one a sector.
constexpr char kJournalMagic[16] = "ZGC rollback v4";
constexpr char kJournalMagicV3[16] = "ZGC rollback v3";
constexpr char kJournalMagicV2[16] = "ZGC rollback v2";
constexpr std::size_t kHeaderMagic = 0;
constexpr std::size_t kHeaderPageSize = 16;
constexpr std::size_t kHeaderRecordCount = 20;
constexpr std::size_t kHeaderSizeBefore = 24;
constexpr std::size_t kHeaderSizeAfter = 32;
constexpr std::size_t kHeaderMarkBefore = 40;
constexpr std::size_t kHeaderMarkAfter = 48;
constexpr std::size_t kRecordPage = 0;
constexpr std::size_t kRecordHasOld = 4;
constexpr std::size_t kRecordNewChecksums = 8;

// What a disk writes whole or not at all. A power cut may leave any mix of a
// page's old and new sectors; a page's every sector is checked on its own.
constexpr std::size_t kSectorSize = 512;

enum class Layout { V2, V3, V4 };

// Where the header's checksums lie and where it ends, by layout: version 4
// put the marks in front of them.
struct HeaderEnd {
    std::size_t bodyChecksum;
    std::size_t headerChecksum;
    std::size_t size;
};
constexpr HeaderEnd kHeaderEndBeforeMarks{40, 48, 56};
constexpr HeaderEnd kHeaderEnd{56, 64, 72};

constexpr const HeaderEnd& headerEnd(Layout layout) {
    return layout == Layout::V4 ? kHeaderEnd : kHeaderEndBeforeMarks;
}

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
    Layout layout = Layout::V4;
    std::size_t pageSize = 0;
    std::size_t unitSize = 0; // what one checksum of a new image covers
    std::uint64_t sizeBefore = 0;
    std::uint64_t sizeAfter = 0;
    std::uint64_t markBefore = 0; // page 0's save mark before the save and after it (version 4)
    std::uint64_t markAfter = 0;
    std::vector<JournalRecord> records;
};

std::uint64_t saveMarkOf(std::span<const std::uint8_t> page0) {
    return le::u64(page0.data() + format::kSaveMarkOffset);
}

enum class Parse { Complete, Incomplete, NotOurs };

Parse parseJournal(std::span<const std::uint8_t> image, ParsedJournal& out) {
    // A crash while the journal was written can leave any prefix of it, or
    // after a power loss even blocks of zeros: only a journal of another
    // layout is told apart from that.
    constexpr std::size_t kFamily = sizeof kJournalMagic - 2; // "ZGC rollback v"
    auto is = [&](const char(&magic)[16]) {
        return image.size() >= sizeof magic && std::memcmp(image.data(), magic, sizeof magic) == 0;
    };
    std::optional<Layout> layout;
    if (is(kJournalMagic))
        layout = Layout::V4;
    else if (is(kJournalMagicV3))
        layout = Layout::V3;
    else if (is(kJournalMagicV2))
        layout = Layout::V2;
    if (!layout && image.size() >= sizeof kJournalMagic &&
        std::memcmp(image.data(), kJournalMagic, kFamily) == 0)
        return Parse::NotOurs;
    if (!layout)
        return Parse::Incomplete;
    const HeaderEnd& header = headerEnd(*layout);
    if (image.size() < header.size || le::u64(image.data() + header.headerChecksum) !=
                                          checksum(image.first(header.headerChecksum)))
        return Parse::Incomplete;
    const auto body = image.subspan(header.size);
    if (le::u64(image.data() + header.bodyChecksum) != checksum(body))
        return Parse::Incomplete;
    out.layout = *layout;
    out.pageSize = le::u32(image.data() + kHeaderPageSize);
    out.sizeBefore = le::u64(image.data() + kHeaderSizeBefore);
    out.sizeAfter = le::u64(image.data() + kHeaderSizeAfter);
    if (out.pageSize != kJet3Format.pageSize && out.pageSize != kJet4Format.pageSize)
        return Parse::NotOurs;
    if (out.layout == Layout::V4) {
        out.markBefore = le::u64(image.data() + kHeaderMarkBefore);
        out.markAfter = le::u64(image.data() + kHeaderMarkAfter);
    }
    out.unitSize = out.layout == Layout::V2 ? out.pageSize : kSectorSize;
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
    if (at != body.size())
        return Parse::NotOurs;
    // Version 4 binds itself to the file through page 0, which every save
    // of it rewrites: its old image must be there, holding the mark the
    // header says the save found.
    if (out.layout == Layout::V4 &&
        (out.records.empty() || out.records.front().page != 0 || !out.records.front().hasOld ||
         saveMarkOf(out.records.front().old) != out.markBefore))
        return Parse::NotOurs;
    return Parse::Complete;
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

std::string versionName(std::uint8_t version) {
    if (version == format::kVersionJet3)
        return "a Jet3 database";
    if (version == format::kVersionJet4)
        return "a Jet4 database";
    return "an ACE database";
}

std::string hexMark(std::uint64_t mark) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(mark));
    return text;
}

// Whether the file is the one the journal was written for, as far as its
// first page tells: its page size and version, and, for a journal that
// carries them, the save mark that the journal's save found or left there.
std::optional<std::string> otherFile(FileCalls& calls, int fd, const std::string& name,
                                     std::uint64_t size, const ParsedJournal& journal) {
    std::array<std::uint8_t, format::kSaveMarkOffset + format::kSaveMarkLength> head{};
    const std::size_t present = std::size_t(std::min<std::uint64_t>(size, head.size()));
    if (const auto why = readAll(calls, fd, std::span(head).first(present), 0))
        failFor(name, "cannot read page 0: " + *why);
    const std::optional<std::uint8_t> version =
        format::headerVersion(std::span(head).first(present));
    if (!version || present < head.size())
        return "it was written for a database, and this file is too short to be one";
    if (format::formatOfVersion(*version).pageSize != journal.pageSize)
        return "it was written for a file of " + std::to_string(journal.pageSize) +
               "-byte pages, and this one, " + versionName(*version) + ", has " +
               std::to_string(format::formatOfVersion(*version).pageSize) + "-byte pages";
    if (journal.layout != Layout::V4)
        return std::nullopt;
    const std::uint8_t wanted = journal.records.front().old[format::kVersionOffset];
    if (*version != wanted)
        return "it was written for " + versionName(wanted) + ", and this file is " +
               versionName(*version);
    const std::uint64_t mark = saveMarkOf(head);
    if (mark != journal.markBefore && mark != journal.markAfter)
        return "the file has been saved since the save it records, or is another copy of that "
               "file: its save mark, " +
               hexMark(mark) + ", is neither the one that save found (" +
               hexMark(journal.markBefore) + ") nor the one it was writing (" +
               hexMark(journal.markAfter) + ")";
    return std::nullopt;
}

// Whether the file is in a state the journal's save, or a playback of it,
// can have left it in. Returns why not, or nothing; `torn` is then the
// record of the one page that holds something else, if there is one: only
// a journal of the oldest layout, which checks whole pages, may have one,
// since a page written in part holds neither of its images. A journal that
// checks sectors has no such page, so any page that disagrees means another
// file, or another state of this one.
std::optional<std::string> disagreement(FileCalls& calls, int fd, const std::string& name,
                                        const ParsedJournal& journal,
                                        std::optional<std::size_t>& torn) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        failFor(name, "cannot read its size: " + errnoText(errno));
    const auto size = std::uint64_t(st.st_size);
    if (auto why = otherFile(calls, fd, name, size, journal))
        return why;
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
        if (journal.layout != Layout::V2)
            return "page " + std::to_string(r.page) +
                   " holds neither the contents it saved nor the ones it was writing";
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
    // Names others may have taken first are passed over for ones nobody can
    // guess: a folder full of planted names must not lock the file out.
    std::filesystem::path aside = journal;
    aside += ".refused";
    for (int tries = 0; ::access(aside.c_str(), F_OK) == 0 || errno != ENOENT; ++tries) {
        std::uint8_t drawn[8];
        if (tries == 64 || ::getrandom(drawn, sizeof drawn, 0) != ssize_t(sizeof drawn))
            failFor(name, lead + ", and no name was free to keep it under");
        aside = journal;
        aside += ".refused-" + hexMark(le::u64(drawn));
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

// Why an open that only reads leaves what lies at the journal's name alone,
// or nothing. Someone who may not write the file cannot have changed it, so
// whatever they left there is no journal of a save of the file, and the file
// is read as it is; and a reader may not be able to move it away (from a
// folder with the sticky bit), which must not lock it out of the file.
std::optional<std::string> ignoredBy(const std::filesystem::path& journal,
                                     const struct stat& database) {
    struct stat seen {};
    if (::lstat(journal.c_str(), &seen) != 0)
        return std::nullopt;
    std::optional<std::string> why;
    if (seen.st_uid != database.st_uid && seen.st_uid != ::geteuid())
        why = journal.filename().string() + " belongs to user " + std::to_string(seen.st_uid) +
              ", who is neither the owner of the file nor the user running this program";
    else if (S_ISREG(seen.st_mode))
        if (auto untrusted = untrustedJournal(seen, database))
            why = "the rollback journal " + journal.filename().string() + " " + *untrusted;
    if (!why)
        return std::nullopt;
    return *why + "; it was ignored, and the file read as it is";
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
    if (struct stat file{}; ::stat(resolved.c_str(), &file) == 0 && ignoredBy(journal, file))
        return Recovery::Ignored;
    const std::string name = messageName(database);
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
                         messageName(database));
}

bool journalToPlayBack(const std::filesystem::path& journal, int fd) {
    struct stat seen {};
    if (::lstat(journal.c_str(), &seen) != 0 && errno == ENOENT)
        return false;
    struct stat file {};
    return ::fstat(fd, &file) != 0 || !ignoredBy(journal, file);
}

std::optional<std::string> ignoredJournal(const std::filesystem::path& database) {
    const std::filesystem::path resolved = resolveDatabasePath(database);
    struct stat file {};
    if (::stat(resolved.c_str(), &file) != 0)
        return std::nullopt;
    if (auto why = ignoredBy(journalBeside(resolved), file))
        return messageName(database) + ": " + *why;
    return std::nullopt;
}

std::filesystem::path Journal::journalPath(const std::filesystem::path& database) {
    return journalBeside(resolveDatabasePath(database));
}

Journal::Journal(const std::filesystem::path& database, FileCalls& calls)
    : database_(resolveDatabasePath(database)), journal_(journalBeside(database_)),
      name_(messageName(database)), calls_(calls),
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
    std::vector<std::uint8_t> image(kHeaderEnd.size);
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
    le::put64(image.data() + kHeaderMarkBefore, markBefore_);
    le::put64(image.data() + kHeaderMarkAfter, markAfter_);
    le::put64(image.data() + kHeaderEnd.bodyChecksum,
              checksum(std::span(image).subspan(kHeaderEnd.size)));
    le::put64(image.data() + kHeaderEnd.headerChecksum,
              checksum(std::span(image).first(kHeaderEnd.headerChecksum)));
    return image;
}

// Gives page 0 a save mark no earlier state of the file had: the journal
// records the mark it replaces and the new one, and is played back only into
// a file that holds one of the two. A copy of the file saved on its own, or
// this file after later saves, has a mark of its own, whatever its pages
// hold; so the mark costs one page more in the journal and in the write, and
// no sync.
void Journal::markPageZero() {
    markBefore_ = saveMarkOf(readFilePage(0));
    do {
        std::uint8_t drawn[format::kSaveMarkLength];
        if (::getrandom(drawn, sizeof drawn, 0) != ssize_t(sizeof drawn))
            fail("cannot draw a mark for the save: " + errnoText(errno));
        markAfter_ = le::u64(drawn);
    } while (markAfter_ == 0 || markAfter_ == markBefore_);
    std::vector<std::uint8_t> page0 = readPage(0);
    le::put64(page0.data() + format::kSaveMarkOffset, markAfter_);
    staged_[0] = std::move(page0);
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
    markPageZero();
    pagesWritten_ = staged_.size();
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

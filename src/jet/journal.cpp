/*
 * Changes a database file so that an interrupted update can be undone. Opening takes an exclusive
 * lock, puts back the pages saved by a journal left on disk, then learns the page size and count.
 * stage keeps new page images in memory, where readPage sees them, and commit works in a strict
 * order: save the original pages to the journal and sync it, overwrite the database and sync it,
 * remove the journal. playBack restores the old contents both at the next open and when commit
 * itself fails partway.
 */
#include "journal.h"

#include "endian.h"
#include "error.h"
#include "format.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace jet {

namespace {

// The journal file: a fixed header, then one record a saved page
// (page number, length, the page's original bytes).
constexpr char kJournalMagic[16] = "ZGC rollback v1";
constexpr std::size_t kHeaderMagic = 0;
constexpr std::size_t kHeaderPageSize = 16;
constexpr std::size_t kHeaderRecordCount = 20;
constexpr std::size_t kHeaderFileSize = 24;
constexpr std::size_t kHeaderBodyChecksum = 32;
// Covers bytes 0 to 39, the body checksum included, so it has to be computed after every other
// header field is filled in.
constexpr std::size_t kHeaderChecksum = 40;
constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kRecordHeaderSize = 8;

// Our own journals hold a few pages; anything far larger is not one of ours.
constexpr off_t kLargestJournal = off_t(1) << 31;

constexpr std::size_t kJet3PageSize = 2048;
constexpr std::size_t kJet4PageSize = 4096;

// An empty body still hashes to the start value, so a journal without records, as when only new
// pages are added, passes the check too.
std::uint64_t checksum(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL; // FNV-1a
    for (const std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
void put64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v) {
    put32(out, at, std::uint32_t(v));
    put32(out, at + 4, std::uint32_t(v >> 32));
}

std::string reason() {
    return std::strerror(errno);
}

// bytes points into the journal image, which must outlive the parsed journal.
struct SavedPage {
    std::uint32_t page;
    std::span<const std::uint8_t> bytes;
};

struct ParsedJournal {
    std::uint64_t fileSize = 0;
    std::vector<SavedPage> pages;
};

// Returns false for a journal that was never completely written.
bool parseJournal(std::span<const std::uint8_t> image, ParsedJournal& out) {
    if (image.size() < kHeaderSize ||
        std::memcmp(image.data() + kHeaderMagic, kJournalMagic, sizeof kJournalMagic) != 0)
        return false;
    if (le::u64(image.data() + kHeaderChecksum) != checksum(image.first(kHeaderChecksum)))
        return false;
    const auto body = image.subspan(kHeaderSize);
    if (le::u64(image.data() + kHeaderBodyChecksum) != checksum(body))
        return false;
    out.fileSize = le::u64(image.data() + kHeaderFileSize);
    const std::uint32_t records = le::u32(image.data() + kHeaderRecordCount);
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < records; ++i) {
        if (body.size() - at < kRecordHeaderSize)
            return false;
        const std::uint32_t page = le::u32(body.data() + at);
        const std::uint32_t length = le::u32(body.data() + at + 4);
        at += kRecordHeaderSize;
        if (body.size() - at < length)
            return false;
        out.pages.push_back({page, body.subspan(at, length)});
        at += length;
    }
    // Bytes after the last record mean that the count and the body disagree, and the journal is
    // rejected. Two records of 4096-byte pages make a body of 2 * (8 + 4096) = 8208 bytes.
    return at == body.size();
}

} // namespace

std::filesystem::path Journal::journalPath(const std::filesystem::path& database) {
    std::filesystem::path p = database;
    p += "-journal";
    return p;
}

Journal::Journal(std::filesystem::path database, FileCalls& calls)
    : database_(std::move(database)), journal_(journalPath(database_)),
      name_(database_.filename().string()), calls_(calls) {
    fd_ = calls_.open(database_, O_RDWR);
    if (fd_ < 0)
        fail("cannot open for writing: " + reason());
    // The lock comes before the journal is looked at: without it, the journal of a running commit
    // would be taken for a left-over and played back under its writer. LOCK_NB reports a busy file
    // at once instead of waiting.
    if (calls_.flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        const std::string why = busy ? "another program is changing it" : reason();
        calls_.close(fd_);
        fd_ = -1;
        fail("cannot lock for writing: " + why);
    }
    try {
        // Must run before the size is read, since it can shorten the file and rewrite its pages,
        // the version byte included.
        rollBackHotJournal();
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            fail("cannot read its size: " + reason());
        fileSize_ = std::uint64_t(st.st_size);
        std::uint8_t version = 0;
        if (fileSize_ <= format::kVersionOffset ||
            calls_.pread(fd_, &version, 1, off_t(format::kVersionOffset)) != 1)
            fail("too short to be a Jet database");
        pageSize_ = version == format::kVersionJet3 ? kJet3PageSize : kJet4PageSize;
        // A partial page at the end is not counted: 10000 bytes of 4096-byte pages count as 2.
        pageCount_ = std::uint32_t(fileSize_ / pageSize_);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the descriptor
        // and its lock are given up here.
        calls_.close(fd_);
        fd_ = -1;
        throw;
    }
}

Journal::~Journal() {
    if (fd_ >= 0)
        calls_.close(fd_); // closing drops the lock
}

void Journal::fail(const std::string& what) const {
    throw Error(name_ + ": " + what);
}

void Journal::assertState([[maybe_unused]] State expected) const {
    assert(state_ == expected && "journal state machine out of step");
}

void Journal::rollBackHotJournal() {
    const int jfd = calls_.open(journal_, O_RDONLY);
    if (jfd < 0) {
        if (errno == ENOENT)
            return;
        fail("cannot read the journal of an interrupted update: " + reason());
    }
    std::vector<std::uint8_t> image;
    struct stat st {};
    bool readAll = ::fstat(jfd, &st) == 0 && st.st_size <= kLargestJournal;
    if (readAll) {
        image.resize(std::size_t(st.st_size));
        readAll = image.empty() ||
                  calls_.pread(jfd, image.data(), image.size(), 0) == ssize_t(image.size());
    }
    calls_.close(jfd);
    if (!readAll)
        fail("cannot read the journal of an interrupted update: " + reason());

    ParsedJournal parsed;
    // commit syncs the whole journal before it touches the database, so a journal cut short means
    // there is nothing to put back, and the file is just removed.
    if (parseJournal(image, parsed))
        playBack(image);
    // Removed only after playBack has synced the database. A crash before this point leaves the
    // journal, and playing it back again writes the same bytes.
    if (calls_.unlink(journal_) != 0 && errno != ENOENT)
        fail("cannot remove the journal of an interrupted update: " + reason());
    syncDirectory();
}

void Journal::playBack(const std::vector<std::uint8_t>& image) {
    ParsedJournal parsed;
    if (!parseJournal(image, parsed))
        fail("the rollback journal is damaged");
    for (const SavedPage& saved : parsed.pages) {
        // The page size comes from the journal's header because pageSize_ is not known yet when
        // the constructor gets here. Page 3 of a 4096-byte layout goes back to offset 12288.
        const off_t at = off_t(saved.page) * off_t(le::u32(image.data() + kHeaderPageSize));
        if (calls_.pwrite(fd_, saved.bytes.data(), saved.bytes.size(), at) !=
            ssize_t(saved.bytes.size()))
            fail("cannot restore page " + std::to_string(saved.page) + ": " + reason());
    }
    // Cuts off pages that the interrupted commit had added; they have no record in the journal.
    if (calls_.ftruncate(fd_, off_t(parsed.fileSize)) != 0)
        fail("cannot restore the file's size: " + reason());
    if (calls_.fsync(fd_) != 0)
        fail("cannot sync the restored file: " + reason());
}

// A file's creation or removal is durable only once its directory is synced, so commit relies on
// this after writing the journal and again after removing it.
void Journal::syncDirectory() {
    const std::filesystem::path dir =
        database_.has_parent_path() ? database_.parent_path() : std::filesystem::path(".");
    const int dfd = calls_.open(dir, O_RDONLY | O_DIRECTORY);
    if (dfd < 0)
        fail("cannot open its directory: " + reason());
    const int synced = calls_.fsync(dfd);
    const std::string why = reason();
    calls_.close(dfd);
    if (synced != 0)
        fail("cannot sync its directory: " + why);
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
    if (calls_.pread(fd_, bytes.data(), bytes.size(), off_t(page) * off_t(pageSize_)) !=
        ssize_t(bytes.size()))
        fail("cannot read page " + std::to_string(page) + ": " + reason());
    return bytes;
}

void Journal::stage(std::uint32_t page, std::vector<std::uint8_t> image) {
    assertState(State::Open);
    if (image.size() != pageSize_)
        fail("internal error: staged page " + std::to_string(page) + " has the wrong size");
    // With 10 pages, 0 to 9 are replaced, 10 is appended and raises the count to 11, and 12 is
    // refused.
    if (page > pageCount_)
        fail("internal error: page " + std::to_string(page) + " would leave a hole");
    if (page == pageCount_)
        ++pageCount_;
    staged_[page] = std::move(image);
}

// Returns only when the contents and the directory entry are both synced; otherwise it throws
// before commit has changed the database, and the staged pages are kept.
void Journal::writeJournal(const std::vector<std::uint8_t>& image) {
    const int jfd = calls_.open(journal_, O_WRONLY | O_CREAT | O_TRUNC);
    if (jfd < 0)
        fail("cannot create the rollback journal: " + reason());
    bool ok = calls_.pwrite(jfd, image.data(), image.size(), 0) == ssize_t(image.size()) &&
              calls_.fsync(jfd) == 0;
    const std::string why = reason();
    calls_.close(jfd);
    if (ok) {
        try {
            syncDirectory();
            return;
        } catch (const Error&) {
            ok = false;
        }
    }
    // The database is untouched: a journal that may be incomplete is only
    // clutter, and invariant 3 makes a leftover one harmless anyway.
    calls_.unlink(journal_);
    fail("cannot write the rollback journal: " + why);
}

void Journal::commit() {
    assertState(State::Open);
    if (staged_.empty())
        return;
    bytesWritten_ = 0;

    // The journal: original images of every existing page about to change.
    const std::uint32_t originalPages = std::uint32_t(fileSize_ / pageSize_);
    // Room for the header, filled in last because its record count and checksums depend on the
    // records.
    std::vector<std::uint8_t> image(kHeaderSize);
    std::uint32_t records = 0;
    for (const auto& [page, bytes] : staged_) {
        // A page past the old end has no original; rolling back removes it by restoring the old
        // file size.
        if (page >= originalPages)
            continue;
        const std::vector<std::uint8_t> original = readFilePage(page);
        const std::size_t at = image.size();
        image.resize(at + kRecordHeaderSize + original.size());
        put32(image, at, page);
        put32(image, at + 4, std::uint32_t(original.size()));
        std::memcpy(image.data() + at + kRecordHeaderSize, original.data(), original.size());
        ++records;
    }
    std::memcpy(image.data() + kHeaderMagic, kJournalMagic, sizeof kJournalMagic);
    put32(image, kHeaderPageSize, std::uint32_t(pageSize_));
    put32(image, kHeaderRecordCount, records);
    put64(image, kHeaderFileSize, fileSize_);
    put64(image, kHeaderBodyChecksum, checksum(std::span(image).subspan(kHeaderSize)));
    put64(image, kHeaderChecksum, checksum(std::span(image).first(kHeaderChecksum)));

    writeJournal(image);
    bytesWritten_ += image.size();
    state_ = State::Journaled;

    try {
        state_ = State::Writing;
        for (const auto& [page, bytes] : staged_) {
            if (calls_.pwrite(fd_, bytes.data(), bytes.size(), off_t(page) * off_t(pageSize_)) !=
                ssize_t(bytes.size()))
                fail("cannot write page " + std::to_string(page) + ": " + reason());
            bytesWritten_ += bytes.size();
        }
        // The new pages must be on disk before the journal goes, or a crash between the two could
        // leave a half-written file with nothing to restore it from.
        if (calls_.fsync(fd_) != 0)
            fail("cannot sync the file: " + reason());
        state_ = State::Synced;
        if (calls_.unlink(journal_) != 0)
            fail("cannot remove the rollback journal: " + reason());
        syncDirectory();
    } catch (const Error& failure) {
        // Put the old pages back now rather than leave that to the next open;
        // if even that fails, the journal on disk still holds them.
        state_ = State::Open;
        staged_.clear();
        pageCount_ = originalPages;
        try {
            playBack(image);
            // ENOENT is expected when the failure came from syncDirectory after the journal had
            // already been removed.
            if (calls_.unlink(journal_) == 0 || errno == ENOENT)
                syncDirectory();
        } catch (const Error&) {
        }
        throw Error(std::string(failure.what()) + "; the file keeps its previous contents");
    }

    // Only now can readFilePage reach the added pages: 11 pages of 4096 bytes make 45056. The
    // object stays open and locked for further commits.
    fileSize_ = std::uint64_t(pageCount_) * pageSize_;
    staged_.clear();
    state_ = State::Open;
}

} // namespace jet

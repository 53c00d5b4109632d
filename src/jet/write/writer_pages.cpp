#include "jet/write/writer_pages.h"

#include "jet/base/error.h"
#include "jet/base/file_lock.h"
#include "jet/file/journal.h"
#include "jet/format/slot_table.h"
#include "jet/format/usage_map.h"
#include "jet/write/writer_table.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jet {

namespace {

// ".NAME.xxxxxxxx": the temporary file a build of NAME writes before it
// moves it into place.
bool isTemporaryOf(const std::string& entry, const std::string& target) {
    const std::string prefix = "." + target + ".";
    return entry.size() == prefix.size() + 8 && entry.starts_with(prefix) &&
           std::all_of(entry.begin() + std::ptrdiff_t(prefix.size()), entry.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Removes what builds of `target` that died midway left beside it. A build
// holds its temporary file's lock until the file is in place, so a file
// whose lock is free belongs to no running build.
void removeLeftovers(FileCalls& calls, const std::filesystem::path& target) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), ec)) {
        if (!isTemporaryOf(entry.path().filename().string(), target.filename().string()))
            continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        const int fd = calls.open(entry.path(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (calls.flock(fd, LOCK_EX | LOCK_NB) == 0)
            calls.unlink(entry.path());
        calls.close(fd);
    }
}

} // namespace

PageFile::PageFile(const std::filesystem::path& out, const WriterFormat& wf, FileCalls& calls)
    : name_(messageName(out)), target_(resolveDatabasePath(out)), calls_(calls), wf_(&wf) {
    if (const std::string kind = notRegularFile(target_); !kind.empty())
        fail(kind + "; a database is written only to a regular file");
    struct stat old {};
    const bool replacing = ::stat(target_.c_str(), &old) == 0;
    removeLeftovers(calls_, target_);
    std::random_device random;
    for (int attempt = 0; fd_ < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", unsigned(random()));
        temp_ = target_.parent_path() / ("." + target_.filename().string() + suffix);
        fd_ = calls_.open(temp_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt == 100))
            fail("cannot create a temporary file beside it: " + errnoText(errno));
        if (fd_ < 0)
            continue;
        // Locked until it is in place, so that another build does not take
        // it for a leftover; one that did so between the create and the lock
        // removed it, and then the name is taken again.
        struct stat mine {};
        struct stat named {};
        if (calls_.flock(fd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd_, &mine) == 0 &&
            ::lstat(temp_.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
            mine.st_dev == named.st_dev)
            break;
        calls_.close(fd_);
        fd_ = -1;
        if (attempt == 100)
            fail("cannot keep a temporary file beside it: another program keeps removing it");
    }
    // The file a build replaces keeps who may read it; a new one gets what
    // the user's umask gives any new file.
    if (replacing && calls_.fchmod(fd_, old.st_mode & 0777) != 0) {
        const std::string why = errnoText(errno);
        calls_.close(fd_);
        fd_ = -1;
        calls_.unlink(temp_);
        fail("cannot give the new file the old one's permissions: " + why);
    }
}

PageFile::~PageFile() {
    if (fd_ >= 0)
        calls_.close(fd_);
    if (!committed_)
        calls_.unlink(temp_);
}

void PageFile::fail(const std::string& what) const {
    throw Error(name_ + ": " + what);
}

std::uint32_t PageFile::allocate() {
    if (allocated_ >= wf_->maxPages)
        fail(std::string("the database would grow past ") +
             (wf_->read->pageSize == 2048 ? "1 GiB, the limit of a Jet3 file"
                                          : "2 GiB, the limit of a Jet4 file"));
    written_.push_back(false);
    return allocated_++;
}

void PageFile::write(std::uint32_t page, std::span<const std::uint8_t> bytes) {
    assert(page < allocated_ && bytes.size() == wf_->read->pageSize && !written_[page]);
    const auto offset = static_cast<off_t>(page) * static_cast<off_t>(bytes.size());
    if (const auto why = writeAll(calls_, fd_, bytes, offset))
        fail("writing page " + std::to_string(page) + " failed: " + *why);
    written_[page] = true;
}

void PageFile::assertState() const {
#ifndef NDEBUG
    assert(!committed_ && fd_ >= 0);
    assert(std::all_of(written_.begin(), written_.end(), [](bool w) { return w; }));
#endif
}

void PageFile::commit() {
    assertState();
    if (std::find(written_.begin(), written_.end(), false) != written_.end())
        fail("internal error: a page was allocated but never written");
    if (calls_.fsync(fd_) != 0)
        fail("syncing the new file failed: " + errnoText(errno));
    // The file being replaced is locked as an update locks it, so no update
    // is running, and none waits to write into the old file once it is
    // gone (a waiting one finds the new file under the name). A journal an
    // interrupted update left belongs to the old file: it is dealt with now,
    // or it would later be played into the new one.
    std::optional<LockedFile> old;
    if (::access(target_.c_str(), F_OK) == 0) {
        old.emplace(target_, O_RDWR, LockedFile::Mode::Exclusive, name_, calls_);
        recoverInterruptedUpdate(*old, target_, calls_);
    }
    if (calls_.rename(temp_, target_) != 0)
        fail("cannot move the new file into place: " + errnoText(errno));
    committed_ = true;
    // Synced already, so nothing is left to go wrong in closing it; closing
    // only now keeps its lock, and so keeps other builds off it, until here.
    calls_.close(fd_);
    fd_ = -1;
    // The rename itself must survive a crash.
    if (const auto why = syncDirectoryOf(calls_, target_))
        fail("the new file is in place, but " + *why);
}

PageBuilder::PageBuilder(const WriterFormat& wf, std::uint32_t number, std::uint32_t owner,
                         bool lval)
    : wf_(&wf), number_(number), page_(wf.read->pageSize, 0),
      free_(format::emptyPageFreeSpace(*wf.read)), lowest_(wf.read->pageSize) {
    format::startDataPage(page_, *wf.read, owner, lval);
}

bool PageBuilder::fits(std::size_t rowLength) const {
    return rows_ < format::kMaxRowsWritten && rowLength + 2 <= free_;
}

std::uint8_t PageBuilder::add(std::span<const std::uint8_t> row) {
    assert(fits(row.size()));
    lowest_ -= row.size();
    std::copy(row.begin(), row.end(), page_.begin() + static_cast<std::ptrdiff_t>(lowest_));
    format::writeSlot(page_, *wf_->read, rows_, lowest_, 0);
    const auto number = static_cast<std::uint8_t>(rows_);
    ++rows_;
    free_ = static_cast<std::uint16_t>(free_ - row.size() - 2);
    format::writeFreeSpace(page_, free_);
    format::writeRowCount(page_, *wf_->read, rows_);
    return number;
}

} // namespace jet

/*
 * Hands out database pages as views, from bytes held in memory or from a file read on demand. The
 * page size must be set before a page is asked for, because the page count that guards each
 * request is worked out from it. Pages of a file are read in runs, decrypted if a key was given,
 * and kept in a small list of recent runs; pages in memory are decrypted in place once. Faults are
 * thrown as Error with the file's name in front.
 */
#include "jet/base/page_gate.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace jet {

namespace {

// Pages in one read of a scan: 128 KB of Jet4 pages, about what a kernel
// reads ahead, and few enough that a handful of runs stay cheap to keep.
constexpr std::uint32_t kRunPages = 32;
// With full runs of 4096-byte pages, 16 runs of 128 KB come to 2 MB for each list.
constexpr std::size_t kKeptRuns = 16;
constexpr std::size_t kHeadBytes = 4096;

} // namespace

void PageView::fail(const std::string& what) const {
    throw Error(*fileName_ + ": page " + std::to_string(number_) + ": " + what);
}

PageGate::PageGate(std::string name, std::vector<std::uint8_t> bytes)
    : name_(std::make_unique<std::string>(std::move(name))), vector_(std::move(bytes)),
      bytes_(vector_) {}

PageGate::PageGate(std::string name, std::unique_ptr<std::uint8_t[]> bytes, std::size_t size)
    : name_(std::make_unique<std::string>(std::move(name))), buffer_(std::move(bytes)),
      bytes_(buffer_.get(), size) {}

PageGate::PageGate(std::string name, int fd)
    : name_(std::make_unique<std::string>(std::move(name))), fd_(fd) {
    // The destructor does not run for a constructor that throws.
    try {
        // The gate owns the descriptor from here on, so it is closed even when this first look at
        // the file fails.
        refresh();
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

void PageGate::refresh() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail(std::string("cannot read the file: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        fail("not a regular file");
    fileSize_ = std::uint64_t(st.st_size);
    // What was read earlier may no longer match the file, so the runs and the head are read afresh
    // when next needed.
    runs_.kept_.clear();
    head_.clear();
    // The page size is still 0 when the constructor calls this, and counting would divide by zero.
    if (pageSize_ != 0)
        pageCount_ = countPages();
}

PageGate::~PageGate() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::span<const std::uint8_t> PageGate::headBytes() const {
    if (fd_ < 0)
        return bytes_;
    // Read once and kept until refresh() clears it. It needs no page size, so it can be used
    // before setPageSize(). A file shorter than 4096 bytes gives all it has.
    if (head_.empty() && fileSize_ > 0) {
        head_.resize(std::size_t(std::min<std::uint64_t>(fileSize_, kHeadBytes)));
        std::size_t done = 0;
        while (done < head_.size()) {
            const ssize_t n = ::pread(fd_, head_.data() + done, head_.size() - done, off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Emptied so that a later call does not take a half-filled head for a complete
                // one.
                head_.clear();
                fail(n < 0 ? std::string("cannot read the file: ") + std::strerror(errno)
                           : std::string("the file was cut short while it was read"));
            }
            done += std::size_t(n);
        }
    }
    return head_;
}

void PageGate::setPageSize(std::size_t pageSize) {
    pageSize_ = pageSize;
    pageCount_ = countPages();
}

std::uint32_t PageGate::countPages() const {
    // Division drops a partial last page: 10000 bytes in 4096-byte pages count as 2 pages, with
    // 1808 bytes left over.
    const std::size_t pages = std::size_t(fileSize() / pageSize_);
    // Page numbers are 24 bits wide in row pointers; a larger file cannot be addressed.
    if (pages > 0xFFFFFF)
        fail("the file is larger than a Jet database can be");
    return static_cast<std::uint32_t>(pages);
}

PageView PageGate::page(std::uint32_t number, Runs& runs) const {
    if (number >= pageCount_) {
        // Only the number just past the last whole page can be the partial one: page 2 in a file
        // of 10000 bytes with 4096-byte pages.
        if (pageCount_ > 0 && number == pageCount_ && fileSize() % pageSize_ != 0)
            fail("page " + std::to_string(number) + " is cut short by the end of the file");
        fail("page " + std::to_string(number) + " lies past the end of the file (" +
             std::to_string(pageCount_) + " pages)");
    }
    if (fd_ >= 0)
        return readPage(number, runs);
    const std::size_t start = static_cast<std::size_t>(number) * pageSize_;
    return PageView(name_.get(), number,
                    std::span<const std::uint8_t>(bytes_.subspan(start, pageSize_)));
}

PageView PageGate::readPage(std::uint32_t number, Runs& runs) const {
    using Run = Runs::Run;
    std::vector<Run>& kept = runs.kept_;
    auto view = [&](const Run& run) {
        const std::size_t at = std::size_t(number - run.first) * pageSize_;
        return PageView(name_.get(), number,
                        std::span<const std::uint8_t>(run.bytes.get() + at, pageSize_), run.bytes);
    };
    // Newest first, as the next page of a scan is usually in the run read last.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        if (number >= it->first && number - it->first < it->count)
            return view(*it);

    // A request is part of a scan if it falls within 32 pages after the newest run. If that run
    // held only page 10, pages 11 to 42 qualify, and asking for 11 reads up to 32 pages from
    // there. Any other jump, and the first read of all, loads a single page.
    const bool sequential = !kept.empty() && number >= kept.back().first + kept.back().count &&
                            number - (kept.back().first + kept.back().count) < kRunPages;
    Run run;
    run.first = number;
    run.count = sequential ? std::min(kRunPages, pageCount_ - number) : 1;
    const std::size_t length = std::size_t(run.count) * pageSize_;
    // The oldest run makes room. Its buffer, when no view holds it any more,
    // takes the new pages: a scan then reads into the same few buffers, as
    // `cat` does, instead of faulting in fresh memory for every run.
    if (kept.size() == kKeptRuns) {
        Run& oldest = kept.front();
        // The capacity test matters because a buffer made for one page cannot take a full run.
        if (oldest.bytes.use_count() == 1 && oldest.capacity >= length) {
            run.bytes = std::move(oldest.bytes);
            run.capacity = oldest.capacity;
        }
        kept.erase(kept.begin());
    }
    if (!run.bytes) {
        // The read below fills the whole buffer, so it is not zeroed first.
        run.bytes = std::make_shared_for_overwrite<std::uint8_t[]>(length);
        run.capacity = length;
    }
    const off_t offset = off_t(std::uint64_t(number) * pageSize_);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_, run.bytes.get() + done, length - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("page " + std::to_string(number) + ": cannot read it: " + std::strerror(errno));
        // Names the page where the data stopped: a run from page 40 that ends after 9000 bytes,
        // with 4096-byte pages, gives 40 + 2 = 42.
        if (n == 0)
            fail("page " + std::to_string(number + std::uint32_t(done / pageSize_)) +
                 " lies past the end of the file, which was cut short while it was read");
        done += std::size_t(n);
    }
    if (key_)
        for (std::uint32_t i = 0; i < run.count; ++i)
            decrypt(number + i,
                    std::span<std::uint8_t>(run.bytes.get() + i * pageSize_, pageSize_));
    // Kept only after the whole run was read and decrypted, so a failed read leaves no partial run
    // behind.
    kept.push_back(std::move(run));
    return view(kept.back());
}

void PageGate::decrypt(std::uint32_t number, std::span<std::uint8_t> page) const {
    // Page 0 is left as it is stored.
    if (number == 0)
        return;
    // Mixing in the page number gives each page its own key stream. Key 0x12345678 on page 5
    // becomes 0x1234567D, used low byte first: 7D 56 34 12.
    const std::uint32_t k = *key_ ^ number;
    const std::array<std::uint8_t, 4> pageKey = {
        static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
        static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 24)};
    rc4Xor(pageKey, page);
}

void PageGate::decryptPages(std::uint32_t key) {
    key_ = key;
    // Runs read before the key was set hold bytes that were not decrypted with it.
    runs_.kept_.clear();
    if (fd_ >= 0)
        return;
    // Bytes in memory are changed in place, so this must run once, after setPageSize(); a second
    // run with the same key would scramble them again. Pages of a file are decrypted as they are
    // read instead.
    for (std::uint32_t n = 1; n < pageCount_; ++n)
        decrypt(n, bytes_.subspan(n * pageSize_, pageSize_));
}

void PageGate::fail(const std::string& what) const {
    throw Error(*name_ + ": " + what);
}

// RC4 XORs the data with a key stream, so the same call encrypts and decrypts. The key must not be
// empty, since its length is a divisor below.
void rc4Xor(std::span<const std::uint8_t> key, std::span<std::uint8_t> data) {
    std::array<std::uint8_t, 256> s{};
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + key[i % key.size()]);
        std::swap(s[i], s[j]);
    }
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    for (std::uint8_t& byte : data) {
        // The casts to 8 bits wrap the indexes at 256, which keeps them inside the table.
        a = static_cast<std::uint8_t>(a + 1);
        b = static_cast<std::uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        byte ^= s[static_cast<std::uint8_t>(s[a] + s[b])];
    }
}

} // namespace jet

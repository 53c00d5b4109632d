#pragma once

// How the engine reads a database's pages. The gate holds the whole file in
// memory, or reads pages from the open file as they are asked for, and hands
// out views of single pages; asking for a page outside the file, or for a
// field outside a page, throws an Error that names the file and the page.
// Nothing above this layer does pointer arithmetic on the file.
//
// Pages are written through two other channels, each with its own rule for
// when bytes may reach the file: the Journal (journal.h), which changes a
// page of a live database only after its old image is synced beside it, and
// PageFile (writer_pages.h), which writes a new database into a temporary
// file that no reader sees until it is complete and renamed. Reading stays
// apart from both, so that a reader can never see a page half-written.

#include "jet/base/endian.h"
#include "jet/base/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace jet {

// A checked view of one page.
class PageView {
  public:
    PageView(const std::string* fileName, std::uint32_t number, std::span<const std::uint8_t> bytes)
        : fileName_(fileName), number_(number), bytes_(bytes) {}
    // A page read on demand: the view shares the buffer it lies in, which
    // lives as long as any view of it.
    PageView(const std::string* fileName, std::uint32_t number, std::span<const std::uint8_t> bytes,
             std::shared_ptr<const std::uint8_t[]> buffer)
        : fileName_(fileName), number_(number), bytes_(bytes), buffer_(std::move(buffer)) {}

    std::uint32_t number() const { return number_; }
    std::size_t size() const { return bytes_.size(); }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    // [offset, offset + length) inside the page, or an Error saying `what` is cut off.
    std::span<const std::uint8_t> slice(std::size_t offset, std::size_t length,
                                        const char* what = "a field") const {
        if (offset > bytes_.size() || length > bytes_.size() - offset)
            fail(std::string(what) + " runs past the end of the page");
        return bytes_.subspan(offset, length);
    }

    std::uint8_t u8(std::size_t offset, const char* what = "a field") const {
        return slice(offset, 1, what)[0];
    }
    std::uint16_t u16(std::size_t offset, const char* what = "a field") const {
        return le::u16(slice(offset, 2, what).data());
    }
    std::uint32_t u32(std::size_t offset, const char* what = "a field") const {
        return le::u32(slice(offset, 4, what).data());
    }

    [[noreturn]] void fail(const std::string& what) const;

  private:
    const std::string* fileName_;
    std::uint32_t number_;
    std::span<const std::uint8_t> bytes_;
    std::shared_ptr<const std::uint8_t[]> buffer_; // pages read on demand only
};

class PageGate {
  public:
    // `name` is what errors call the file (its file name, not the full path).
    PageGate(std::string name, std::vector<std::uint8_t> bytes);
    // Bytes read straight into an uninitialised buffer, which spares large
    // files the cost of zeroing memory that is overwritten at once.
    PageGate(std::string name, std::unique_ptr<std::uint8_t[]> bytes, std::size_t size);
    // Pages read from the open file `fd` (the gate closes it) as they are
    // asked for. The file's size is taken now and at every refresh(): pages
    // added in between are not seen, and a page cut off since is an Error,
    // as in a damaged file.
    PageGate(std::string name, int fd);
    ~PageGate();
    PageGate(const PageGate&) = delete;
    PageGate& operator=(const PageGate&) = delete;

    const std::string& name() const { return *name_; }
    std::size_t pageSize() const { return pageSize_; }
    std::uint32_t pageCount() const { return pageCount_; }
    // The open file when pages are read on demand, else -1.
    int fd() const { return fd_; }
    // Pages read on demand: takes the file's size again and forgets every
    // page read, which another program may have changed since.
    void refresh() const;

    // The file's size in bytes, as last taken where pages are read on demand.
    std::uint64_t fileSize() const { return fd_ >= 0 ? fileSize_ : bytes_.size(); }
    // The whole file; empty when pages are read on demand.
    std::span<const std::uint8_t> fileBytes() const { return bytes_; }
    // The file's first bytes, at least the header page where the file holds one.
    std::span<const std::uint8_t> headBytes() const;

    // Fixes the page size once the header says which version this is. A
    // partial last page is not a page.
    void setPageSize(std::size_t pageSize);

    // The pages read on demand that stay in memory: a few recent runs. The
    // gate keeps its own for page(number); a thread that reads pages while
    // another does brings its own, so that no two threads share one.
    class Runs {
      public:
        Runs() = default;
        Runs(const Runs&) = delete;
        Runs& operator=(const Runs&) = delete;

      private:
        friend class PageGate;
        struct Run {
            std::uint32_t first = 0;
            std::uint32_t count = 0;
            std::shared_ptr<std::uint8_t[]> bytes;
            std::size_t capacity = 0; // bytes allocated, at least count pages
        };
        std::vector<Run> kept_; // most recent last
    };

    PageView page(std::uint32_t number) const { return page(number, runs_); }
    PageView page(std::uint32_t number, Runs& runs) const;
    // The gate's own runs, for a caller on the thread that owns the gate.
    Runs& ownRuns() const { return runs_; }

    // Decrypts every page but page 0 in place (RC4 keyed by key XOR page
    // number); pages read on demand are decrypted as they are read.
    void decryptPages(std::uint32_t key);

    [[noreturn]] void fail(const std::string& what) const;

  private:
    // A page just after the last run read starts a longer run, so a scan
    // costs one read per run and a single lookup one page.
    PageView readPage(std::uint32_t number, Runs& runs) const;
    std::uint32_t countPages() const;
    void decrypt(std::uint32_t number, std::span<std::uint8_t> page) const;

    std::unique_ptr<std::string> name_; // stable address for the views
    std::vector<std::uint8_t> vector_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::span<std::uint8_t> bytes_; // whichever of the two holds the file
    std::size_t pageSize_ = 0;
    mutable std::uint32_t pageCount_ = 0;

    int fd_ = -1;
    mutable std::uint64_t fileSize_ = 0;
    mutable std::vector<std::uint8_t> head_; // read at the first headBytes()
    std::optional<std::uint32_t> key_;       // encrypted pages
    mutable Runs runs_;                      // the gate's own
};

// The RC4 keystream XORed over `data`; Jet uses it for the header and for
// encrypted pages.
void rc4Xor(std::span<const std::uint8_t> key, std::span<std::uint8_t> data);

} // namespace jet

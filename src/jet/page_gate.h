#pragma once

// The one way the engine reaches file bytes. The gate owns the whole file in
// memory and hands out views of single pages; asking for a page outside the
// file, or for a field outside a page, throws an Error that names the file
// and the page. Nothing above this layer does pointer arithmetic on the file.

#include "endian.h"
#include "error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace jet {

// A checked view of one page.
class PageView {
  public:
    PageView(const std::string* fileName, std::uint32_t number, std::span<const std::uint8_t> bytes)
        : fileName_(fileName), number_(number), bytes_(bytes) {}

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
};

class PageGate {
  public:
    // `name` is what errors call the file (its file name, not the full path).
    PageGate(std::string name, std::vector<std::uint8_t> bytes);
    // Bytes read straight into an uninitialised buffer, which spares large
    // files the cost of zeroing memory that is overwritten at once.
    PageGate(std::string name, std::unique_ptr<std::uint8_t[]> bytes, std::size_t size);

    const std::string& name() const { return *name_; }
    std::size_t pageSize() const { return pageSize_; }
    std::uint32_t pageCount() const { return pageCount_; }
    std::span<const std::uint8_t> fileBytes() const { return bytes_; }

    // Fixes the page size once the header says which version this is. A
    // partial last page is not a page.
    void setPageSize(std::size_t pageSize);

    PageView page(std::uint32_t number) const;

    // Decrypts every page but page 0 in place (RC4 keyed by key XOR page number).
    void decryptPages(std::uint32_t key);

    [[noreturn]] void fail(const std::string& what) const;

  private:
    std::unique_ptr<std::string> name_; // stable address for the views
    std::vector<std::uint8_t> vector_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::span<std::uint8_t> bytes_; // whichever of the two holds the file
    std::size_t pageSize_ = 0;
    std::uint32_t pageCount_ = 0;
};

// The RC4 keystream XORed over `data`; Jet uses it for the header and for
// encrypted pages.
void rc4Xor(std::span<const std::uint8_t> key, std::span<std::uint8_t> data);

} // namespace jet

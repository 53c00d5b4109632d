/*
 * Serves bounds-checked page views over a file image held in memory, and decrypts that image in
 * place. A constructor leaves the page count at zero, so setPageSize() must run before page() or
 * decryptPages() can reach anything. Views point into the gate's buffer and name, so they must not
 * outlive it.
 */
#include "page_gate.h"

#include <array>
#include <utility>

namespace jet {

void PageView::fail(const std::string& what) const {
    throw Error(*fileName_ + ": page " + std::to_string(number_) + ": " + what);
}

PageGate::PageGate(std::string name, std::vector<std::uint8_t> bytes)
    : name_(std::make_unique<std::string>(std::move(name))), vector_(std::move(bytes)),
      bytes_(vector_) {}

PageGate::PageGate(std::string name, std::unique_ptr<std::uint8_t[]> bytes, std::size_t size)
    : name_(std::make_unique<std::string>(std::move(name))), buffer_(std::move(bytes)),
      bytes_(buffer_.get(), size) {}

void PageGate::setPageSize(std::size_t pageSize) {
    pageSize_ = pageSize;
    // Rounds down, and needs a nonzero page size: 10000 bytes at 4096 make 2 pages.
    const std::size_t pages = bytes_.size() / pageSize;
    // Page numbers are 24 bits wide in row pointers; a larger file cannot be addressed.
    if (pages > 0xFFFFFF)
        fail("the file is larger than a Jet database can be");
    pageCount_ = static_cast<std::uint32_t>(pages);
}

PageView PageGate::page(std::uint32_t number) const {
    if (number >= pageCount_) {
        // With those 10000 bytes, page 2 is cut short while page 3 lies past the end.
        if (pageCount_ > 0 && number == pageCount_ && bytes_.size() % pageSize_ != 0)
            fail("page " + std::to_string(number) + " is cut short by the end of the file");
        fail("page " + std::to_string(number) + " lies past the end of the file (" +
             std::to_string(pageCount_) + " pages)");
    }
    const std::size_t start = static_cast<std::size_t>(number) * pageSize_;
    return PageView(name_.get(), number,
                    std::span<const std::uint8_t>(bytes_.subspan(start, pageSize_)));
}

void PageGate::decryptPages(std::uint32_t key) {
    for (std::uint32_t n = 1; n < pageCount_; ++n) {
        // The key goes in low byte first: key 0x01020304 on page 5 gives 0x01020301, so bytes 01
        // 03 02 01. A second run would undo the first.
        const std::uint32_t k = key ^ n;
        const std::array<std::uint8_t, 4> pageKey = {
            static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
            static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 24)};
        rc4Xor(pageKey, bytes_.subspan(n * pageSize_, pageSize_));
    }
}

void PageGate::fail(const std::string& what) const {
    throw Error(*name_ + ": " + what);
}

void rc4Xor(std::span<const std::uint8_t> key, std::span<std::uint8_t> data) {
    std::array<std::uint8_t, 256> s{};
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::uint8_t>(i);
    // Byte-wide indices wrap modulo 256, which keeps them inside the table. An empty key would
    // divide by zero below.
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + key[i % key.size()]);
        std::swap(s[i], s[j]);
    }
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    for (std::uint8_t& byte : data) {
        a = static_cast<std::uint8_t>(a + 1);
        b = static_cast<std::uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        byte ^= s[static_cast<std::uint8_t>(s[a] + s[b])];
    }
}

} // namespace jet

#pragma once

// Text as stored in a Jet file, turned into UTF-8. Jet4 keeps UCS-2 (UTF-16LE),
// optionally in the compressed form that starts with FF FE; Jet3 keeps bytes in
// the database's code page. Every decoder appends to a caller's buffer, so a
// scan reuses one buffer for all its rows.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace jet {

// Appends the UTF-8 form of a code point (unpaired surrogates become U+FFFD).
void appendUtf8(std::string& out, char32_t cp);

// The code point whose UTF-8 form starts at `at` in `text`, with `at` moved
// past it; or nullopt, with `at` moved past one byte, when no well-formed
// sequence starts there (a stray or missing continuation byte, an overlong
// form, a surrogate, or a value past U+10FFFF). The one UTF-8 decoder: each
// caller decides what a malformed byte means to it.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at);

// UTF-16LE bytes; a trailing odd byte is ignored.
void appendUtf16le(std::string& out, std::span<const std::uint8_t> bytes);

// A Jet4 text value: compressed when it starts with FF FE, UTF-16LE otherwise.
void appendJet4Text(std::string& out, std::span<const std::uint8_t> bytes);

// Windows-1252, as Windows converts it: the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the
// same number, so they come back as the same bytes when written.
char32_t cp1252ToUnicode(std::uint8_t byte);
// The byte for `c`, or -1 when Windows-1252 cannot hold it.
int cp1252FromUnicode(char32_t c);

// Single-byte (and, through iconv, double-byte) code pages for Jet3 text.
class CodePage {
  public:
    // Unknown code pages fall back to Windows-1252, the one Access 97 used in
    // the western world; `codePage()` then reports 1252.
    explicit CodePage(std::uint16_t codePage);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    std::uint16_t codePage() const { return codePage_; }
    void append(std::string& out, std::span<const std::uint8_t> bytes) const;

  private:
    struct Mapping {
        std::uint8_t length = 0;
        std::array<char, 3> utf8{};
    };
    std::uint16_t codePage_;
    std::array<Mapping, 256> table_{};
    bool multiByte_ = false;
    struct Converter;
    std::unique_ptr<Converter> converter_; // double-byte code pages only
};

} // namespace jet

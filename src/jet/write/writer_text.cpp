/*
 * Turns UTF-8 into the bytes a column stores, and words the messages for text that cannot be
 * stored. storeText is the main path: it decodes to code points, refuses NUL, then hands them to
 * the Jet3 or Jet4 encoder and returns the length for the caller to check. The encoders append to
 * their buffer, so they also serve callers that are building something larger.
 */
#include "jet/write/writer_text.h"

#include "jet/base/error.h"
#include "jet/format/text.h"
#include "jet/format/writer_format.h"

#include <cstdio>

namespace jet {

namespace {

bool compressible(std::u32string_view text) {
    // Both bounds are inclusive and count code points, not bytes.
    if (text.size() < kMinCompressedChars || text.size() > kMaxCompressedChars)
        return false;
    for (char32_t c : text) {
        // A zero byte would switch modes, and anything above 0xFF needs two bytes.
        if (c == 0 || c > 0xFF)
            return false;
    }
    return true;
}

void appendUnit(std::vector<std::uint8_t>& out, char16_t unit) {
    // Low byte first: 0x0142 is stored as 42 01.
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

} // namespace

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // nextCodePoint moves `at` forward, which is what ends this loop, so the start is kept for
        // the error message. The reported position counts from 1.
        const std::size_t start = at;
        const std::optional<char32_t> cp = nextCodePoint(text, at);
        if (!cp)
            throw Error("malformed UTF-8 at byte " + std::to_string(start + 1));
        out.push_back(*cp);
    }
    return out;
}

std::size_t utf16Length(std::u32string_view text) {
    std::size_t n = 0;
    for (char32_t c : text)
        n += c > 0xFFFF ? 2 : 1;
    return n;
}

void appendJet4Text(std::vector<std::uint8_t>& out, std::u32string_view text, bool mayCompress) {
    if (mayCompress && compressible(text)) {
        out.insert(out.end(), std::begin(format::kCompressedTextMark),
                   std::end(format::kCompressedTextMark));
        for (char32_t c : text)
            out.push_back(static_cast<std::uint8_t>(c));
        return;
    }
    for (char32_t c : text) {
        if (c > 0xFFFF) {
            // A character above 0xFFFF is split into a surrogate pair. U+1F600 leaves 0xF600,
            // whose top ten bits give 0xD83D and low ten bits 0xDE00.
            const char32_t v = c - 0x10000;
            appendUnit(out, static_cast<char16_t>(0xD800 + (v >> 10)));
            appendUnit(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            appendUnit(out, static_cast<char16_t>(c));
        }
    }
}

void appendCp1252Text(std::vector<std::uint8_t>& out, std::u32string_view text) {
    for (char32_t c : text) {
        const int b = cp1252FromUnicode(c);
        // Negative means the code page has no byte for the character. Bytes appended before it
        // stay in `out` when this throws.
        if (b < 0)
            throw Error("character " + describeCharacter(c) +
                        " cannot be stored in code page 1252 (Jet3 text)");
        out.push_back(static_cast<std::uint8_t>(b));
    }
}

TextLength storeText(std::string_view utf8, bool jet3, bool mayCompress,
                     std::vector<std::uint8_t>& out) {
    const std::u32string text = decodeUtf8(utf8);
    // A NUL would switch modes in the compressed form, and a reader that
    // takes text as a C string would end the value there.
    if (text.find(U'\0') != std::u32string::npos)
        throw Error("the text holds a NUL character");
    // Cleared only after decoding and the NUL test, so either of those failures leaves the
    // caller's buffer as it was.
    out.clear();
    if (jet3) {
        appendCp1252Text(out, text);
        return {text.size(), out.size()};
    }
    appendJet4Text(out, text, mayCompress);
    // Places are counted from the text and not from out.size(), because the compressed form is
    // shorter but takes up the same declared length.
    return {text.size(), utf16Length(text)};
}

std::string textTooLong(const TextLength& length, std::size_t limit, std::string_view holder) {
    const std::string most =
        ", more than the " + std::to_string(limit) + " " + std::string(holder) + " holds";
    // Equal counts mean no character took two places, so the simpler wording is enough.
    if (length.places == length.characters)
        return "the text is " + std::to_string(length.characters) + " characters long" + most;
    return "the text's " + std::to_string(length.characters) + " characters take " +
           std::to_string(length.places) + " places" + most +
           " (characters outside the Basic Multilingual Plane, such as emoji, take two places "
           "each)";
}

std::size_t maxUtf8Bytes(ColumnType type, std::size_t maxChars) {
    // A memo ignores maxChars and uses the long-value limit. A Text column of 50 characters gives
    // 150 bytes.
    return 3 * (type == ColumnType::Memo ? kMaxLongValueLength : maxChars);
}

std::string describeCharacter(char32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    std::string out = code;
    // Control characters are named by code alone, so they do not end up raw in a message.
    if (c >= 0x20 && c != 0x7F) {
        out += " '";
        appendUtf8(out, c);
        out += "'";
    }
    return out;
}

} // namespace jet

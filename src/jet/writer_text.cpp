/*
 * Checks and converts UTF-8 for storage, with its own decoder that accepts only well-formed
 * sequences. storeText runs the whole path from decoding through the NUL test to the Jet3 or Jet4
 * encoder, and reports how many characters and places the text takes. The remaining functions
 * bound the input size and build error messages.
 */
#include "writer_text.h"

#include "error.h"
#include "text.h"
#include "writer_format.h"

#include <cstdio>

namespace jet {

namespace {

bool compressible(std::u32string_view text) {
    // Text outside these limits is stored as UTF-16 even when each character would fit a byte.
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
    // The low byte goes first, as UTF-16LE requires.
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

} // namespace

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    // A code point takes at least one byte of UTF-8, so the byte count is enough room and the
    // string does not grow again.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // An ASCII byte stands alone: `extra` stays 0, so the continuation loop is skipped.
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            // `extra` is the number of bytes after the lead, and `min` the smallest code point
            // that needs this length. It catches overlong forms: C0 80 decodes to 0, which is
            // below 0x80.
            extra = 1, cp = lead & 0x1F, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, min = 0x10000;
        } else {
            // Reached by a continuation byte with no lead before it, and by F8 and above, which
            // start no valid sequence.
            throw Error("malformed UTF-8 at byte " + std::to_string(i + 1));
        }
        // Keeps the loop below inside the text. A lead that needs two more bytes at index 0 of a
        // 2-byte text gives 0 + 2 >= 2 and is refused.
        if (extra > 0 && i + extra >= text.size())
            throw Error("malformed UTF-8 at byte " + std::to_string(i + 1));
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                throw Error("malformed UTF-8 at byte " + std::to_string(i + 1));
            // Each continuation byte adds six bits. C5 82 starts as 5 and becomes 5 * 64 + 2,
            // which is U+0142.
            cp = (cp << 6) | (b & 0x3F);
        }
        // Surrogates are refused as well, since they are not characters; one let through would be
        // written as half of a UTF-16 pair.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw Error("malformed UTF-8 at byte " + std::to_string(i + 1));
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

std::size_t utf16Length(std::u32string_view text) {
    // A Jet4 column's limit is in these units, so U+1F600 counts as 2.
    std::size_t n = 0;
    for (char32_t c : text)
        n += c > 0xFFFF ? 2 : 1;
    return n;
}

void appendJet4Text(std::vector<std::uint8_t>& out, std::u32string_view text, bool mayCompress) {
    if (mayCompress && compressible(text)) {
        // The mark tells a reader that single bytes follow and not UTF-16 units.
        out.insert(out.end(), std::begin(format::kCompressedTextMark),
                   std::end(format::kCompressedTextMark));
        for (char32_t c : text)
            out.push_back(static_cast<std::uint8_t>(c));
        return;
    }
    for (char32_t c : text) {
        if (c > 0xFFFF) {
            // The 20 bits left after the subtraction are shared between two units, ten each:
            // U+10000 becomes D800 DC00.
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
        // The first character without a code-page byte stops the conversion, so nothing is
        // replaced by a substitute.
        if (b < 0)
            throw Error("character " + describeCharacter(c) +
                        " cannot be stored in code page 1252 (Jet3 text)");
        out.push_back(static_cast<std::uint8_t>(b));
    }
}

TextLength storeText(std::string_view utf8, bool jet3, bool mayCompress,
                     std::vector<std::uint8_t>& out) {
    const std::u32string text = decodeUtf8(utf8);
    // A NUL would end the value for many readers and switch modes in the
    // compressed form.
    if (text.find(U'\0') != std::u32string::npos)
        throw Error("the text holds a NUL character");
    // Encoders append, so leftovers from an earlier value have to go first.
    out.clear();
    if (jet3) {
        appendCp1252Text(out, text);
        // In Jet3 each character is one byte, so both counts are equal and textTooLong speaks of
        // characters only.
        return {text.size(), out.size()};
    }
    appendJet4Text(out, text, mayCompress);
    return {text.size(), utf16Length(text)};
}

std::string textTooLong(const TextLength& length, std::size_t limit, std::string_view holder) {
    const std::string most =
        ", more than the " + std::to_string(limit) + " " + std::string(holder) + " holds";
    if (length.places == length.characters)
        return "the text is " + std::to_string(length.characters) + " characters long" + most;
    return "the text's " + std::to_string(length.characters) + " characters take " +
           std::to_string(length.places) + " places" + most +
           " (characters outside the Basic Multilingual Plane, such as emoji, take two places "
           "each)";
}

std::size_t maxUtf8Bytes(ColumnType type, std::size_t maxChars) {
    // With maxChars of 255 the bound is 765 bytes. It is an upper limit only: text within it may
    // still be too long once its places are counted.
    return 3 * (type == ColumnType::Memo ? kMaxLongValueLength : maxChars);
}

std::string describeCharacter(char32_t c) {
    char code[16];
    // At least four hex digits, and more when needed: 0x41 gives U+0041, 0x1F600 gives U+1F600.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    std::string out = code;
    if (c >= 0x20 && c != 0x7F) {
        out += " '";
        appendUtf8(out, c);
        out += "'";
    }
    return out;
}

} // namespace jet

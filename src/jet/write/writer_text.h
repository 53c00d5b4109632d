#pragma once

// Text on its way into a file: UTF-8 from the caller, turned into what a
// column stores. Jet4 keeps UCS-2, or the compressed form (FF FE, then one
// byte per character) where the column allows it and the text qualifies:
// 3 to 1024 characters, each fitting a byte. Jet3 keeps code-page 1252
// bytes and refuses characters that page cannot hold.

#include "jet/read/database.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

// Decodes UTF-8 into code points; throws Error naming the byte offset of the
// first malformed sequence.
std::u32string decodeUtf8(std::string_view text);

// How many UTF-16 code units `text` needs (what a Jet4 column's length counts).
std::size_t utf16Length(std::u32string_view text);

// Appends the Jet4 form of `text` to `out`: compressed when `mayCompress` and
// the text qualifies, UTF-16LE otherwise.
void appendJet4Text(std::vector<std::uint8_t>& out, std::u32string_view text, bool mayCompress);

// Appends the Windows-1252 bytes of `text`; throws Error naming the first
// character the code page cannot hold.
void appendCp1252Text(std::vector<std::uint8_t>& out, std::u32string_view text);

// How long a text is, and how much of a Text column it takes: a column's
// length counts places, bytes in Jet3 and UTF-16 units in Jet4, where a
// character outside the Basic Multilingual Plane takes two.
struct TextLength {
    std::size_t characters = 0;
    std::size_t places = 0;
};

// The one rule for a text or memo value on its way into a column, for the
// builder and the updater alike: UTF-8 in; out, Jet3's Windows-1252 bytes or
// Jet4's UCS-2, compressed when `mayCompress` (the column's flag) and the
// text qualifies. Throws Error for malformed UTF-8, a NUL character, or a
// character Jet3 cannot hold.
TextLength storeText(std::string_view utf8, bool jet3, bool mayCompress,
                     std::vector<std::uint8_t>& out);

// Why a text does not fit the `limit` places of `holder` ("the column"):
// in characters when each takes one place, else in places, with the reason a
// text can take more places than it has characters.
std::string textTooLong(const TextLength& length, std::size_t limit, std::string_view holder);

// The most UTF-8 bytes a value may have and still fit a Text column of
// `maxChars` characters, or a memo (`type` Memo): every character Jet keeps
// takes at most three bytes of UTF-8 per stored unit. Longer input can be
// refused before it is decoded.
std::size_t maxUtf8Bytes(ColumnType type, std::size_t maxChars);

// "U+0142 'ł'": how messages name a character.
std::string describeCharacter(char32_t c);

} // namespace jet

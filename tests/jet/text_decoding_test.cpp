// Text as stored, turned into UTF-8: Jet4 UCS-2 plain and compressed, Jet3
// code pages.

#include "fixtures.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <jet/format/text.h>
#include <optional>
#include <vector>

using namespace jettest;

namespace {

// `what` becomes part of the gtest name through the generator at the end of the suite, so it must
// be unique there and hold only letters, digits and underscores.
struct TextCase {
    const char* what;
    Bytes stored;
    std::string expected;
};

class Jet4Text : public testing::TestWithParam<TextCase> {};

TEST_P(Jet4Text, DecodesToUtf8) {
    // Starting from text already in the buffer shows that decoding appends and leaves what was
    // there alone, even for the empty case.
    std::string out = "prefix:";
    jet::appendJet4Text(out, GetParam().stored);
    EXPECT_EQ(out, "prefix:" + GetParam().expected);
}

// Plain units are little-endian, so the bytes FF FE with nothing after them are expected as the
// character U+FEFF. In the compressed odd-byte case, 'x' is followed by the 00 that switches to
// two-byte units; the single 0x41 left over is half a unit and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Jet4Text,
    testing::Values(
        TextCase{"plain", utf16(u"Quake"), "Quake"}, TextCase{"empty", {}, ""},
        TextCase{"compressed", concat({{0xFF, 0xFE}, bytesOf("only ascii chars")}),
                 "only ascii chars"},
        TextCase{"compressed_latin1", concat({{0xFF, 0xFE}, {0xE4, 0xE4, 'k', 'k', 0xF6, 's'}}),
                 "\u00e4\u00e4kk\u00f6s"},
        // A zero byte switches to two bytes a character and back again.
        TextCase{"compressed_with_unicode_run",
                 concat({{0xFF, 0xFE, 'a', 0x00}, utf16(u"\u041c\u0438\u0440"), {0x00, 'b'}}),
                 "a\u041c\u0438\u0440b"},
        TextCase{"compressed_ending_in_unicode",
                 concat({{0xFF, 0xFE, 'x', 0x00}, utf16(u"\u4e16")}), "x\u4e16"},
        TextCase{"compressed_odd_trailing_byte", {0xFF, 0xFE, 'x', 0x00, 0x41}, "x"},
        TextCase{"mark_alone_is_not_compressed", {0xFF, 0xFE}, "\ufeff"},
        TextCase{"surrogate_pair", utf16(u"\U0001F3AE!"), "\U0001F3AE!"},
        TextCase{"unpaired_surrogate", {0x00, 0xD8, 'a', 0x00}, "\ufffda"},
        TextCase{"odd_length_plain", {'a', 0x00, 'b'}, "a"},
        // Each length of UTF-8 at its first and last character.
        TextCase{"every_utf8_length", utf16(u"\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF"),
                 "\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF"},
        TextCase{"lone_low_surrogate", {0x00, 0xDC, 'b', 0x00}, "\ufffdb"},
        TextCase{"high_surrogate_last", {'c', 0x00, 0x00, 0xD8}, "c\ufffd"}),
    [](const testing::TestParamInfo<TextCase>& param) { return std::string(param.param.what); });

// `reported` is the code page the converter ends up using; it differs from `codePage` only where a
// fallback is expected.
struct CodePageCase {
    std::uint16_t codePage;
    Bytes stored;
    std::string expected;
    std::uint16_t reported;
};

class Jet3Text : public testing::TestWithParam<CodePageCase> {};

TEST_P(Jet3Text, DecodesInItsCodePage) {
    const CodePageCase& c = GetParam();
    // Windows-1252 is not probed, so its case runs whatever iconv supports.
    if (c.codePage != 1252) {
        const std::string name = "CP" + std::to_string(c.codePage);
        iconv_t h = iconv_open("UTF-8", name.c_str());
        // iconv_open signals failure with -1 cast to iconv_t. The skip applies only where the page
        // itself should be reported: for 4711 a failed open is the very condition under test, so
        // that case goes on.
        if (h == reinterpret_cast<iconv_t>(-1) && c.reported == c.codePage)
            GTEST_SKIP() << "iconv here does not know " << name;
        // The handle served only as a probe.
        if (h != reinterpret_cast<iconv_t>(-1))
            iconv_close(h);
    }
    const jet::CodePage cp(c.codePage);
    EXPECT_EQ(cp.codePage(), c.reported);
    std::string out;
    cp.append(out, c.stored);
    EXPECT_EQ(out, c.expected);
}

// In code page 932 the bytes 82 A0 form one character, while the final 82 is a lead byte with
// nothing after it and becomes U+FFFD. Without a name generator gtest numbers these cases by
// position, so reordering them renames the tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, Jet3Text,
    testing::Values(
        CodePageCase{1252, {'A', 0x80, 0xE9, 0x9F, 0x81}, "A\u20ac\u00e9\u0178\u0081", 1252},
        CodePageCase{1251, {0xCC, 0xE8, 0xF0}, "\u041c\u0438\u0440", 1251},
        CodePageCase{1250, {0x8A, 0xB9}, "\u0160\u0105", 1250},
        CodePageCase{932, {'a', 0x82, 0xA0, 0x82}, "a\u3042\ufffd", 932},
        // A code page no converter knows falls back to Windows-1252.
        CodePageCase{4711, {0x80}, "\u20ac", 1252}));

// The one UTF-8 decoder the builder, name matching and the search share: a
// well-formed sequence gives its code point, anything else one byte and no
// code point, so that a caller can say where the fault is.
TEST(Utf8, EachSequenceIsOneCodePointOrOneRefusedByte) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::optional<char32_t>> expected;
    };
    // For E2 82 the lead is refused alone, then 82 is refused as a stray continuation, hence two
    // empty entries. Literals are split before "a" because a hex escape would otherwise take that
    // letter as another digit.
    const Case cases[] = {
        {"one to four bytes",
         "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE",
         {U'a', U'\u00E9', U'\u20AC', U'\U0001F3AE'}},
        {"an overlong slash", "\xC0\xAF", {std::nullopt, std::nullopt}},
        {"an overlong three-byte form", "\xE0\x80\xAF", {std::nullopt, std::nullopt, std::nullopt}},
        {"a surrogate", "\xED\xA0\x80", {std::nullopt, std::nullopt, std::nullopt}},
        {"past U+10FFFF",
         "\xF4\x90\x80\x80",
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"a stray continuation",
         "\x80"
         "a",
         {std::nullopt, U'a'}},
        {"a sequence cut short", "\xE2\x82", {std::nullopt, std::nullopt}},
        {"a lead before plain text",
         "\xC3"
         "a",
         {std::nullopt, U'a'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::optional<char32_t>> got;
        // The loop has no step of its own: nextCodePoint moves `at` forward, and must do so on
        // refused bytes too or the loop would never end.
        for (std::size_t at = 0; at < c.text.size();)
            got.push_back(jet::nextCodePoint(c.text, at));
        // Comparing whole vectors also checks how far each call advanced, since skipping too many
        // bytes would change the number of entries.
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace

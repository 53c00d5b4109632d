/*
 * Folds text to bare letters and digits and matches a typed query against the words of a game's
 * fields. Code points below 0x10000 are looked up in a table filled on the first call; higher ones
 * are worked out on each call. A WordQuery folds its words once, on construction, and wordsIn
 * folds the text it is given the same way, so the two compare as plain bytes. match gathers the
 * resulting word masks into field masks, from which fieldToShow picks the field.
 */
#include "word_match.h"

#include "name_match.h"

#include <QChar>
#include <QString>
#include <algorithm>
#include <bit>
#include <memory>

namespace words {

namespace {

char32_t foldWithoutTable(char32_t c) {
    c = PrefixMatch::foldedCodePoint(c);
    // Accents off: the canonical decomposition's first code point, until it
    // has none ("ǖ" is "ü" and a macron, "ü" is "u" and a diaeresis).
    for (int depth = 0; depth < 4 && QChar::decompositionTag(c) == QChar::Canonical; ++depth) {
        const QString parts = QChar::decomposition(c);
        if (parts.isEmpty())
            break;
        // The decomposition is UTF-16, so a first code point above 0xFFFF takes two units, joined
        // here before it is folded.
        const char32_t base = parts.front().isHighSurrogate() && parts.size() > 1
                                  ? QChar::surrogateToUcs4(parts[0], parts[1])
                                  : char32_t(parts.front().unicode());
        if (base == c)
            break;
        c = PrefixMatch::foldedCodePoint(base);
    }
    // A mark must not come out as 0: forEachWord would end the word there and split it in two.
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return joins;
    default:
        break;
    }
    return QChar::isLetterOrNumber(c) ? c : 0;
}

// The folding of every code point of the Basic Multilingual Plane, worked
// out once: decomposing a character costs an allocation, and the text of a
// large table holds hundreds of millions of them.
struct BmpTable {
    std::unique_ptr<char32_t[]> folded{new char32_t[0x10000]};
    BmpTable() {
        for (char32_t c = 0; c < 0x10000; ++c)
            folded[c] = c >= 0xD800 && c <= 0xDFFF ? 0 : foldWithoutTable(c);
    }
};

} // namespace

char32_t foldedCodePoint(char32_t c) {
    static const BmpTable table;
    return c < 0x10000 ? table.folded[c] : foldWithoutTable(c);
}

WordQuery::WordQuery(std::string_view utf8) {
    std::string buffer;
    forEachWord(utf8, buffer, [this](std::string_view word) {
        if (words_.size() == maxWords)
            return;
        // A word cut short is cut at a whole code point.
        std::size_t length = std::min(word.size(), maxWordBytes);
        // With a two-byte letter at bytes 63 and 64, word[64] is a continuation byte, so length
        // drops to 63 and the letter is left out whole.
        while (length < word.size() && length > 0 &&
               (static_cast<unsigned char>(word[length]) & 0xC0) == 0x80)
            --length;
        std::string kept(word.substr(0, length));
        // Compared after the cut, so long words alike in what is kept count once, and a repeated
        // word takes no place among the maxWords.
        if (std::find(words_.begin(), words_.end(), kept) == words_.end())
            words_.push_back(std::move(kept));
    });
}

WordQuery::WordQuery(QStringView text) : WordQuery(std::string_view(text.toUtf8().toStdString())) {}

std::uint32_t WordQuery::wordsIn(std::string_view utf8) const {
    std::uint32_t found = 0;
    // Three words give 0b111; maxWords keeps the shift within 32 bits. Without words this is 0,
    // and so is the result.
    const std::uint32_t all = (std::uint32_t(1) << words_.size()) - 1;
    std::string buffer;
    forEachWord(utf8, buffer, [&](std::string_view word) {
        if (found == all)
            return;
        for (std::size_t i = 0; i < words_.size(); ++i)
            if (word.starts_with(words_[i]))
                found |= std::uint32_t(1) << i;
    });
    return found;
}

std::optional<GameField> WordQuery::fieldToShow(std::uint32_t allWordsIn,
                                                std::uint32_t firstWordIn) {
    if (firstWordIn == 0)
        return std::nullopt;
    // The lowest set bit is the first field: 0b10100 gives field 2. The test above keeps the mask
    // from being zero.
    return GameField(std::countr_zero(allWordsIn != 0 ? allWordsIn : firstWordIn));
}

std::optional<GameField>
WordQuery::match(const std::array<std::optional<std::string>, gameFieldCount>& fields) const {
    if (words_.empty())
        return std::nullopt;
    const std::uint32_t all = (std::uint32_t(1) << words_.size()) - 1;
    std::uint32_t seen = 0;
    std::uint32_t allWordsIn = 0;
    std::uint32_t firstWordIn = 0;
    for (int f = 0; f < gameFieldCount; ++f) {
        if (!fields[std::size_t(f)])
            continue;
        const std::uint32_t in = wordsIn(*fields[std::size_t(f)]);
        seen |= in;
        if (in == all)
            allWordsIn |= std::uint32_t(1) << f;
        if (in & 1)
            firstWordIn |= std::uint32_t(1) << f;
    }
    // The words may be spread over fields: masks 0b01 and 0b10 make seen 0b11, a match shown by
    // its first word's field.
    if (seen != all)
        return std::nullopt;
    return fieldToShow(allWordsIn, firstWordIn);
}

} // namespace words

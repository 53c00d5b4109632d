#pragma once

#include "games/game_field.h"
#include "jet/format/text.h"

#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Words as the search for them sees them: a word is a run of letters and
// digits (the marks that join them included), and everything else, blanks
// and punctuation, stands between words: "O'Neil's" holds the words "o",
// "neil" and "s". A word is kept folded, as UTF-8: letter case folded the way
// the name search folds it (PrefixMatch::foldedCodePoint), then its accents
// taken off ("Ökö" is "oko"), so that a typed word finds the same games
// however either is written. Folded words compare byte by byte, and every
// word that begins with a folded word stands in one run of their order.
namespace words {

// The folded form of one code point: a letter or digit without its accents,
// 0 for one that stands between words, or `joins` for a mark, which belongs
// to the word it follows and is dropped from it.
inline constexpr char32_t joins = 0xFFFFFFFF;
char32_t foldedCodePoint(char32_t c);

// Calls visit(folded) for each word of `utf8`, in order; `folded` is valid
// until the next call.
template <class Visit> void forEachWord(std::string_view utf8, std::string& buffer, Visit&& visit);

// What the user typed, as words that must all begin words of a game, in any
// field and in any order. At most `maxWords` words are kept, each at most
// `maxWordBytes` bytes long; the rest of a long query narrows no further.
class WordQuery {
  public:
    static constexpr std::size_t maxWords = 16;
    static constexpr std::size_t maxWordBytes = 64;

    explicit WordQuery(std::string_view utf8);
    explicit WordQuery(QStringView text);

    bool isEmpty() const { return words_.empty(); }
    // The folded words, each once.
    const std::vector<std::string>& words() const { return words_; }

    // Which of the query's words begin a word of `utf8`: bit i for words()[i].
    std::uint32_t wordsIn(std::string_view utf8) const;

    // The field of a game to show for the query: the first field (in
    // GameField order) that holds every word, else the first that holds the
    // first word; nothing when some word is in no field. `allWordsIn` has
    // bit f for each field f that holds every word, `firstWordIn` for each
    // that holds the first.
    static std::optional<GameField> fieldToShow(std::uint32_t allWordsIn,
                                                std::uint32_t firstWordIn);
    // The same decided on a game's eighteen texts (UTF-8; nullopt: NULL).
    std::optional<GameField>
    match(const std::array<std::optional<std::string>, gameFieldCount>& fields) const;

  private:
    std::vector<std::string> words_;
};

// ---------------------------------------------------------------------------

template <class Visit> void forEachWord(std::string_view utf8, std::string& buffer, Visit&& visit) {
    buffer.clear();
    std::size_t at = 0;
    while (at < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        char32_t folded;
        if (byte < 0x80) {
            ++at;
            if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
                buffer.push_back(char(byte));
                continue;
            }
            if (byte >= 'A' && byte <= 'Z') {
                buffer.push_back(char(byte + ('a' - 'A')));
                continue;
            }
            folded = 0;
        } else {
            folded = foldedCodePoint(jet::nextCodePoint(utf8, at).value_or(0xFFFD));
        }
        if (folded == joins)
            continue;
        if (folded != 0) {
            jet::appendUtf8(buffer, folded);
            continue;
        }
        if (!buffer.empty()) {
            visit(std::string_view(buffer));
            buffer.clear();
        }
    }
    if (!buffer.empty()) {
        visit(std::string_view(buffer));
        buffer.clear();
    }
}

} // namespace words

/*
 * Tests and orders UTF-8 names by their case-folded UTF-16 code units, without building a folded
 * copy of the name. A prefix is folded once, when its PrefixMatch is made; names are folded as
 * they are read. Each comparison runs over plain ASCII bytes first and hands the rest to
 * FoldedUnits at the first byte it can't settle. Both routes must fold alike, or the run of names
 * a prefix selects would break up.
 */
#include "name_match.h"

#include "jet/format/text.h"

#include <QChar>
#include <QString>

namespace {

// The folded UTF-16 code units of a UTF-8 name, one at a time. A byte that
// begins no valid sequence reads as U+FFFD.
class FoldedUnits {
  public:
    explicit FoldedUnits(std::string_view utf8) : text_(utf8) {}

    // False at the end of the name.
    bool next(char16_t& unit) {
        // The second half of a surrogate pair left by the previous call goes out first. Zero can
        // mean "none", as a low surrogate is never zero.
        if (low_ != 0) {
            unit = low_;
            low_ = 0;
            return true;
        }
        if (at_ == text_.size())
            return false;
        const auto byte = static_cast<unsigned char>(text_[at_]);
        if (byte < 0x80) {
            ++at_;
            unit = byte >= 'A' && byte <= 'Z' ? char16_t(byte + ('a' - 'A')) : char16_t(byte);
            return true;
        }
        const char32_t folded = PrefixMatch::foldedCodePoint(decode());
        if (folded >= 0x10000) {
            unit = QChar::highSurrogate(folded);
            low_ = QChar::lowSurrogate(folded);
        } else {
            unit = char16_t(folded);
        }
        return true;
    }

  private:
    char32_t decode() { return jet::nextCodePoint(text_, at_).value_or(0xFFFD); }

    std::string_view text_;
    std::size_t at_ = 0;
    char16_t low_ = 0;
};

} // namespace

PrefixMatch::PrefixMatch(QStringView prefix) {
    const QString folded = prefix.toString().toCaseFolded();
    folded_.assign(reinterpret_cast<const char16_t*>(folded.utf16()), std::size_t(folded.size()));
    // "Ab" gives head_ 0x0061006200000000 and mask_ 0xFFFFFFFF00000000; an empty prefix leaves
    // both zero, so every head passes.
    for (std::size_t i = 0; i < 4 && i < folded_.size(); ++i) {
        head_ |= std::uint64_t(folded_[i]) << (48 - 16 * i);
        mask_ |= std::uint64_t(0xFFFF) << (48 - 16 * i);
        // A zero in the prefix could stand for the end of a shorter name.
        if (folded_[i] == 0)
            decides_ = false;
    }
    if (folded_.size() > 4)
        decides_ = false;
}

bool PrefixMatch::matches(std::string_view utf8) const {
    return compare(utf8) == 0;
}

int PrefixMatch::compare(std::string_view utf8) const {
    // Plain ASCII is one code unit a byte: compared here without decoding.
    std::size_t i = 0;
    for (; i < folded_.size() && i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x80)
            break;
        const char16_t unit = byte >= 'A' && byte <= 'Z' ? char16_t(byte + ('a' - 'A')) : byte;
        if (unit != folded_[i])
            return unit < folded_[i] ? -1 : 1;
    }
    if (i == folded_.size())
        return 0;
    // Only ASCII came before, so i counts bytes and code units alike and decoding starts on a
    // character's first byte.
    FoldedUnits units(utf8.substr(i));
    for (; i < folded_.size(); ++i) {
        char16_t unit = 0;
        if (!units.next(unit))
            return -1; // a name the prefix goes on from
        if (unit != folded_[i])
            return unit < folded_[i] ? -1 : 1;
    }
    return 0;
}

int PrefixMatch::foldedOrder(std::string_view a, std::string_view b) {
    // Plain ASCII is one code unit a byte: compared here without decoding.
    std::size_t i = 0;
    for (; i < a.size() && i < b.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x == y) {
            if (x >= 0x80)
                break;
            continue;
        }
        // One side alone being ASCII decides nothing yet: the Kelvin sign (U+212A) folds to a
        // plain k.
        if ((x | y) >= 0x80)
            break;
        const unsigned foldedX = x >= 'A' && x <= 'Z' ? x + ('a' - 'A') : x;
        const unsigned foldedY = y >= 'A' && y <= 'Z' ? y + ('a' - 'A') : y;
        if (foldedX != foldedY)
            return foldedX < foldedY ? -1 : 1;
    }
    FoldedUnits left(a.substr(i));
    FoldedUnits right(b.substr(i));
    for (;;) {
        char16_t x = 0;
        char16_t y = 0;
        const bool more = left.next(x);
        const bool moreOther = right.next(y);
        // Both ended gives 0; if only `a` ended, 0 - 1 puts the shorter name first.
        if (!more || !moreOther)
            return int(more) - int(moreOther);
        // Units, not code points: U+1F600 starts with 0xD83D and so sorts before U+FF41.
        if (x != y)
            return x < y ? -1 : 1;
    }
}

std::uint64_t PrefixMatch::foldedHead(std::string_view utf8) {
    std::uint64_t head = 0;
    std::size_t i = 0;
    for (; i < 4 && i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x80)
            break;
        const char16_t unit = byte >= 'A' && byte <= 'Z' ? char16_t(byte + ('a' - 'A')) : byte;
        head |= std::uint64_t(unit) << (48 - 16 * i);
    }
    if (i == 4 || i == utf8.size())
        return head;
    FoldedUnits units(utf8.substr(i));
    char16_t unit = 0;
    // "Éa" gives 0x00E9006100000000. A surrogate pair that starts at the fourth unit leaves only
    // its high half in the head.
    for (; i < 4 && units.next(unit); ++i)
        head |= std::uint64_t(unit) << (48 - 16 * i);
    return head;
}

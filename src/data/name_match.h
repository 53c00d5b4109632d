#pragma once

#include <QChar>
#include <QStringView>
#include <cstdint>
#include <string>
#include <string_view>

// Whether a name begins with a typed prefix, letter case ignored: both are
// case-folded and compared in UTF-16 code units, as Qt folds and holds text.
// Every character, the LIKE pattern characters included, stands for itself.
class PrefixMatch {
  public:
    explicit PrefixMatch(QStringView prefix);

    bool isEmpty() const { return folded_.empty(); }
    // The prefix's folded code units: two prefixes that fold alike select
    // alike, and one that goes on from another selects some of its names.
    const std::u16string& folded() const { return folded_; }
    // Whether the name (UTF-8) begins with the prefix.
    bool matches(std::string_view utf8) const;
    // Where the name stands against the names that begin with the prefix,
    // in the order of foldedOrder(): negative before them, zero among them,
    // positive after them.
    int compare(std::string_view utf8) const;

    // The order of names by their folded code units, a shorter name before
    // a longer one it begins: every name that begins with a prefix stands in
    // one run of it. Negative, zero or positive as `a` sorts before, with or
    // after `b`.
    static int foldedOrder(std::string_view a, std::string_view b);

    // A code point folded as names are: its simple case folding.
    static char32_t foldedCodePoint(char32_t c) { return QChar::toCaseFolded(c); }

    // The first four folded code units of a name, the first in the highest
    // bits, zeros after its end. A name whose head fails headMatches() does
    // not match; when headDecides(), one whose head passes does.
    static std::uint64_t foldedHead(std::string_view utf8);
    bool headMatches(std::uint64_t head) const { return (head & mask_) == head_; }
    bool headDecides() const { return decides_; }

  private:
    std::u16string folded_;
    std::uint64_t head_ = 0;
    std::uint64_t mask_ = 0;
    bool decides_ = true;
};

#include "collation.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

namespace {

// The locale's collation with letter case ignored (differences of accent
// still count). The C locale collates by code point and keeps letter case
// apart; a user whose system names no language still expects dictionary
// order.
UCollator* openCollator(const QLocale& locale) {
    const QLocale chosen = locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(chosen.name().toLatin1().constData(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        collator = ucol_open("", &status); // the root collation: dictionary order
    }
    if (collator)
        ucol_setStrength(collator, UCOL_SECONDARY);
    return collator;
}

bool isAscii(std::string_view text) {
    unsigned char any = 0;
    for (const char c : text)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// UTF-8 to UTF-16 as the library reads UTF-8 (a bad sequence becomes one
// replacement character).
void toUtf16(std::string_view utf8, std::u16string& out) {
    out.resize(utf8.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), std::int32_t(out.size()), &length,
                         utf8.data(), std::int32_t(utf8.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? std::size_t(length) : 0);
}

// The library's sort key without its final zero.
std::string sortKey(const UCollator* collator, std::u16string_view text) {
    std::string key(text.size() * 4 + 16, '\0');
    std::int32_t length = ucol_getSortKey(
        collator, reinterpret_cast<const UChar*>(text.data()), std::int32_t(text.size()),
        reinterpret_cast<std::uint8_t*>(key.data()), std::int32_t(key.size()));
    if (length > std::int32_t(key.size())) {
        key.resize(std::size_t(length));
        length = ucol_getSortKey(collator, reinterpret_cast<const UChar*>(text.data()),
                                 std::int32_t(text.size()),
                                 reinterpret_cast<std::uint8_t*>(key.data()), length);
    }
    key.resize(length > 0 ? std::size_t(length - 1) : 0);
    return key;
}

using AsciiRanks = std::optional<std::array<std::uint8_t, 128>>;

// Reading the ranks asks the library a few thousand questions; a program
// asks once a locale.
std::mutex ranksMutex;
std::map<std::string, AsciiRanks> ranksByLocale;

} // namespace

Collation::Collation(const QLocale& locale)
    : locale_(locale), collator_(openCollator(locale), ucol_close) {
    const std::string name = locale.name().toStdString();
    const std::scoped_lock lock(ranksMutex);
    const auto known = ranksByLocale.find(name);
    if (known != ranksByLocale.end()) {
        asciiRanks_ = known->second;
        return;
    }
    asciiRanks_ = readAsciiRanks();
    ranksByLocale.emplace(name, asciiRanks_);
}

Collation::~Collation() = default;

AsciiRanks Collation::readAsciiRanks() const {
    UCollator* c = collator_.get();
    UErrorCode status = U_ZERO_ERROR;
    if (!c || ucol_getAttribute(c, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF ||
        U_FAILURE(status))
        return std::nullopt;

    // Neither a contraction made of ASCII characters only, nor an ASCII
    // character that expands.
    USet* contractions = uset_openEmpty();
    USet* expansions = uset_openEmpty();
    ucol_getContractionsAndExpansions(c, contractions, expansions, true, &status);
    bool joined = U_FAILURE(status);
    for (UChar32 ch = 0; ch < 0x80 && !joined; ++ch)
        joined = uset_contains(expansions, ch);
    for (std::int32_t i = 0; i < uset_getItemCount(contractions) && !joined; ++i) {
        UChar32 start = 0;
        UChar32 end = 0;
        UChar text[64];
        UErrorCode itemStatus = U_ZERO_ERROR;
        const std::int32_t length =
            uset_getItem(contractions, i, &start, &end, text, 64, &itemStatus);
        if (U_FAILURE(itemStatus)) {
            joined = true;
        } else if (length > 0) {
            joined = std::all_of(text, text + length, [](UChar u) { return u < 0x80; });
        } else {
            joined = start < 0x80; // single characters listed as contractions
        }
    }
    uset_close(contractions);
    uset_close(expansions);
    if (joined)
        return std::nullopt;

    // Each character alone: its primary weights, then (after a 01 byte) the
    // rest of its key, which must be that of a plain letter; an ignored
    // character has neither.
    std::array<std::string, 128> primaries;
    const std::string plain = sortKey(c, u"a");
    const std::size_t plainLevel = plain.find('\x01');
    if (plainLevel == std::string::npos)
        return std::nullopt;
    const std::string plainRest = plain.substr(plainLevel + 1);
    for (int ch = 0; ch < 128; ++ch) {
        const char16_t text[] = {char16_t(ch)};
        const std::string key = sortKey(c, std::u16string_view(text, 1));
        const std::size_t level = key.find('\x01');
        if (level == std::string::npos)
            return std::nullopt;
        primaries[std::size_t(ch)] = key.substr(0, level);
        const std::string rest = key.substr(level + 1);
        if (primaries[std::size_t(ch)].empty() ? !rest.empty() : rest != plainRest)
            return std::nullopt;
    }
    std::vector<std::string> distinct;
    for (const std::string& p : primaries)
        if (!p.empty())
            distinct.push_back(p);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::array<std::uint8_t, 128> ranks{};
    for (std::size_t ch = 0; ch < 128; ++ch) {
        if (primaries[ch].empty())
            continue;
        ranks[ch] =
            std::uint8_t(1 + std::lower_bound(distinct.begin(), distinct.end(), primaries[ch]) -
                         distinct.begin());
    }

    // Every pair of printable characters must sort by its ranks, ties
    // exactly where the ranks tie.
    struct Pair {
        std::string key;
        std::uint16_t ranks;
    };
    std::vector<Pair> pairs;
    for (char16_t a = 0x20; a < 0x7F; ++a)
        for (char16_t b = 0x20; b < 0x7F; ++b) {
            const char16_t text[] = {a, b};
            pairs.push_back({sortKey(c, std::u16string_view(text, 2)),
                             std::uint16_t(ranks[a] << 8 | ranks[b])});
        }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
        return x.ranks != y.ranks ? x.ranks < y.ranks : x.key < y.key;
    });
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        const Pair& x = pairs[i - 1];
        const Pair& y = pairs[i];
        if ((x.ranks == y.ranks) != (x.key == y.key) || y.key < x.key)
            return std::nullopt;
    }
    return ranks;
}

int Collation::compare(std::string_view a, std::string_view b) const {
    if (asciiRanks_ && isAscii(a) && isAscii(b)) {
        const std::array<std::uint8_t, 128>& ranks = *asciiRanks_;
        std::size_t i = 0;
        std::size_t j = 0;
        for (;;) {
            while (i < a.size() && ranks[std::size_t(a[i])] == 0)
                ++i;
            while (j < b.size() && ranks[std::size_t(b[j])] == 0)
                ++j;
            if (i == a.size() || j == b.size())
                return int(i < a.size()) - int(j < b.size());
            const int d = int(ranks[std::size_t(a[i])]) - int(ranks[std::size_t(b[j])]);
            if (d != 0)
                return d;
            ++i;
            ++j;
        }
    }
    if (!collator_)
        return 0; // no collation at all: every name a tie
    UErrorCode status = U_ZERO_ERROR;
    return ucol_strcollUTF8(collator_.get(), a.data(), std::int32_t(a.size()), b.data(),
                            std::int32_t(b.size()), &status);
}

std::uint64_t Collation::head(std::string_view utf8, std::size_t depth) const {
    if (!asciiRanks_ || !isAscii(utf8))
        return noHead;
    const std::uint8_t* ranks = asciiRanks_->data();
    std::size_t skip = 8 * depth;
    std::uint64_t head = 0;
    int taken = 0;
    for (const char c : utf8) {
        const std::uint8_t rank = ranks[std::size_t(c)];
        if (rank == 0)
            continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        head |= std::uint64_t(rank) << (56 - 8 * taken);
        if (++taken == 8)
            break;
    }
    return head;
}

void Collation::sortHeaded(LargeVector<Headed>::iterator begin, LargeVector<Headed>::iterator end,
                           std::size_t depth, const NameOf& nameOf) const {
    if (depth > 0)
        for (auto it = begin; it != end; ++it)
            it->head = head(nameOf(it->record), depth);
    std::sort(begin, end, [](const Headed& a, const Headed& b) {
        return a.head != b.head ? a.head < b.head : a.record < b.record;
    });
    // Names whose eight ranks tie and go on are told apart by the next eight.
    for (auto run = begin; run != end;) {
        auto next = run + 1;
        while (next != end && next->head == run->head)
            ++next;
        if (next - run > 1 && (run->head & 0xFF) != 0)
            sortHeaded(run, next, depth + 1, nameOf);
        run = next;
    }
}

void Collation::sortByLibrary(LargeVector<Record>& records, const NameOf& nameOf) const {
    if (!collator_) {
        std::sort(records.begin(), records.end());
        return;
    }
    // Sort keys back to back, each ending in a zero byte (the only one in a
    // key), so that ordering two names is one strcmp. The first eight bytes
    // of each key, packed into one integer, settle most comparisons without
    // leaving the array being sorted.
    std::string keys;
    std::vector<std::size_t> keyAt(records.size());
    std::u16string text;
    for (std::size_t i = 0; i < records.size(); ++i) {
        toUtf16(nameOf(records[i]), text);
        keyAt[i] = keys.size();
        keys += sortKey(collator_.get(), text);
        keys.push_back('\0');
    }
    struct Keyed {
        std::uint64_t head;
        std::uint32_t at; // position in `records`
    };
    LargeVector<Keyed> order;
    order.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const char* key = keys.data() + keyAt[i];
        std::uint64_t head = 0;
        bool ended = false;
        for (int b = 0; b < 8; ++b) {
            const auto byte = ended ? 0u : std::uint8_t(key[b]);
            ended = ended || byte == 0;
            head = (head << 8) | byte;
        }
        order.push_back({head, std::uint32_t(i)});
    }
    std::sort(order.begin(), order.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.head != b.head)
            return a.head < b.head;
        if ((a.head & 0xFF) != 0) {
            const int c = std::strcmp(keys.data() + keyAt[a.at] + 8, keys.data() + keyAt[b.at] + 8);
            if (c != 0)
                return c < 0;
        }
        return records[a.at] < records[b.at];
    });
    LargeVector<Record> sorted;
    sorted.reserve(records.size());
    for (const Keyed& k : order)
        sorted.push_back(records[k.at]);
    records = std::move(sorted);
}

void Collation::sort(LargeVector<Record>& records, const NameOf& nameOf,
                     const LargeVector<std::uint64_t>* heads) const {
    // Plain ASCII names by their ranks, the others through the library, and
    // the two merged.
    LargeVector<Headed> headed;
    LargeVector<Record> others;
    headed.reserve(records.size());
    for (const Record r : records) {
        const std::uint64_t h = heads ? (*heads)[r] : head(nameOf(r));
        if (h == noHead)
            others.push_back(r);
        else
            headed.push_back({h, r});
    }
    sortHeaded(headed.begin(), headed.end(), 0, nameOf);
    for (std::size_t i = 0; i < headed.size(); ++i)
        records[i] = headed[i].record;
    records.resize(headed.size());
    LargeVector<Headed>().swap(headed);
    if (others.empty())
        return;
    sortByLibrary(others, nameOf);
    // Each name the ranks could not place is looked for from where the last
    // one went: such names mostly sit together (accented initials, other
    // scripts), so few comparisons find each place.
    const auto less = [&](Record a, Record b) { return before(nameOf(a), a, nameOf(b), b); };
    LargeVector<Record> merged;
    merged.reserve(records.size() + others.size());
    auto from = records.begin();
    for (const Record o : others) {
        std::size_t step = 1;
        auto low = from;
        auto high = from;
        while (high != records.end() && less(*high, o)) {
            low = high + 1;
            high = std::distance(high, records.end()) > std::ptrdiff_t(step)
                       ? high + std::ptrdiff_t(step)
                       : records.end();
            step *= 2;
        }
        const auto place = std::lower_bound(low, high, o, less);
        merged.insert(merged.end(), from, place);
        merged.push_back(o);
        from = place;
    }
    merged.insert(merged.end(), from, records.end());
    records = std::move(merged);
}

#include "name_index.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <unicode/ucol.h>

namespace {

constexpr std::uint32_t noRank = std::numeric_limits<std::uint32_t>::max();

// The locale's collation with letter case ignored (differences of accent
// still count). The C locale collates by code point and keeps letter case
// apart; a user whose system names no language still expects dictionary
// order.
std::unique_ptr<UCollator, void (*)(UCollator*)> collatorFor(const QLocale& locale) {
    const QLocale chosen = locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(chosen.name().toLatin1().constData(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        collator = ucol_open("", &status); // the root collation: dictionary order
    }
    if (collator)
        ucol_setStrength(collator, UCOL_SECONDARY);
    return {collator, ucol_close};
}

} // namespace

NameIndex::NameIndex(Record count, const NameAt& nameAt, const QLocale& locale) : count_(count) {
    foldedAt_.reserve(std::size_t(count) + 1);
    rankOf_.assign(count, noRank);

    // Sort keys live back to back, each ending in a zero byte (the only one
    // in a key), so that ordering two names is one strcmp and a million
    // names cost no allocation of their own.
    const auto collator = collatorFor(locale);
    std::vector<char> keys;
    // Room for names of usual length from the start: a buffer that grows by
    // doubling copies itself and faults in fresh memory at every step. Room
    // never written costs no memory.
    keys.reserve(std::size_t(count) * 48);
    folded_.reserve(std::size_t(count) * 24);
    std::vector<std::size_t> keyAt; // by position in `named`
    std::vector<Record> named;
    keyAt.reserve(count);
    named.reserve(count);

    for (Record r = 0; r < count; ++r) {
        foldedAt_.push_back(std::uint32_t(folded_.size()));
        const QString name = nameAt(r);
        if (name.isNull())
            continue;
        const QString folded = name.toCaseFolded();
        folded_.insert(folded_.end(), folded.utf16(), folded.utf16() + folded.size());

        const std::size_t at = keys.size();
        const auto* text = reinterpret_cast<const UChar*>(name.utf16());
        const auto length = std::int32_t(std::min<qsizetype>(name.size(), INT32_MAX));
        std::int32_t room = length * 4 + 16;
        keys.resize(at + std::size_t(room));
        std::int32_t needed = 0;
        if (collator) {
            needed = ucol_getSortKey(collator.get(), text, length,
                                     reinterpret_cast<std::uint8_t*>(keys.data() + at), room);
            if (needed > room) {
                room = needed;
                keys.resize(at + std::size_t(room));
                needed = ucol_getSortKey(collator.get(), text, length,
                                         reinterpret_cast<std::uint8_t*>(keys.data() + at), room);
            }
        }
        if (needed <= 0) { // no collator: an empty key, every name a tie
            keys[at] = 0;
            needed = 1;
        }
        keys.resize(at + std::size_t(needed));
        keyAt.push_back(at);
        named.push_back(r);
    }
    foldedAt_.push_back(std::uint32_t(folded_.size()));

    // The first eight bytes of each key, packed into one integer, settle
    // most comparisons without leaving the array being sorted. A key's bytes
    // after its terminating zero count as zeros, so a head whose last byte
    // is zero holds the whole key. Ties go to table order.
    struct Keyed {
        std::uint64_t head;
        std::uint32_t at; // position in `named`
    };
    std::vector<Keyed> order;
    order.reserve(named.size());
    for (std::size_t i = 0; i < named.size(); ++i) {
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
        return a.at < b.at;
    });
    byRank_.reserve(named.size());
    for (const Keyed& k : order) {
        rankOf_[named[k.at]] = std::uint32_t(byRank_.size());
        byRank_.push_back(named[k.at]);
    }
    std::vector<Keyed>().swap(order);
    std::vector<char>().swap(keys);

    // Code-unit order of the folded names. The first four code units, packed
    // into one integer, settle most comparisons without leaving the array
    // being sorted; only names that share them are compared in full.
    struct Headed {
        std::uint64_t head;
        Record record;
    };
    std::vector<Headed> headed;
    headed.reserve(byRank_.size());
    for (const Record r : byRank_) {
        const QStringView name = foldedName(r);
        std::uint64_t head = 0;
        for (qsizetype i = 0; i < 4; ++i)
            head = (head << 16) | (i < name.size() ? name[i].unicode() : 0u);
        headed.push_back({head, r});
    }
    std::sort(headed.begin(), headed.end(), [this](const Headed& a, const Headed& b) {
        if (a.head != b.head)
            return a.head < b.head;
        const QStringView fa = foldedName(a.record);
        const QStringView fb = foldedName(b.record);
        return std::lexicographical_compare(fa.begin(), fa.end(), fb.begin(), fb.end());
    });
    byFolded_.reserve(headed.size());
    for (const Headed& h : headed)
        byFolded_.push_back(h.record);
}

QStringView NameIndex::foldedName(Record r) const {
    const std::uint32_t begin = foldedAt_[r];
    return QStringView(folded_.data() + begin, qsizetype(foldedAt_[r + 1] - begin));
}

std::vector<NameIndex::Record> NameIndex::select(QStringView prefix) const {
    if (prefix.isEmpty())
        return byRank_;

    const QString needle = prefix.toString().toCaseFolded();
    const QStringView n(needle);
    // Compare only the first n.size() code units: within the sorted order
    // every name starting with the needle sits in one run.
    auto head = [&n](QStringView name) { return name.left(n.size()); };
    auto lower =
        std::lower_bound(byFolded_.begin(), byFolded_.end(), n, [&](Record r, QStringView v) {
            const QStringView h = head(foldedName(r));
            return std::lexicographical_compare(h.begin(), h.end(), v.begin(), v.end());
        });
    auto upper = std::upper_bound(lower, byFolded_.end(), n, [&](QStringView v, Record r) {
        const QStringView h = head(foldedName(r));
        return std::lexicographical_compare(v.begin(), v.end(), h.begin(), h.end());
    });

    const std::size_t matched = std::size_t(upper - lower);
    std::vector<Record> result;
    result.reserve(matched);
    if (matched * 16 < byRank_.size()) {
        std::vector<std::uint32_t> ranks;
        ranks.reserve(matched);
        for (auto it = lower; it != upper; ++it)
            ranks.push_back(rankOf_[*it]);
        std::sort(ranks.begin(), ranks.end());
        for (const std::uint32_t rank : ranks)
            result.push_back(byRank_[rank]);
        return result;
    }

    // A large share of the table: mark the ranks and walk them in order,
    // which costs a pass over a bit per record instead of a sort.
    std::vector<std::uint64_t> marked((byRank_.size() + 63) / 64);
    for (auto it = lower; it != upper; ++it) {
        const std::uint32_t rank = rankOf_[*it];
        marked[rank / 64] |= std::uint64_t(1) << (rank % 64);
    }
    for (std::size_t word = 0; word < marked.size(); ++word) {
        for (std::uint64_t bits = marked[word]; bits != 0; bits &= bits - 1) {
            const auto bit = std::size_t(__builtin_ctzll(bits));
            result.push_back(byRank_[word * 64 + bit]);
        }
    }
    return result;
}

#include "name_index.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <algorithm>
#include <limits>

namespace {

constexpr std::uint32_t noRank = std::numeric_limits<std::uint32_t>::max();

// The C locale collates by code point and keeps letter case apart; a user
// whose system names no language still expects dictionary order.
QCollator collatorFor(const QLocale& locale) {
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English) : locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

NameIndex::NameIndex(Record count, const NameAt& nameAt, const QLocale& locale) : count_(count) {
    foldedAt_.reserve(std::size_t(count) + 1);
    rankOf_.assign(count, noRank);

    const QCollator collator = collatorFor(locale);
    struct Keyed {
        QCollatorSortKey key;
        Record record;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(count);

    for (Record r = 0; r < count; ++r) {
        foldedAt_.push_back(std::uint32_t(folded_.size()));
        const QString name = nameAt(r);
        if (name.isNull())
            continue;
        const QString folded = name.toCaseFolded();
        folded_.insert(folded_.end(), folded.utf16(), folded.utf16() + folded.size());
        keyed.push_back({collator.sortKey(name), r});
    }
    foldedAt_.push_back(std::uint32_t(folded_.size()));

    // Records are visited in table order, so a stable sort keeps ties in it.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key.compare(b.key) < 0; });
    byRank_.reserve(keyed.size());
    for (const Keyed& k : keyed) {
        rankOf_[k.record] = std::uint32_t(byRank_.size());
        byRank_.push_back(k.record);
    }

    byFolded_ = byRank_;
    std::sort(byFolded_.begin(), byFolded_.end(), [this](Record a, Record b) {
        const QStringView fa = foldedName(a);
        const QStringView fb = foldedName(b);
        return std::lexicographical_compare(fa.begin(), fa.end(), fb.begin(), fb.end());
    });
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

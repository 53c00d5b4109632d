#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <vector>

// Answers "every named record whose name begins with this prefix, sorted by
// name" without scanning or sorting the table at each keystroke.
//
// Built once per loaded table: the case-folded names, sorted in code-unit
// order, turn a prefix into one contiguous range found by binary search; a
// second order, by the locale's collation with letter case ignored (ties in
// table order), gives each record its rank. A selection is then the range's
// records put back into rank order.
class NameIndex {
  public:
    using Record = std::uint32_t;
    // The name of record i, or a null QString when the field is NULL.
    using NameAt = std::function<QString(Record)>;

    NameIndex() = default;
    NameIndex(Record count, const NameAt& nameAt, const QLocale& locale = QLocale());

    // Records whose name begins with `prefix` (letter case ignored; every
    // character, the LIKE pattern characters included, stands for itself),
    // in collation order. An empty prefix selects every named record.
    std::vector<Record> select(QStringView prefix) const;

    Record recordCount() const { return count_; }

  private:
    QStringView foldedName(Record r) const;

    Record count_ = 0;
    std::vector<char16_t> folded_;        // every folded name, back to back
    std::vector<std::uint32_t> foldedAt_; // record -> start in folded_, count_ + 1 entries
    std::vector<Record> byFolded_;        // named records in folded code-unit order
    std::vector<Record> byRank_;          // named records in collation order
    std::vector<std::uint32_t> rankOf_;   // record -> its position in byRank_
};

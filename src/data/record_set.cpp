#include "record_set.h"

#include <limits>
#include <stdexcept>

struct RecordStore {
    std::string arena;               // every cell's UTF-8 text, back to back
    std::vector<std::uint32_t> ends; // cell i ends at ends[i]; starts where cell i - 1 ends
    std::vector<bool> nulls;         // one bit a cell
    std::size_t records() const { return ends.size() / gameFieldCount; }

    std::size_t cell(RecordSet::Record record, GameField field) const {
        return std::size_t(record) * gameFieldCount + static_cast<std::size_t>(field);
    }
    std::string_view utf8(std::size_t cell) const {
        const std::uint32_t begin = cell == 0 ? 0 : ends[cell - 1];
        return std::string_view(arena).substr(begin, ends[cell] - begin);
    }
};

RecordSet::Builder::Builder() : store_(std::make_shared<RecordStore>()) {}

void RecordSet::Builder::reserveRecords(std::size_t count) {
    store_->ends.reserve(count * gameFieldCount);
    store_->nulls.reserve(count * gameFieldCount);
}

void RecordSet::Builder::addCell(bool null, std::string_view utf8) {
    RecordStore& s = *store_;
    if (null)
        utf8 = {};
    if (utf8.size() > std::numeric_limits<std::uint32_t>::max() - s.arena.size())
        throw std::length_error("the table's text is larger than 4 GB");
    s.arena.append(utf8);
    s.ends.push_back(static_cast<std::uint32_t>(s.arena.size()));
    s.nulls.push_back(null);
}

RecordSet RecordSet::Builder::finish() {
    RecordStore& s = *store_;
    // A record cut short (which the loader never makes) is completed with NULLs.
    while (s.ends.size() % gameFieldCount != 0)
        addCell(true, {});
    if (s.records() > std::numeric_limits<Record>::max())
        throw std::length_error("the table has too many records");
    s.arena.shrink_to_fit();
    s.ends.shrink_to_fit();
    s.nulls.shrink_to_fit();
    std::vector<Record> rows(s.records());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<Record>(i);
    RecordSet set(std::move(store_), std::move(rows));
    store_ = std::make_shared<RecordStore>();
    return set;
}

RecordSet::RecordSet() : store_(std::make_shared<RecordStore>()) {}

RecordSet::RecordSet(std::shared_ptr<const RecordStore> store, std::vector<Record> rows)
    : store_(std::move(store)), rows_(std::move(rows)) {}

RecordSet::Record RecordSet::storeSize() const {
    return static_cast<Record>(store_->records());
}

bool RecordSet::isNull(int row, GameField field) const {
    return isNullAt(record(row), field);
}

std::string_view RecordSet::utf8(int row, GameField field) const {
    return store_->utf8(store_->cell(record(row), field));
}

QString RecordSet::text(int row, GameField field) const {
    return textAt(record(row), field);
}

bool RecordSet::isNullAt(Record record, GameField field) const {
    return store_->nulls[store_->cell(record, field)];
}

QString RecordSet::textAt(Record record, GameField field) const {
    const std::size_t cell = store_->cell(record, field);
    if (store_->nulls[cell])
        return {};
    const std::string_view text = store_->utf8(cell);
    // An empty field is an empty, not a null, string.
    QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (result.isNull())
        result = QLatin1String("");
    return result;
}

RecordSet RecordSet::select(std::vector<Record> records) const {
    const Record size = storeSize();
    std::erase_if(records, [size](Record r) { return r >= size; });
    return RecordSet(store_, std::move(records));
}

std::size_t RecordSet::textBytes() const {
    return store_->arena.size();
}

std::size_t RecordSet::overheadBytes() const {
    return store_->ends.capacity() * sizeof(std::uint32_t) + store_->nulls.capacity() / 8 +
           rows_.capacity() * sizeof(Record);
}

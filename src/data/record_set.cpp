#include "record_set.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/mman.h>

// The text lives in chunks of two megabytes rather than in one growing
// buffer: a buffer that doubles as it fills holds its old and its new copy at
// once, three times the text at the worst moment. A cell never spans two
// chunks; a cell larger than a chunk gets a chunk of its own. Positions are
// counted across the chunks without gaps, so a cell starts where the previous
// cell ends.
// A named namespace, not an anonymous one: RecordStore, which the header
// declares, holds these.
namespace record_chunks {

struct FreeChunk {
    void operator()(char* p) const { std::free(p); }
};
using Chunk = std::unique_ptr<char[], FreeChunk>;

// Chunks are aligned to, and sized in, huge pages. Filling fresh memory costs
// a page fault every 4 KB; once a table is large enough for that to matter,
// its chunks ask for huge pages, where the system gives them.
Chunk newChunk(std::size_t bytes, bool large) {
    return Chunk(static_cast<char*>(allocateHugeAligned(bytes, large)));
}

// Fresh memory costs most when it is first written: the system maps each
// page then, and on some (virtual) machines that costs several milliseconds a
// megabyte. A large table's arrays and chunks are mapped beforehand by
// threads of their own, while the table is read; where the system cannot do
// that, the loader's writes map them as before.
void prefault(const void* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::uintptr_t page = 4096;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

// A table this large maps its memory beforehand.
constexpr std::size_t largeTableRecords = 50'000;

} // namespace record_chunks

using record_chunks::Chunk;
using record_chunks::newChunk;
using record_chunks::prefault;

struct RecordStore {
    RecordStore() {
        for (int f = 0; f < gameFieldCount; ++f)
            heldAt[std::size_t(f)] = f;
    }

    static constexpr std::size_t chunkSize = std::size_t(2) << 20;
    static constexpr std::size_t smallTableChunks = 4;

    std::vector<Chunk> chunks;
    std::vector<std::uint32_t> chunkStarts; // position of each chunk's first byte
    std::size_t chunkUsed = 0;              // bytes used in the last chunk
    std::size_t chunkCapacity = 0;          // bytes allocated for the last chunk
    std::uint32_t textSize = 0;             // bytes over all chunks

    LargeVector<std::uint32_t> ends;    // cell i ends at ends[i]; starts where cell i - 1 ends
    LargeVector<bool> nulls;            // one bit a cell
    LargeVector<jet::RowRef> locations; // by record, when the loader gives them
    bool unplaced = false;              // some record came without a place

    // While a large table is built: its first view's rows, reserved with the
    // rest; the next text chunk and the reserved arrays, being mapped.
    bool large = false;
    RecordSet::Rows firstRows;
    std::future<Chunk> spare;
    std::future<void> mapping;

    std::size_t held = gameFieldCount;             // cells a record
    std::array<int, gameFieldCount> heldAt{};      // a field's cell in its record, or -1
    std::shared_ptr<RecordReader> reader;          // the fields not held
    mutable std::optional<RecordSet::Record> read; // the record read last
    mutable RecordReader::Fields readFields;

    std::size_t records() const { return ends.size() / held; }

    // A store with no records that holds the same fields, for a builder to
    // go on with once its records have gone.
    std::shared_ptr<RecordStore> emptyLike() const {
        auto next = std::make_shared<RecordStore>();
        next->held = held;
        next->heldAt = heldAt;
        next->reader = reader;
        return next;
    }

    // Waits for the threads mapping memory ahead, once no more is added.
    void settle() {
        if (mapping.valid())
            mapping.get();
        if (spare.valid())
            spare.get(); // not needed after all
    }

    bool holds(GameField field) const { return heldAt[static_cast<std::size_t>(field)] >= 0; }

    std::size_t cell(RecordSet::Record record, GameField field) const {
        return std::size_t(record) * held +
               static_cast<std::size_t>(heldAt[static_cast<std::size_t>(field)]);
    }

    // A field not held, of the record read last; reads `record` first.
    const std::optional<std::string>& fetched(RecordSet::Record record, GameField field) const {
        if (read != record)
            fetch(record);
        return readFields[static_cast<std::size_t>(field)];
    }

    std::string fetch(RecordSet::Record record) const {
        read = record;
        readFields = {};
        if (!reader || record >= locations.size())
            return "this record was not read from a file";
        try {
            readFields = reader->read(locations[record]);
        } catch (const std::bad_alloc&) {
            return "not enough memory to read the record";
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    void append(std::string_view text) {
        if (text.empty())
            return;
        if (text.size() > std::numeric_limits<std::uint32_t>::max() - textSize)
            throw std::length_error("the table's text is larger than 4 GB");
        if (text.size() > chunkCapacity - chunkUsed) {
            chunkCapacity =
                (std::max(chunkSize, text.size()) + chunkSize - 1) / chunkSize * chunkSize;
            if (large && chunkCapacity == chunkSize) {
                chunks.push_back(spare.valid() ? spare.get() : newChunk(chunkSize, true));
                spare = std::async(std::launch::async, [] {
                    Chunk next = newChunk(chunkSize, true);
                    prefault(next.get(), chunkSize);
                    return next;
                });
            } else {
                chunks.push_back(
                    newChunk(chunkCapacity, large || chunks.size() >= smallTableChunks));
            }
            chunkStarts.push_back(textSize);
            chunkUsed = 0;
        }
        std::memcpy(chunks.back().get() + chunkUsed, text.data(), text.size());
        chunkUsed += text.size();
        textSize += static_cast<std::uint32_t>(text.size());
    }

    std::string_view utf8(std::size_t cell) const {
        const std::uint32_t begin = cell == 0 ? 0 : ends[cell - 1];
        const std::uint32_t end = ends[cell];
        if (begin == end)
            return {};
        // The chunk holding the cell is the last one starting at or before it.
        const auto next = std::upper_bound(chunkStarts.begin(), chunkStarts.end(), begin);
        const std::size_t chunk = std::size_t(next - chunkStarts.begin()) - 1;
        return std::string_view(chunks[chunk].get() + (begin - chunkStarts[chunk]), end - begin);
    }

    std::size_t allocatedTextBytes() const {
        std::size_t bytes = 0;
        for (std::size_t i = 0; i + 1 < chunkStarts.size(); ++i)
            bytes += std::max<std::size_t>(chunkSize, chunkStarts[i + 1] - chunkStarts[i]);
        return bytes + chunkCapacity;
    }
};

RecordSet::Builder::Builder() : store_(std::make_shared<RecordStore>()) {}

RecordSet::Builder::Builder(std::initializer_list<GameField> held,
                            std::shared_ptr<RecordReader> reader)
    : store_(std::make_shared<RecordStore>()) {
    RecordStore& s = *store_;
    s.heldAt.fill(-1);
    s.held = 0;
    for (const GameField field : held)
        s.heldAt[static_cast<std::size_t>(field)] = int(s.held++);
    if (s.held == 0)
        throw std::invalid_argument("a record set holds at least one field");
    s.reader = std::move(reader);
}

void RecordSet::Builder::reserveRecords(std::size_t count, bool mapAhead) {
    RecordStore& s = *store_;
    s.ends.reserve(count * s.held);
    s.nulls.reserve(count * s.held);
    s.locations.reserve(count);
    if (!mapAhead || count < record_chunks::largeTableRecords || s.mapping.valid())
        return;
    s.large = true;
    s.firstRows.reserve(count);
    s.mapping = std::async(
        std::launch::async,
        [ends = s.ends.data(), endsBytes = s.ends.capacity() * sizeof(std::uint32_t),
         places = s.locations.data(), placesBytes = s.locations.capacity() * sizeof(jet::RowRef),
         rows = s.firstRows.data(), rowsBytes = count * sizeof(Record)] {
            prefault(ends, endsBytes);
            prefault(places, placesBytes);
            prefault(rows, rowsBytes);
        });
}

void RecordSet::Builder::addCell(bool null, std::string_view utf8) {
    RecordStore& s = *store_;
    s.append(null ? std::string_view() : utf8);
    s.ends.push_back(s.textSize);
    s.nulls.push_back(null);
}

void RecordSet::Builder::addLocation(jet::RowRef where) {
    store_->locations.push_back(where);
}

void RecordSet::Builder::append(Builder&& later) {
    RecordStore& s = *store_;
    RecordStore& t = *later.store_;
    if (t.held != s.held || t.heldAt != s.heldAt)
        throw std::invalid_argument("appended records hold other fields");
    completeRecord();
    later.completeRecord();
    if (t.textSize > std::numeric_limits<std::uint32_t>::max() - s.textSize)
        throw std::length_error("the table's text is larger than 4 GB");
    s.settle();
    t.settle();
    // Places go with their records only when every record has one.
    const bool placed =
        s.locations.size() == s.records() && t.locations.size() == t.records() && !s.unplaced;
    // The later chunks follow the last one here, whose unused end stays
    // unused: a position still finds its chunk as the last one starting at
    // or before it.
    const std::uint32_t shift = s.textSize;
    for (std::size_t i = 0; i < t.chunks.size(); ++i) {
        s.chunks.push_back(std::move(t.chunks[i]));
        s.chunkStarts.push_back(shift + t.chunkStarts[i]);
    }
    if (!t.chunks.empty()) {
        s.chunkUsed = t.chunkUsed;
        s.chunkCapacity = t.chunkCapacity;
    }
    s.textSize += t.textSize;
    s.ends.reserve(s.ends.size() + t.ends.size());
    for (const std::uint32_t end : t.ends)
        s.ends.push_back(shift + end);
    s.nulls.insert(s.nulls.end(), t.nulls.begin(), t.nulls.end());
    if (placed) {
        s.locations.insert(s.locations.end(), t.locations.begin(), t.locations.end());
    } else {
        s.locations.clear();
        s.unplaced = true;
    }
    later.store_ = s.emptyLike();
}

void RecordSet::Builder::completeRecord() {
    // A record cut short (which the loader never makes) is completed with NULLs.
    while (store_->ends.size() % store_->held != 0)
        addCell(true, {});
}

RecordSet RecordSet::Builder::finish() {
    RecordStore& s = *store_;
    completeRecord();
    if (s.records() > std::numeric_limits<Record>::max())
        throw std::length_error("the table has too many records");
    s.settle();
    s.ends.shrink_to_fit();
    s.nulls.shrink_to_fit();
    if (s.locations.size() != s.records() || s.unplaced)
        s.locations.clear(); // partial locations would pair rows with the wrong records
    s.locations.shrink_to_fit();
    Rows rows = std::move(s.firstRows);
    rows.resize(s.records());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<Record>(i);
    std::shared_ptr<RecordStore> next = s.emptyLike();
    RecordSet set(std::move(store_), std::move(rows));
    store_ = std::move(next);
    return set;
}

RecordSet::RecordSet() : store_(std::make_shared<RecordStore>()) {}

RecordSet::RecordSet(std::shared_ptr<RecordStore> store, Rows rows)
    : store_(std::move(store)), rows_(std::move(rows)) {}

RecordSet::Record RecordSet::storeSize() const {
    return static_cast<Record>(store_->records());
}

bool RecordSet::isNull(int row, GameField field) const {
    return isNullAt(record(row), field);
}

std::string_view RecordSet::utf8(int row, GameField field) const {
    if (!store_->holds(field)) {
        const std::optional<std::string>& text = store_->fetched(record(row), field);
        return text ? std::string_view(*text) : std::string_view();
    }
    return store_->utf8(store_->cell(record(row), field));
}

QString RecordSet::text(int row, GameField field) const {
    return textAt(record(row), field);
}

bool RecordSet::isNullAt(Record record, GameField field) const {
    if (!store_->holds(field))
        return !store_->fetched(record, field).has_value();
    return store_->nulls[store_->cell(record, field)];
}

QString RecordSet::textAt(Record record, GameField field) const {
    std::string_view text;
    if (!store_->holds(field)) {
        const std::optional<std::string>& fetched = store_->fetched(record, field);
        if (!fetched)
            return {};
        text = *fetched;
    } else {
        const std::size_t cell = store_->cell(record, field);
        if (store_->nulls[cell])
            return {};
        text = store_->utf8(cell);
    }
    // An empty field is an empty, not a null, string.
    QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (result.isNull())
        result = QLatin1String("");
    return result;
}

std::string_view RecordSet::utf8At(Record record, GameField field) const {
    if (!store_->holds(field) || record >= storeSize())
        return {};
    return store_->utf8(store_->cell(record, field));
}

void RecordSet::forEachText(
    GameField field, Record first, Record last,
    const std::function<void(Record, std::optional<std::string_view>)>& visit) const {
    const RecordStore& s = *store_;
    last = std::min(last, storeSize());
    if (!s.holds(field) || first >= last)
        return;
    // Walks the chunks alongside the cells instead of looking each one up.
    const std::size_t firstCell = s.cell(first, field);
    const std::uint32_t from = firstCell == 0 ? 0 : s.ends[firstCell - 1];
    std::size_t chunk =
        s.chunkStarts.empty()
            ? 0
            : std::size_t(std::upper_bound(s.chunkStarts.begin(), s.chunkStarts.end(), from) -
                          s.chunkStarts.begin()) -
                  1;
    for (Record r = first; r < last; ++r) {
        const std::size_t cell = s.cell(r, field);
        if (s.nulls[cell]) {
            visit(r, std::nullopt);
            continue;
        }
        const std::uint32_t begin = cell == 0 ? 0 : s.ends[cell - 1];
        const std::uint32_t end = s.ends[cell];
        if (begin == end) {
            visit(r, std::string_view());
            continue;
        }
        while (chunk + 1 < s.chunkStarts.size() && s.chunkStarts[chunk + 1] <= begin)
            ++chunk;
        visit(r, std::string_view(s.chunks[chunk].get() + (begin - s.chunkStarts[chunk]),
                                  end - begin));
    }
}

QString RecordSet::readRecord(Record record) const {
    if (store_->held == gameFieldCount || store_->read == record)
        return {};
    return QString::fromStdString(store_->fetch(record));
}

void RecordSet::forgetReadRecord() const {
    store_->read.reset();
}

void RecordSet::adoptSave(Record record, GameField field,
                          const std::optional<std::string>& utf8) const {
    if (store_->reader)
        store_->reader->reopen();
    if (!store_->holds(field) && store_->read == record)
        store_->readFields[static_cast<std::size_t>(field)] = utf8;
}

RecordSet RecordSet::select(Rows records) const {
    const Record size = storeSize();
    std::erase_if(records, [size](Record r) { return r >= size; });
    RecordSet view(store_, std::move(records));
    view.limits_ = limits_;
    return view;
}

RecordSet RecordSet::selectFrom(std::shared_ptr<const RowSource> rows) const {
    RecordSet view(store_, {});
    view.source_ = std::move(rows);
    view.limits_ = limits_;
    return view;
}

std::optional<jet::RowRef> RecordSet::locationAt(Record record) const {
    if (record >= store_->locations.size())
        return std::nullopt;
    return store_->locations[record];
}

std::size_t RecordSet::textBytes() const {
    return store_->textSize;
}

std::size_t RecordSet::overheadBytes() const {
    return store_->allocatedTextBytes() - store_->textSize +
           store_->ends.capacity() * sizeof(std::uint32_t) + store_->nulls.capacity() / 8 +
           store_->chunkStarts.capacity() * sizeof(std::uint32_t) +
           store_->locations.capacity() * sizeof(jet::RowRef) + rows_.capacity() * sizeof(Record);
}

RecordSet::Record RecordSet::appendToStore(const RecordReader::Fields& fields,
                                           jet::RowRef where) const {
    RecordStore& s = *store_;
    if (s.records() >= std::numeric_limits<Record>::max())
        throw std::length_error("the table has too many records");
    const bool placed = s.locations.size() == s.records() && !s.unplaced;
    const std::size_t firstCell = s.ends.size();
    try {
        for (int f = 0; f < gameFieldCount; ++f) {
            if (!s.holds(GameField(f)))
                continue;
            const std::optional<std::string>& value = fields[std::size_t(f)];
            s.append(value ? std::string_view(*value) : std::string_view());
            s.ends.push_back(s.textSize);
            s.nulls.push_back(!value);
        }
        if (placed)
            s.locations.push_back(where);
    } catch (...) {
        // A record half added would shift every cell after it.
        s.ends.resize(firstCell);
        s.nulls.resize(firstCell);
        throw;
    }
    return static_cast<Record>(s.records() - 1);
}

void RecordSet::forgetPlace(Record record) const {
    RecordStore& s = *store_;
    // Page 0 never holds a row.
    if (record < s.locations.size())
        s.locations[record] = jet::RowRef{};
    if (s.read == record)
        s.read.reset();
}

void RecordSet::forgetFields(Record record) const {
    RecordStore& s = *store_;
    if (record >= s.records())
        return;
    for (std::size_t i = 0; i < s.held; ++i)
        s.nulls[std::size_t(record) * s.held + i] = true;
}

void RecordSet::adoptChangedFile() const {
    store_->read.reset();
    if (store_->reader)
        store_->reader->reopen();
}

void RecordSet::insertRow(int row, Record record) {
    rows_.insert(rows_.begin() + row, record);
}

void RecordSet::removeRow(int row) {
    rows_.erase(rows_.begin() + row);
}

int RecordSet::rowAfter(jet::RowRef where) const {
    const auto later = [](jet::RowRef a, jet::RowRef b) {
        return a.page > b.page || (a.page == b.page && a.row > b.row);
    };
    int low = 0;
    int high = rowCount();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (later(locationAt(record(mid)).value_or(jet::RowRef{}), where))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

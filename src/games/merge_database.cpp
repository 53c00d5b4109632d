/*
 * Merges the table Games of two or three database files row by row instead of loading them whole.
 * The user's table, then the base if there is one, is scanned into an index of names, row
 * references and fingerprints. The fresh table is then scanned once, and the index decides whether
 * each row is written as it stands, dropped, or put through mergeGames with its counterparts read
 * back from disk. The user's games that the fresh scan did not meet come last. The scans leave
 * counters and marks in the index, so their order matters and one FileMerge serves one run.
 */
#include "games/merge_database.h"

#include "games/game_field.h"
#include "jet/read/database.h"
#include "jet/write/create_database.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

namespace games {

namespace {

constexpr std::string_view kTable = "Games";

using Row = std::vector<Value>;

std::string shown(const std::filesystem::path& file) {
    return file.string();
}

// Each step can be undone: a shift-xor, or a multiplication by an odd number that wraps modulo
// 2^64. Two different inputs therefore give two different outputs, and collisions can only arise
// where text is folded into the state.
std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

// A fingerprint of a row's values in a given order of columns, NULL and
// empty told apart. Two rows with equal fingerprints are taken as equal:
// with 64 bits, the chance that a changed game of a million reads as
// unchanged is below one in ten million million.
class Fingerprint {
  public:
    void addNull() { h_ = mix(h_ ^ 0x6e756c6cULL) + 1; }
    // The length goes in first, so the zero padding of the last word cannot make a text equal to
    // the same text with zero bytes after it. A text of 10 bytes is mixed as its length, one word
    // of 8 bytes and a tail of 2; one of 8 bytes as its length, one word and a tail of zero.
    void add(std::string_view text) {
        h_ = mix(h_ ^ (text.size() + 0x7465787400000000ULL));
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            // memcpy reads the word at any alignment. The result depends on the machine's byte
            // order, which does no harm as fingerprints are compared within one run and are not
            // stored.
            std::memcpy(&word, text.data() + i, 8);
            h_ = mix(h_ ^ word);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, text.data() + i, text.size() - i);
        h_ = mix(h_ ^ tail);
    }
    std::uint64_t value() const { return h_; }

  private:
    std::uint64_t h_ = 0x9e3779b97f4a7c15ULL;
};

// Where each of `wanted`'s columns is among `columns`, or nothing.
using Projection = std::vector<std::optional<std::size_t>>;

// The result has one entry for each wanted column, in the wanted order, so rows of tables with
// different layouts can be fingerprinted alike. Two fingerprints may be compared only if both were
// taken for the same wanted list.
Projection project(const std::vector<std::string>& columns,
                   const std::vector<std::string>& wanted) {
    Projection p;
    for (const std::string& name : wanted)
        p.push_back(findColumn(columns, name));
    return p;
}

std::uint64_t fingerprint(std::span<const jet::Cell> cells, const Projection& p) {
    Fingerprint f;
    for (const std::optional<std::size_t>& c : p) {
        // A column the table lacks counts as NULL, just as mergeGames treats a column missing from
        // the base.
        if (!c || cells[*c].null)
            f.addNull();
        else
            f.add(cells[*c].text);
    }
    return f.value();
}

Row valuesOf(std::span<const jet::Cell> cells) {
    Row row;
    row.reserve(cells.size());
    for (const jet::Cell& c : cells)
        row.push_back(c.null ? Value() : Value(std::string(c.text)));
    return row;
}

// The row takes the low 8 bits and the page the bits above: page 5, row 3 is packed as 5 * 256 + 3
// = 1283, and unpackRef splits it again.
std::uint64_t packRef(jet::RowRef r) {
    return (std::uint64_t(r.page) << 8) | r.row;
}

jet::RowRef unpackRef(std::uint64_t v) {
    return {std::uint32_t(v >> 8), std::uint8_t(v & 0xff)};
}

// One of the three files, opened page by page, and its table Games.
struct Source {
    explicit Source(const std::filesystem::path& file)
        : path(file), db(jet::Database::open(file, jet::Reading::OnDemand)),
          table(db.table(kTable)) {
        for (const jet::Column& c : table.columns())
            columns.push_back(c.name);
        // The key column is looked up once here; a table without it cannot be merged, so opening
        // it as a Source fails with the file's name.
        const std::optional<std::size_t> n = findColumn(columns, fieldName(GameField::NameOfGame));
        if (!n)
            throw jet::Error(shown(path) + ": the table " + std::string(kTable) +
                             " has no column " + std::string(fieldName(GameField::NameOfGame)));
        name = *n;
        for (std::size_t i = 0; i < columns.size(); ++i)
            all.push_back(i);
    }

    // Reads a single row again from the reference noted during a scan. The cells come back in the
    // table's own column order, because `all` lists every column by position, so the row fits
    // `columns`.
    Row read(std::uint64_t ref) const {
        Row row;
        table.readRow(unpackRef(ref), all,
                      [&row](const jet::RowView& v) { row = valuesOf(v.cells); });
        return row;
    }

    std::filesystem::path path;
    // Declared before `table`, since members are initialised in this order and the table is
    // obtained from the database.
    jet::Database db;
    jet::Table table;
    std::vector<std::string> columns;
    std::vector<std::size_t> all;
    std::size_t name = 0;
};

// Every game of the user's copy and of the base by its key (its name and its
// place among the games of that name), with where its row is and its
// fingerprints, the names held once in one block of text.
class GameIndex {
  public:
    struct Entry {
        // An offset into names_ and not a pointer, because appending more names may move the
        // block.
        std::uint32_t nameAt = 0;
        std::uint32_t nameLength = 0;
        std::uint32_t ordinal = 0;
        bool nullName = false;
        bool inYours = false;
        bool inBase = false;
        bool inFresh = false;
        std::uint64_t yoursRef = 0;
        std::uint64_t baseRef = 0;
        // The user's row and the base's in the user's columns, and in the
        // new database's.
        std::uint64_t yoursOnYours = 0;
        std::uint64_t yoursOnFresh = 0;
        std::uint64_t baseOnYours = 0;
        std::uint64_t baseOnFresh = 0;
        // On a name's first game: how many of that name each table has
        // shown so far, which gives the next one its place.
        std::uint32_t seen[3] = {0, 0, 0};
    };
    enum Side { Yours, Base, Fresh };

    // The entry of the next game named `name` in `side`'s order; made when
    // `make`, else nothing when no such game is indexed.
    Entry* next(const jet::Cell& name, Side side, bool make) {
        // The name's first entry holds a counter for each side, and the counter's old value is
        // this game's ordinal. If the user has "Doom" twice, the first call finds nothing, adds
        // ordinal 0 and sets the counter to 1; the second reads 1, leaves 2 and adds ordinal 1.
        // The base's first "Doom" then reads its own counter at 0 and lands on the first entry.
        // Each table must therefore be scanned once, in row order.
        const std::string_view text = name.null ? std::string_view() : name.text;
        const std::optional<std::uint32_t> first = find(text, name.null, 0);
        std::uint32_t ordinal = 0;
        if (first)
            ordinal = entries_[*first].seen[side]++;
        std::optional<std::uint32_t> at = ordinal == 0 ? first : find(text, name.null, ordinal);
        // For the fresh table nothing is added: a game without an entry is new to both other
        // tables. Its name's counter has still moved on if the name is known.
        if (!at && !make)
            return nullptr;
        if (!at) {
            at = add(text, name.null, ordinal);
            if (ordinal == 0)
                entries_[*at].seen[side] = 1;
        }
        // The pointer holds only until the next call that adds an entry, as entries_ may then
        // move. Whoever needs the entry later keeps its index instead.
        return &entries_[*at];
    }

    Entry& operator[](std::uint32_t i) { return entries_[i]; }
    // The entry must be the one inside entries_, not a copy, since the index comes from its
    // address.
    std::uint32_t indexOf(const Entry& e) const { return std::uint32_t(&e - entries_.data()); }
    std::string_view nameOf(const Entry& e) const {
        return {names_.data() + e.nameAt, e.nameLength};
    }
    Value keyName(const Entry& e) const {
        return e.nullName ? Value() : Value(std::string(nameOf(e)));
    }
    // Sizes the slots at no less than twice the expected games: 1,000,000 games give 2,097,152
    // slots, the next power of two. The number is only a hint, as add grows the table when more
    // games turn up.
    void reserve(std::size_t games) {
        entries_.reserve(games);
        grow(games * 2);
    }

  private:
    static std::uint64_t keyHash(std::string_view name, bool null, std::uint32_t ordinal) {
        Fingerprint f;
        if (null)
            f.addNull();
        else
            f.add(name);
        // The ordinal is added before the last mixing, so games of the same name spread over the
        // slots instead of crowding into one run.
        return mix(f.value() + ordinal);
    }

    std::optional<std::uint32_t> find(std::string_view name, bool null,
                                      std::uint32_t ordinal) const {
        if (slots_.empty())
            return std::nullopt;
        // The slot count is a power of two, so the mask replaces a division. The search ends at an
        // empty slot, and there is one because add keeps at least half the slots free.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = keyHash(name, null, ordinal) & mask;; s = (s + 1) & mask) {
            if (slots_[s] == 0)
                return std::nullopt;
            const Entry& e = entries_[slots_[s] - 1];
            // The key is compared in full, unlike the rows' fingerprints, so two names with the
            // same hash stay two games. Letter case counts here, and a NULL name differs from an
            // empty one.
            if (e.ordinal == ordinal && e.nullName == null && nameOf(e) == name)
                return slots_[s] - 1;
        }
    }

    std::uint32_t add(std::string_view name, bool null, std::uint32_t ordinal) {
        // Offsets and slot values are 32 bits wide, and a slot holds the entry's index plus one,
        // so both limits are checked before anything is appended.
        if (entries_.size() >= std::numeric_limits<std::uint32_t>::max() - 1 ||
            names_.size() + name.size() > std::numeric_limits<std::uint32_t>::max())
            throw jet::Error("the tables hold more games than a merge can index");
        Entry e;
        e.nameAt = std::uint32_t(names_.size());
        e.nameLength = std::uint32_t(name.size());
        e.ordinal = ordinal;
        e.nullName = null;
        names_.append(name);
        entries_.push_back(e);
        // With 64 slots, the 32nd entry makes (32 + 1) * 2 = 66 and the table doubles to 128. The
        // new entry is already in entries_, so grow places it along with the others; placing it
        // here as well would list it twice.
        if ((entries_.size() + 1) * 2 > slots_.size())
            grow(slots_.size() * 2);
        else
            place(std::uint32_t(entries_.size() - 1));
        return std::uint32_t(entries_.size() - 1);
    }

    void place(std::uint32_t i) {
        const Entry& e = entries_[i];
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = keyHash(nameOf(e), e.nullName, e.ordinal) & mask;
        while (slots_[s] != 0)
            s = (s + 1) & mask;
        slots_[s] = i + 1;
    }

    void grow(std::size_t atLeast) {
        std::size_t n = 64;
        while (n < atLeast)
            n *= 2;
        if (n <= slots_.size())
            return;
        // The slot of an entry depends on the mask, so after a change of size every entry is
        // placed anew.
        slots_.assign(n, 0);
        for (std::uint32_t i = 0; i < entries_.size(); ++i)
            place(i);
    }

    std::vector<Entry> entries_;
    std::string names_;
    std::vector<std::uint32_t> slots_; // entry + 1, 0 for none
};

std::vector<jet::NewColumn> outputColumns(const Source& fresh) {
    std::vector<jet::NewColumn> out;
    const bool jet3 = fresh.db.version() == jet::Version::Jet3;
    for (const jet::Column& c : fresh.table.columns()) {
        // Jet 4 gives a Text column's length in bytes, at two bytes a character, so 510 becomes
        // 255; in Jet 3 one byte is one character and the length is taken as it is.
        if (c.type == jet::ColumnType::Text)
            out.push_back({c.name, c.type, std::uint16_t(jet3 ? c.length : c.length / 2)});
        else if (c.type == jet::ColumnType::Memo)
            out.push_back({c.name, c.type, 0});
        else
            throw jet::Error(shown(fresh.path) + ": the column '" + c.name +
                             "' of the table Games holds neither text nor memo values, and a "
                             "merged database is written with those alone");
    }
    return out;
}

// The rows a merge writes, in order, with the fault of a row that cannot be
// written named by its game.
class MergedRows {
  public:
    MergedRows(const std::filesystem::path& out, const Source& fresh, jet::FileCalls& calls)
        : out_(out), columns_(outputColumns(fresh)),
          writer_(out, fresh.db.version(), fresh.table.name(), columns_, calls) {}

    // The row must be laid out in the fresh database's columns, which are the writer's, and
    // `nameColumn` is the name's position in that layout. A CellError also tells its column, so
    // that message can name the field; a NULL name is shown as empty text.
    void add(const Row& row, std::size_t nameColumn) {
        try {
            writer_.addRow(row);
        } catch (const jet::CellError& e) {
            throw jet::Error(shown(out_) + ": the game '" + row[nameColumn].value_or("") +
                             "', field '" + columns_[e.column].name + "': " + e.what());
        } catch (const jet::Error& e) {
            throw jet::Error(shown(out_) + ": the game '" + row[nameColumn].value_or("") +
                             "': " + e.what());
        }
    }
    void commit() { writer_.commit(); }

  private:
    std::filesystem::path out_;
    std::vector<jet::NewColumn> columns_;
    jet::DatabaseWriter writer_;
};

class FileMerge {
  public:
    FileMerge(const std::optional<std::filesystem::path>& base, const std::filesystem::path& yours,
              const std::filesystem::path& fresh)
        : yours_(yours), fresh_(fresh) {
        if (base)
            base_.emplace(*base);
        report_.withoutBase = !base_;
        yoursOnYours_ = project(yours_.columns, yours_.columns);
        yoursOnFresh_ = project(yours_.columns, fresh_.columns);
        freshOnFresh_ = project(fresh_.columns, fresh_.columns);
        yoursWithinFresh_ = true;
        // One column of the user's that the fresh table lacks is enough to clear the flag. The
        // shortcut for equal rows is then closed, as a value in that column may have to be
        // reported as not carried.
        for (const std::string& c : yours_.columns)
            yoursWithinFresh_ = yoursWithinFresh_ && findColumn(fresh_.columns, c).has_value();
        index_.reserve(std::size_t(yours_.table.storedRowCount()) +
                       (base_ ? base_->table.storedRowCount() : 0));
    }

    MergeReport run(const std::filesystem::path& out, jet::FileCalls& calls,
                    const MergeProgress& progress) {
        progress_ = progress;
        // The stored counts are hints, but good enough to say how far along.
        rowsInAll_ = std::uint64_t(yours_.table.storedRowCount()) +
                     (base_ ? base_->table.storedRowCount() : 0) + fresh_.table.storedRowCount();
        // The user's table and the base must be indexed in full before the fresh scan, which only
        // looks games up, and the fresh scan must end before the user's own games are gone
        // through, as it sets the inFresh marks they are judged by.
        indexYours();
        if (base_)
            indexBase();
        MergedRows rows(out, fresh_, calls);
        fresh_.table.scan([&](const jet::RowView& v) {
            mergeFreshGame(v, rows);
            tick();
        });
        for (const std::uint32_t i : yoursOrder_)
            keepYourGame(index_[i], rows);
        // Reached only when every row has been added; a row that throws ends the run before the
        // commit.
        rows.commit();
        if (progress_)
            progress_(rowsInAll_, rowsInAll_);
        // The report is moved out of the member, so it is spent after this call.
        return std::move(report_);
    }

  private:
    // One more row read; told every few thousand rows.
    void tick() {
        if (++rowsRead_ % 4096 == 0 && progress_)
            progress_(rowsRead_, std::max(rowsRead_, rowsInAll_));
    }

    void indexYours() {
        yoursOrder_.reserve(yours_.table.storedRowCount());
        yours_.table.scan([&](const jet::RowView& v) {
            GameIndex::Entry& e = *index_.next(v.cells[yours_.name], GameIndex::Yours, true);
            e.inYours = true;
            e.yoursRef = packRef(v.ref);
            e.yoursOnYours = fingerprint(v.cells, yoursOnYours_);
            e.yoursOnFresh = fingerprint(v.cells, yoursOnFresh_);
            // Indexes are kept because entries_ may move as more games are added. Their order is
            // the order in which the user's own games are written later.
            yoursOrder_.push_back(index_.indexOf(e));
            tick();
        });
    }

    void indexBase() {
        const Projection onYours = project(base_->columns, yours_.columns);
        const Projection onFresh = project(base_->columns, fresh_.columns);
        base_->table.scan([&](const jet::RowView& v) {
            GameIndex::Entry& e = *index_.next(v.cells[base_->name], GameIndex::Base, true);
            e.inBase = true;
            e.baseRef = packRef(v.ref);
            e.baseOnYours = fingerprint(v.cells, onYours);
            e.baseOnFresh = fingerprint(v.cells, onFresh);
            tick();
        });
    }

    // One game of the new database, in its order.
    void mergeFreshGame(const jet::RowView& v, MergedRows& rows) {
        GameIndex::Entry* e = index_.next(v.cells[fresh_.name], GameIndex::Fresh, false);
        if (e)
            e->inFresh = true;
        // An entry may exist without either mark of its own only in principle; such a game, like
        // one without an entry, is new and written as the maker has it.
        if (!e || (!e->inYours && !e->inBase)) {
            ++report_.gamesNew;
            rows.add(valuesOf(v.cells), fresh_.name);
            return;
        }
        if (!e->inYours) {
            // Deleted by the user: back only if the maker changed it.
            if (e->baseOnFresh == fingerprint(v.cells, freshOnFresh_))
                return;
            report_.notes.push_back({MergeNote::Kind::ReturnedDeleted,
                                     index_.keyName(*e).value_or(std::string()),
                                     e->ordinal,
                                     {},
                                     {},
                                     {}});
            rows.add(valuesOf(v.cells), fresh_.name);
            return;
        }
        // Compared over all the user's columns, including those the fresh table lacks. If nothing
        // differs from the base, the maker's row is the whole result and there is nothing to note.
        const bool unchangedByYou = base_ && e->inBase && e->yoursOnYours == e->baseOnYours;
        const bool sameAsMakers =
            yoursWithinFresh_ && e->yoursOnFresh == fingerprint(v.cells, freshOnFresh_);
        if (unchangedByYou || sameAsMakers) {
            rows.add(valuesOf(v.cells), fresh_.name);
            return;
        }
        mergeOne(*e, valuesOf(v.cells), rows);
    }

    // One game of the user's that the new database lacks, in the user's
    // order.
    void keepYourGame(const GameIndex::Entry& e, MergedRows& rows) {
        if (e.inFresh)
            return;
        if (e.inBase && e.yoursOnYours == e.baseOnYours)
            return; // removed by the maker, not changed by the user
        // Without a base inBase stays false, so every game of the user's that the fresh table
        // lacks comes here and is kept.
        mergeOne(e, std::nullopt, rows);
    }

    // The game through mergeGames itself, on tables of its rows alone.
    void mergeOne(const GameIndex::Entry& e, std::optional<Row> makers, MergedRows& rows) {
        std::optional<GameTable> base;
        // A base that lacks this game is passed as a table without rows, not as no base at all:
        // mergeGames would otherwise apply its two-way rules, where an emptied field is not
        // carried.
        if (base_) {
            base.emplace(GameTable{base_->columns, {}});
            if (e.inBase)
                base->rows.push_back(base_->read(e.baseRef));
        }
        GameTable yours{yours_.columns, {yours_.read(e.yoursRef)}};
        GameTable fresh{fresh_.columns, {}};
        if (makers)
            fresh.rows.push_back(std::move(*makers));
        MergeResult one = mergeGames(base, yours, fresh);
        for (MergeNote& n : one.notes) {
            // In a table of one row the game's ordinal is 0, so the real one is put back: a note
            // on the third "Doom" must say 2.
            n.ordinal = e.ordinal;
            report_.notes.push_back(std::move(n));
        }
        // gamesNew need not be added up, since `yours` holds the game here and mergeGames counts
        // only games it lacks.
        report_.fieldsCarried += one.fieldsCarried;
        report_.gamesAdded += one.gamesAdded;
        for (const Row& row : one.merged.rows)
            rows.add(row, fresh_.name);
    }

    std::optional<Source> base_;
    Source yours_;
    Source fresh_;
    Projection yoursOnYours_;
    Projection yoursOnFresh_;
    Projection freshOnFresh_;
    bool yoursWithinFresh_ = true;
    GameIndex index_;
    std::vector<std::uint32_t> yoursOrder_;
    MergeReport report_;
    MergeProgress progress_;
    std::uint64_t rowsRead_ = 0;
    std::uint64_t rowsInAll_ = 0;
};

} // namespace

MergeReport mergeDatabases(const std::optional<std::filesystem::path>& base,
                           const std::filesystem::path& yours, const std::filesystem::path& fresh,
                           const std::filesystem::path& out, jet::FileCalls& calls,
                           const MergeProgress& progress) {
    FileMerge merge(base, yours, fresh);
    return merge.run(out, calls, progress);
}

// Holds every row in memory at once, unlike the merge above, and also fails on a table without the
// name column, as Source demands it.
GameTable readGameTable(const std::filesystem::path& file) {
    const Source source(file);
    GameTable table{source.columns, {}};
    source.table.scan([&](const jet::RowView& v) { table.rows.push_back(valuesOf(v.cells)); });
    return table;
}

} // namespace games

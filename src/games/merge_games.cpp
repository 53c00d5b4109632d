/*
 * Merges three tables held in memory, game by game and field by field, and puts the outcome into
 * words. Each table is first keyed by game name and by the place among games of that name, which
 * pairs up rows across the tables. mergeGames walks the fresh table's keys, then the user's keys
 * that the fresh table lacks, and asks GameMerge for each row; GameMerge adds its notes and counts
 * to the same result. Without a base an empty table stands in for it, and a flag switches the
 * field rules to two-way.
 */
#include "games/merge_games.h"

#include "games/game_field.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

namespace games {

namespace {

// Column names as Access compares them: letter case is not significant.
bool sameName(std::string_view a, std::string_view b) {
    // Only the letters A to Z are folded, so "CHEAT 1" matches "Cheat 1"; other bytes, those of
    // accented letters among them, must be equal. Both ends are given, so names of different
    // length do not match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::optional<std::size_t> columnOf(const GameTable& table, std::string_view name) {
    return findColumn(table.columns, name);
}

// A game's name and its place among the games of that name.
using GameKey = std::pair<Value, std::size_t>;

// One table seen through its games' keys.
class KeyedTable {
  public:
    // Keeps a reference to the table, and row hands out pointers into it, so the table must
    // outlive this object and stay unchanged.
    explicit KeyedTable(const GameTable& table) : table_(table) {
        const std::optional<std::size_t> name = columnOf(table, fieldName(GameField::NameOfGame));
        if (!name)
            throw std::invalid_argument("the table has no column " +
                                        std::string(fieldName(GameField::NameOfGame)));
        std::map<Value, std::size_t> seen;
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const Value& game = table.rows[r].at(*name);
            // The old count is the game's place: the rows Doom, Quake, Doom get the keys (Doom,
            // 0), (Quake, 0) and (Doom, 1). Keys are therefore unique even when names repeat, and
            // rows without a name are numbered among themselves.
            const GameKey key{game, seen[game]++};
            keys_.push_back(key);
            rows_.emplace(key, r);
        }
    }

    const GameTable& table() const { return table_; }
    const std::vector<GameKey>& keys() const { return keys_; }
    const std::vector<Value>* row(const GameKey& key) const {
        const auto it = rows_.find(key);
        return it == rows_.end() ? nullptr : &table_.rows[it->second];
    }
    std::size_t index(const GameKey& key) const { return rows_.at(key); }

  private:
    const GameTable& table_;
    std::vector<GameKey> keys_;
    std::map<GameKey, std::size_t> rows_;
};

// NULL and empty text both count as not filled in. Only the two-way rules use this; against a base
// the two are different values.
bool filled(const Value& v) {
    return v && !v->empty();
}

// The merge of one game at a time, into rows laid out as the new
// database's columns, with what it finds noted in `result`.
class GameMerge {
  public:
    GameMerge(const KeyedTable& base, const KeyedTable& yours, const KeyedTable& fresh,
              bool withBase, MergeResult& result)
        : base_(base), yours_(yours), fresh_(fresh), withBase_(withBase), result_(result) {}

    // A value of `row` of `from` in the column `name`; nothing when `from`
    // has no such column.
    static std::optional<Value> valueIn(const KeyedTable& from, const std::vector<Value>* row,
                                        std::string_view name) {
        const std::optional<std::size_t> c = columnOf(from.table(), name);
        if (!c)
            return std::nullopt;
        // A missing row gives a present value that is NULL, while a missing column gives nothing
        // at all. Callers that compare with the base turn both into NULL; fields needs the
        // difference.
        return row ? (*row)[*c] : Value();
    }

    // Whether the user's row differs from the base's in any column.
    bool changedByYou(const std::vector<Value>& yours, const std::vector<Value>* base) const {
        // Goes through the user's columns, so a change in a column the fresh table lacks counts
        // too. A column the base lacks is compared with NULL.
        for (std::size_t c = 0; c < yours_.table().columns.size(); ++c)
            if (valueIn(base_, base, yours_.table().columns[c]).value_or(Value()) != yours[c])
                return true;
        return false;
    }

    // Whether the new database's row differs from the base's.
    bool changedByMaker(const std::vector<Value>& fresh, const std::vector<Value>* base) const {
        for (std::size_t c = 0; c < fresh_.table().columns.size(); ++c)
            if (valueIn(base_, base, fresh_.table().columns[c]).value_or(Value()) != fresh[c])
                return true;
        return false;
    }

    // The fields of a game both tables hold; `base` is nothing for a game
    // the base did not have (both added it), whose every field then counts
    // as changed where it is not NULL.
    std::vector<Value> fields(const GameKey& key, const std::vector<Value>& yours,
                              const std::vector<Value>& fresh, const std::vector<Value>* base) {
        const GameTable& out = fresh_.table();
        std::vector<Value> merged(out.columns.size());
        for (std::size_t c = 0; c < out.columns.size(); ++c) {
            const Value& makers = fresh[c];
            const std::optional<Value> mine = valueIn(yours_, &yours, out.columns[c]);
            // The maker's value stands unless a rule below replaces it. It also stands when the
            // user's table has no such column, or when both made the same change, which is neither
            // counted nor noted.
            merged[c] = makers;
            if (!mine || *mine == makers)
                continue;
            if (!withBase_) {
                // Without a base, an empty field of the user's may have been cleared or just not
                // filled in, so it does not overwrite the maker's value.
                if (filled(*mine)) {
                    merged[c] = *mine;
                    ++result_.fieldsCarried;
                }
                continue;
            }
            // With "A" in the base: yours "B" and the maker's "A" give "B"; yours "A" and the
            // maker's "C" give "C"; yours "B" and the maker's "C" give "B" and a Conflict note. A
            // field the user cleared is carried as NULL in the same way.
            const Value was = valueIn(base_, base, out.columns[c]).value_or(Value());
            if (*mine == was)
                continue; // the maker's change, or nobody's
            merged[c] = *mine;
            ++result_.fieldsCarried;
            if (makers != was)
                result_.notes.push_back({MergeNote::Kind::Conflict, nameOf(key), key.second,
                                         out.columns[c], *mine, makers});
        }
        reportNotCarried(key, yours, base);
        return merged;
    }

    // A game only the user's copy holds, in the new database's columns.
    std::vector<Value> carried(const GameKey& key, const std::vector<Value>& yours,
                               const std::vector<Value>* base) {
        const GameTable& out = fresh_.table();
        std::vector<Value> row(out.columns.size());
        // A column that only the fresh table has becomes NULL in this row.
        for (std::size_t c = 0; c < out.columns.size(); ++c)
            row[c] = valueIn(yours_, &yours, out.columns[c]).value_or(Value());
        // The base's row serves only to tell which of the values left behind the user had changed.
        reportNotCarried(key, yours, base);
        return row;
    }

    // The user's values in columns the new database does not have.
    void reportNotCarried(const GameKey& key, const std::vector<Value>& yours,
                          const std::vector<Value>* base) {
        for (std::size_t c = 0; c < yours_.table().columns.size(); ++c) {
            const std::string& name = yours_.table().columns[c];
            if (columnOf(fresh_.table(), name))
                continue;
            // Against a base only values that differ from it are reported, which includes a
            // cleared one; without a base, each value that is filled in.
            const bool changed = withBase_
                                     ? valueIn(base_, base, name).value_or(Value()) != yours[c]
                                     : filled(yours[c]);
            if (changed)
                result_.notes.push_back(
                    {MergeNote::Kind::NotCarried, nameOf(key), key.second, name, yours[c], {}});
        }
    }

    static std::string nameOf(const GameKey& key) { return key.first.value_or(std::string()); }

  private:
    const KeyedTable& base_;
    const KeyedTable& yours_;
    const KeyedTable& fresh_;
    bool withBase_;
    MergeResult& result_;
};

// Stands in for a missing base. It needs the name column because KeyedTable refuses a table
// without one, and it lives at namespace scope because KeyedTable keeps a reference to it.
const GameTable kNoTable{{std::string(fieldName(GameField::NameOfGame))}, {}};

} // namespace

// The first match wins if two names differ only in letter case.
std::optional<std::size_t> findColumn(const std::vector<std::string>& columns,
                                      std::string_view name) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (sameName(columns[i], name))
            return i;
    return std::nullopt;
}

MergeResult mergeGames(const std::optional<GameTable>& base, const GameTable& yours,
                       const GameTable& fresh) {
    MergeResult result;
    result.withoutBase = !base;
    result.merged.columns = fresh.columns;
    // Both choices are existing const tables, so no copy is made and the reference inside
    // KeyedTable stays good for the whole merge.
    const KeyedTable b(base ? *base : kNoTable);
    const KeyedTable y(yours);
    const KeyedTable f(fresh);
    // All notes and counts of the merge go straight into `result`, which is why it is declared
    // before this object.
    GameMerge merge(b, y, f, base.has_value(), result);

    // The new database's games, in its order.
    for (const GameKey& key : f.keys()) {
        const std::vector<Value>& makers = *f.row(key);
        const std::vector<Value>* mine = y.row(key);
        const std::vector<Value>* was = b.row(key);
        if (!mine) {
            // A game in the base but not in the user's copy was deleted by the user. Without a
            // base `was` is null for every game, so each game the user lacks counts as new.
            const bool deletedByYou = was != nullptr;
            if (!deletedByYou)
                ++result.gamesNew;
            // The deletion holds as long as the maker left the game alone; a change in any of the
            // fresh table's columns brings it back with a note.
            if (deletedByYou && !merge.changedByMaker(makers, was))
                continue;
            if (deletedByYou)
                result.notes.push_back({MergeNote::Kind::ReturnedDeleted,
                                        GameMerge::nameOf(key),
                                        key.second,
                                        {},
                                        {},
                                        {}});
            result.merged.rows.push_back(makers);
            // freshRows runs parallel to merged.rows: for each merged row, the index of the fresh
            // row it came from, or nothing for a game only the user has. The two must be appended
            // together.
            result.freshRows.push_back(f.index(key));
            continue;
        }
        result.merged.rows.push_back(merge.fields(key, *mine, makers, was));
        result.freshRows.push_back(f.index(key));
    }

    // The user's games the new database lacks, in the user's order.
    for (const GameKey& key : y.keys()) {
        // Games the fresh table holds were settled in the loop above.
        if (f.row(key))
            continue;
        const std::vector<Value>& mine = *y.row(key);
        const std::vector<Value>* was = b.row(key);
        const bool removedByMaker = was != nullptr;
        // The maker's removal holds if the user had not touched the game. A game the base did not
        // have was added by the user and is kept without a note.
        if (removedByMaker && !merge.changedByYou(mine, was))
            continue;
        if (removedByMaker)
            result.notes.push_back(
                {MergeNote::Kind::KeptRemoved, GameMerge::nameOf(key), key.second, {}, {}, {}});
        result.merged.rows.push_back(merge.carried(key, mine, was));
        result.freshRows.push_back(std::nullopt);
        // Counts the user's own additions and the games kept in spite of a removal alike.
        ++result.gamesAdded;
    }
    return result;
}

std::string describeMerge(const MergeReport& result) {
    std::string text =
        std::to_string(result.fieldsCarried) + (result.fieldsCarried == 1 ? " field" : " fields") +
        " of yours carried into the new database, and " + std::to_string(result.gamesAdded) +
        (result.gamesAdded == 1 ? " game" : " games") + " of yours kept.";
    if (result.gamesNew > 0)
        text += " The new database brings " + std::to_string(result.gamesNew) +
                (result.gamesNew == 1 ? " game" : " games") + " you did not have.";
    if (result.withoutBase)
        text += "\nYour copy was made before the program kept what it was made from, so every "
                "field you filled in that differs from the new database was carried, and every "
                "game the new database lacks was kept (a merge without a base).";
    for (const MergeNote& n : result.notes) {
        // NULL is shown as the bare word empty, while an empty text appears as a pair of quotes,
        // so the reader can tell them apart.
        auto shown = [](const Value& v) { return v ? "\"" + *v + "\"" : std::string("empty"); };
        // Ordinals count from 0 and the text from 1: the second game of a name, ordinal 1, is
        // shown as (#2), and the first carries no number.
        const std::string game = "\"" + n.game + "\"" +
                                 (n.ordinal > 0 ? " (#" + std::to_string(n.ordinal + 1) + ")" : "");
        switch (n.kind) {
        case MergeNote::Kind::Conflict:
            text += "\n" + game + ", " + n.column + ": kept yours, " + shown(n.yours) +
                    "; the new database has " + shown(n.makers) + ".";
            break;
        case MergeNote::Kind::KeptRemoved:
            text +=
                "\n" + game + ": the new database no longer has it; kept, as you had changed it.";
            break;
        case MergeNote::Kind::ReturnedDeleted:
            text +=
                "\n" + game + ": you had deleted it, but the new database changed it; it is back.";
            break;
        case MergeNote::Kind::NotCarried:
            text += "\n" + game + ", " + n.column + ": the new database has no such field, so " +
                    shown(n.yours) + " was not carried.";
            break;
        }
    }
    return text;
}

} // namespace games

// The three-way merge of a user's copy of the games into the maker's next
// database, rule by rule, on tables in memory.

#include "games/merge_games.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using games::GameTable;
using games::MergeNote;
using games::Value;
using Kind = MergeNote::Kind;
using Rows = std::vector<std::vector<Value>>;

// Every row in these tests lists its cells in this order, so index 0 is the game's name, 2 its
// comments and 3 its rating.
const std::vector<std::string> kColumns = {"Name Of Game", "Cheat 1", "Comments", "Rating"};

// A row of kColumns; "-" stands for NULL.
std::vector<Value> row(std::initializer_list<const char*> cells) {
    // An empty string stays empty text and does not become NULL. The test without a base depends
    // on that difference.
    std::vector<Value> out;
    for (const char* c : cells)
        out.push_back(std::string(c) == "-" ? Value() : Value(c));
    return out;
}

// Nothing checks that the rows are as wide as the columns, so a caller that passes a shorter
// column list must pass shorter rows with it.
GameTable table(Rows rows, std::vector<std::string> columns = kColumns) {
    return GameTable{std::move(columns), std::move(rows)};
}

// Two games share the name Doom, with Quake between them, so a name alone does not identify a row:
// the Doom at index 0 has ordinal 0 and the one at index 2 has ordinal 1. The cases below pick
// these rows by index, so reordering them changes what each case tests.
const Rows kBase = {
    row({"Doom", "iddqd", "-", "5"}),
    row({"Quake", "god", "-", "4"}),
    row({"Doom", "idkfa", "second Doom", "3"}),
};

// One merge against kBase: the user's rows, the maker's rows, and the outcome expected of them.
struct Case {
    const char* what;
    Rows yours;
    Rows fresh;
    // Order counts here. The maker's games come in the maker's order and the games kept for the
    // user follow them, so a Quake that the maker removed and the user changed moves from second
    // place to last.
    Rows merged;
    // The whole list is compared in order, so an empty one also demands that the merge report
    // nothing.
    std::vector<Kind> notes;
};

// Guards against a merge that loses a user's change, drops a game the user
// still wants, or takes the maker's value without a word where both changed
// it.
TEST(MergeGames, EachRuleAgainstTheBase) {
    // Each case restates the untouched rows through kBase, so whatever is spelled out with row()
    // is the change under test. In the case beyond the eighteen, the user moves the rating from 4
    // to 5 while the maker rewrites the cheat of the same game; both changes survive because the
    // merge decides field by field.
    const std::vector<Case> cases = {
        {"nobody changed anything", kBase, kBase, kBase, {}},
        {"a field only the user changed",
         {kBase[0], row({"Quake", "god", "use the console", "4"}), kBase[2]},
         kBase,
         {kBase[0], row({"Quake", "god", "use the console", "4"}), kBase[2]},
         {}},
        {"a field only the maker changed",
         kBase,
         {kBase[0], row({"Quake", "god mode", "-", "4"}), kBase[2]},
         {kBase[0], row({"Quake", "god mode", "-", "4"}), kBase[2]},
         {}},
        {"a field both changed alike",
         {kBase[0], row({"Quake", "god", "same", "4"}), kBase[2]},
         {kBase[0], row({"Quake", "god", "same", "4"}), kBase[2]},
         {kBase[0], row({"Quake", "god", "same", "4"}), kBase[2]},
         {}},
        {"a field both changed differently",
         {kBase[0], row({"Quake", "god", "mine", "4"}), kBase[2]},
         {kBase[0], row({"Quake", "god", "theirs", "4"}), kBase[2]},
         {kBase[0], row({"Quake", "god", "mine", "4"}), kBase[2]},
         {Kind::Conflict}},
        {"a field beyond the eighteen",
         {kBase[0], row({"Quake", "god", "-", "5"}), kBase[2]},
         {kBase[0], row({"Quake", "god mode", "-", "4"}), kBase[2]},
         {kBase[0], row({"Quake", "god mode", "-", "5"}), kBase[2]},
         {}},
        {"games of one name matched by their order",
         {kBase[0], kBase[1], row({"Doom", "idkfa", "mine, on the second", "3"})},
         {row({"Doom", "iddqd!", "-", "5"}), kBase[1], kBase[2]},
         {row({"Doom", "iddqd!", "-", "5"}), kBase[1],
          row({"Doom", "idkfa", "mine, on the second", "3"})},
         {}},
        {"a game the user added",
         {kBase[0], kBase[1], kBase[2], row({"Descent", "gabbagabbahey", "-", "-"})},
         kBase,
         {kBase[0], kBase[1], kBase[2], row({"Descent", "gabbagabbahey", "-", "-"})},
         {}},
        {"a game the maker added",
         kBase,
         {kBase[0], row({"Heretic", "quicken", "-", "-"}), kBase[1], kBase[2]},
         {kBase[0], row({"Heretic", "quicken", "-", "-"}), kBase[1], kBase[2]},
         {}},
        {"a game the maker removed that the user had changed",
         {kBase[0], row({"Quake", "god", "keep me", "4"}), kBase[2]},
         {kBase[0], kBase[2]},
         {kBase[0], kBase[2], row({"Quake", "god", "keep me", "4"})},
         {Kind::KeptRemoved}},
        {"a game the maker removed that the user had not changed",
         kBase,
         {kBase[0], kBase[2]},
         {kBase[0], kBase[2]},
         {}},
        {"a game the user deleted", {kBase[0], kBase[2]}, kBase, {kBase[0], kBase[2]}, {}},
        {"a game the user deleted that the maker changed",
         {kBase[0], kBase[2]},
         {kBase[0], row({"Quake", "god", "new notes", "4"}), kBase[2]},
         {kBase[0], row({"Quake", "god", "new notes", "4"}), kBase[2]},
         {Kind::ReturnedDeleted}},
        {"a game both added, differently",
         {kBase[0], kBase[1], kBase[2], row({"Hexen", "satan", "-", "-"})},
         {kBase[0], kBase[1], kBase[2], row({"Hexen", "casper", "-", "-"})},
         {kBase[0], kBase[1], kBase[2], row({"Hexen", "satan", "-", "-"})},
         {Kind::Conflict}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const games::MergeResult r =
            games::mergeGames(table(kBase), table(c.yours), table(c.fresh));
        EXPECT_EQ(r.merged.columns, kColumns);
        EXPECT_EQ(r.merged.rows, c.merged);
        // Each merged row that stands for one of the new database's holds
        // that game.
        ASSERT_EQ(r.freshRows.size(), r.merged.rows.size());
        // An entry without a value marks a merged row that has no counterpart in the new database.
        // Only the names are compared, since the other fields may rightly hold the user's values,
        // and at() throws if an index lies outside the maker's rows.
        for (std::size_t i = 0; i < r.freshRows.size(); ++i)
            if (r.freshRows[i]) {
                EXPECT_EQ(r.merged.rows[i][0], c.fresh.at(*r.freshRows[i])[0]);
            }
        std::vector<Kind> kinds;
        for (const MergeNote& n : r.notes)
            kinds.push_back(n.kind);
        EXPECT_EQ(kinds, c.notes) << games::describeMerge(r);
        EXPECT_FALSE(r.withoutBase);
    }
}

// Guards against a conflict that does not say whose value won and what the
// maker's was.
TEST(MergeGames, ConflictNamesTheGameTheFieldAndBothValues) {
    // The third row is the second Doom. Its comment is "second Doom" in the base, "mine" in the
    // user's copy and "theirs" in the maker's, so all three differ and the user's value wins with
    // a note.
    const games::MergeResult r = games::mergeGames(
        table(kBase), table({kBase[0], kBase[1], row({"Doom", "idkfa", "mine", "3"})}),
        table({kBase[0], kBase[1], row({"Doom", "idkfa", "theirs", "3"})}));
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].game, "Doom");
    // Ordinals count from zero among games of the same name, while the message below counts from
    // one, hence "#2" for ordinal 1.
    EXPECT_EQ(r.notes[0].ordinal, 1u);
    EXPECT_EQ(r.notes[0].column, "Comments");
    EXPECT_EQ(r.notes[0].yours, Value("mine"));
    EXPECT_EQ(r.notes[0].makers, Value("theirs"));
    // A conflict the user wins still counts as a carried field, which is why the summary says 1
    // field although the only change was disputed.
    EXPECT_EQ(games::describeMerge(r),
              "1 field of yours carried into the new database, and 0 games of yours kept.\n"
              "\"Doom\" (#2), Comments: kept yours, \"mine\"; the new database has \"theirs\".");
}

// Guards against a change silently lost because the new database dropped its
// column.
TEST(MergeGames, AChangeToAColumnTheNewDatabaseLacksIsReported) {
    const std::vector<std::string> fewer = {"Name Of Game", "Cheat 1", "Comments"};
    // The user changed Quake's rating from 4 to 1, and the maker's table has no Rating column. The
    // ratings of the two Dooms are as in the base, so losing them is no loss of the user's work
    // and exactly one note is expected.
    const games::MergeResult r = games::mergeGames(
        table(kBase), table({kBase[0], row({"Quake", "god", "-", "1"}), kBase[2]}),
        table({row({"Doom", "iddqd", "-"}), row({"Quake", "god", "-"}),
               row({"Doom", "idkfa", "second Doom"})},
              fewer));
    EXPECT_EQ(r.merged.columns, fewer);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].kind, Kind::NotCarried);
    EXPECT_EQ(r.notes[0].column, "Rating");
    EXPECT_EQ(r.notes[0].yours, Value("1"));
}

// Guards against a copy without a base losing the user's comments: every
// field the user filled in that differs is carried, every game the new
// database lacks is kept, and the report says there was no base.
TEST(MergeGames, WithoutABaseEveryFilledFieldAndEveryMissingGameIsCarried) {
    // Each row tests one thing: Doom has a comment the maker lacks, Quake has an empty cheat where
    // the maker has "god", and Descent is missing from the maker's table.
    const Rows yours = {row({"Doom", "iddqd", "my note", "5"}), row({"Quake", "", "-", "4"}),
                        row({"Descent", "gabbagabbahey", "-", "-"})};
    const Rows fresh = {row({"Doom", "iddqd", "-", "5"}), row({"Quake", "god", "-", "4"})};
    const games::MergeResult r = games::mergeGames(std::nullopt, table(yours), table(fresh));
    EXPECT_TRUE(r.withoutBase);
    // Quake comes out as the maker has it, because an empty field does not count as filled in. The
    // parentheses around Rows keep the commas inside its braces from splitting the macro's
    // arguments.
    EXPECT_EQ(r.merged.rows, (Rows{row({"Doom", "iddqd", "my note", "5"}), fresh[1], yours[2]}));
    // Only Doom's comment counts. Its other fields equal the maker's, and Descent is counted as a
    // game below, not by its fields.
    EXPECT_EQ(r.fieldsCarried, 1u);
    EXPECT_EQ(r.gamesAdded, 1u);
    EXPECT_NE(games::describeMerge(r).find("a merge without a base"), std::string::npos);
}

// Neither table has a row, so the header alone must cause the refusal.
TEST(MergeGames, ATableWithoutNamesIsRefused) {
    EXPECT_THROW(games::mergeGames(std::nullopt, table({}, {"Title"}), table({})),
                 std::invalid_argument);
}

} // namespace

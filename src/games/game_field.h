#pragma once

#include <array>
#include <string_view>

// The eighteen fields of a `Games` record that the program relies on, in the
// order the record set keeps them. Other fields of the table are ignored.
enum class GameField : int {
    NameOfGame,
    Cheat1,
    Cheat2,
    Cheat3,
    Cheat4,
    Cheat5,
    Cheat6,
    Cheat7,
    Cheat8,
    Disc1,
    Disc2,
    Disc3,
    Disc4,
    Disc5,
    Disc6,
    Disc7,
    Disc8,
    Comments,
};

inline constexpr int gameFieldCount = 18;

// Field names exactly as the table spells them, blanks included: a blank
// stands between "Cheat" and its digit, none between "Disc" and its digit.
inline constexpr std::array<std::string_view, gameFieldCount> gameFieldNames = {
    "Name Of Game", "Cheat 1", "Cheat 2", "Cheat 3", "Cheat 4", "Cheat 5",
    "Cheat 6",      "Cheat 7", "Cheat 8", "Disc1",   "Disc2",   "Disc3",
    "Disc4",        "Disc5",   "Disc6",   "Disc7",   "Disc8",   "Comments",
};

constexpr std::string_view fieldName(GameField field) {
    return gameFieldNames[static_cast<std::size_t>(field)];
}

// Cheat n (1..8) and its description Disc n form the n-th cheat row.
constexpr GameField cheatField(int n) {
    return static_cast<GameField>(static_cast<int>(GameField::Cheat1) + n - 1);
}
constexpr GameField discField(int n) {
    return static_cast<GameField>(static_cast<int>(GameField::Disc1) + n - 1);
}

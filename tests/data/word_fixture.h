#pragma once

// Games whose words are written every way the word search must see through:
// letter case, accents, apostrophes, hyphens and other punctuation between
// words, and text that is not Latin. Shared by the tests of the word index,
// of the window that searches it and of `cheatsdb find`.

#include "support/games_fixture.h"

namespace fixture {

inline Game wordGame(const QString& name, const QString& code, const QString& description,
                     const std::optional<QString>& comment,
                     const std::optional<QString>& code2 = std::nullopt,
                     const std::optional<QString>& description2 = std::nullopt) {
    Game game;
    game[std::size_t(GameField::NameOfGame)] = name;
    game[std::size_t(GameField::Cheat1)] = code;
    game[std::size_t(GameField::Disc1)] = description;
    game[std::size_t(GameField::Cheat2)] = code2;
    game[std::size_t(GameField::Disc2)] = description2;
    game[std::size_t(GameField::Comments)] = comment;
    return game;
}

inline QList<Game> wordGames() {
    return {
        wordGame(QStringLiteral("Doom"), QStringLiteral("IDDQD"),
                 QStringLiteral("God mode: Invincibility"),
                 QStringLiteral("Type the codes during play."), QStringLiteral("IDKFA"),
                 QStringLiteral("All weapons & keys")),
        wordGame(QStringLiteral("Pokémon Rot"), QStringLiteral("Mew-Glitch"),
                 QStringLiteral("Fängt Mew im Gras"), QStringLiteral("Über-schnell")),
        wordGame(QStringLiteral("Сталкер"), QStringLiteral("god"),
                 QStringLiteral("Бессмертие (immortality)"), std::nullopt),
        wordGame(QStringLiteral("Yoshi's Island"), QStringLiteral("L,R,L,R"),
                 QStringLiteral("Invincible Yoshi"), QStringLiteral("It's the O'Neil trick")),
        wordGame(QStringLiteral("Ökö Wars"), QStringLiteral("up-up-down"),
                 QStringLiteral("Crème brûlée mode"), QStringLiteral("")),
        wordGame(QStringLiteral("Half-Life"), QStringLiteral("impulse 101"),
                 QStringLiteral("all weapons"), std::nullopt),
    };
}

} // namespace fixture

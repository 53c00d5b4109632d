#pragma once

// Builds Games databases for the Qt tests from records written in the test,
// through the same buildGames that `cheatsdb build` runs, in the test's own
// process: every test gets its own file in its own temporary directory.
//
// BUILD calls the test's build(...) helper (the windows' tests have theirs
// from support/window_test.h, which also defines OPEN), which checks with
// QVERIFY, and ends the test when it failed: a failed QVERIFY in a helper
// returns from the helper only.

#include "games/game_field.h"
#include "support/build_games.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>
#include <array>
#include <optional>

#define BUILD(...)                                                                                 \
    do {                                                                                           \
        build(__VA_ARGS__);                                                                        \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

namespace fixture {

// One Games record; a field left as nullopt is NULL.
using Game = std::array<std::optional<QString>, gameFieldCount>;

// A record whose every field names itself and the game, "Doom: Cheat 6", so a
// test can see which field a box shows.
inline Game namedGame(const QString& name) {
    Game game;
    game[0] = name;
    for (int f = 1; f < gameFieldCount; ++f) {
        const std::string_view field = fieldName(static_cast<GameField>(f));
        game[std::size_t(f)] = name + QStringLiteral(": ") +
                               QString::fromLatin1(field.data(), qsizetype(field.size()));
    }
    return game;
}

inline QString csvValue(const std::optional<QString>& value) {
    if (!value)
        return {}; // NULL: an empty field without quotes
    QString quoted = *value;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

inline QByteArray gamesCsv(const QList<Game>& games) {
    QStringList lines;
    QStringList header;
    for (const std::string_view name : gameFieldNames)
        header << u'"' + QString::fromLatin1(name.data(), qsizetype(name.size())) + u'"';
    lines << header.join(u',');
    for (const Game& game : games) {
        QStringList cells;
        for (const auto& value : game)
            cells << csvValue(value);
        lines << cells.join(u',');
    }
    return (lines.join(u'\n') + u'\n').toUtf8();
}

// Writes `records` as a Games table to `mdbPath`. Returns an empty string on
// success, else what went wrong.
inline QString buildGames(const QList<Game>& records, const QString& mdbPath) {
    const QByteArray csv = gamesCsv(records);
    return QString::fromStdString(
        testsupport::buildGamesFile(std::string_view(csv.constData(), std::size_t(csv.size())),
                                    QFile::encodeName(mdbPath).toStdString()));
}

// A file from the reference corpus, or an empty string when it is absent.
inline QString corpusFile(const QString& relative) {
    const QString path = QStringLiteral(ZENTORRA_CORPUS_DIR) + u'/' + relative;
    return QFile::exists(path) ? path : QString();
}

} // namespace fixture

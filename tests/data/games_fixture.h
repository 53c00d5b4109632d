#pragma once

// Builds Games databases for tests with our own builder, `cheatsdb build`,
// from records written in the test: every test gets its own file in its own
// temporary directory.

#include "games/game_field.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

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

// Writes `games` as a Games table to `mdbPath`. Returns an empty string on
// success, else what went wrong.
inline QString buildGames(const QList<Game>& games, const QString& mdbPath) {
    const QString csvPath = mdbPath + QStringLiteral(".csv");
    QFile csv(csvPath);
    if (!csv.open(QIODevice::WriteOnly) || csv.write(gamesCsv(games)) < 0)
        return QStringLiteral("cannot write ") + csvPath;
    csv.close();
    QProcess builder;
    builder.start(QStringLiteral(CHEATSDB), {QStringLiteral("build"), csvPath, mdbPath});
    if (!builder.waitForFinished(60000) || builder.exitStatus() != QProcess::NormalExit ||
        builder.exitCode() != 0)
        return QStringLiteral("cheatsdb build failed: ") +
               QString::fromLocal8Bit(builder.readAllStandardError());
    QFile::remove(csvPath);
    return {};
}

// A file from the reference corpus, or an empty string when it is absent.
inline QString corpusFile(const QString& relative) {
    const QString path = QStringLiteral(ZENTORRA_CORPUS_DIR) + u'/' + relative;
    return QFile::exists(path) ? path : QString();
}

} // namespace fixture

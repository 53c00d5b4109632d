#pragma once

// The base of the Qt tests that work on files. Each test function runs in an
// empty temporary directory of its own, into which it builds or copies the
// database. Knows nothing of the windows: the data layer's tests use it too.

#include "support/games_fixture.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TempDirTest : public QObject {
  protected:
    // A new empty directory for what runs next; the one before goes with
    // everything in it. Called from init(), or initTestCase() for a class
    // whose functions share one directory.
    void startInNewDirectory() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY2(dir_->isValid(), qPrintable(dir_->errorString()));
    }
    QString directory() const { return dir_->path(); }
    QString filePath(const QString& name) const { return dir_->filePath(name); }
    // The database in directory(), where the program looks for it.
    QString mdbPath() const { return filePath(QStringLiteral("cheats.mdb")); }

    // Writes `games` as the database, replacing one there; BUILD(...) ends
    // the test when that failed.
    void build(const QList<fixture::Game>& games) {
        const QString error = fixture::buildGames(games, mdbPath());
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // Copies the file `source` in as the database.
    void copyDatabase(const QString& source) {
        QFile::remove(mdbPath());
        QVERIFY2(QFile::copy(source, mdbPath()), qPrintable(source));
    }

  private:
    std::unique_ptr<QTemporaryDir> dir_;
};

#pragma once

// The base of the windows' Qt tests. Each test function runs in an empty
// temporary directory of its own, the program directory of the windows it
// opens, into which it builds or copies the database; the main window opens
// there the way the program starts it.

#include "app/main_window.h"
#include "support/games_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class WindowTest : public QObject {
  protected:
    // A new empty directory for what runs next; the one before goes with
    // everything in it. Called from init(), or initTestCase() for a class
    // whose functions share one set of windows.
    void startInNewDirectory() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY2(dir_->isValid(), qPrintable(dir_->errorString()));
    }
    QString directory() const { return dir_->path(); }
    QString filePath(const QString& name) const { return dir_->filePath(name); }
    // The database the main window opens in directory().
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

    // The main window of `programDirectory` (directory() unless given),
    // shown and given the activation, which opens the database. A window
    // that did not become active fails the test; it is returned all the same.
    std::unique_ptr<MainWindow> openMainWindow(const QString& programDirectory = {}) {
        auto window = std::make_unique<MainWindow>(programDirectory.isEmpty() ? directory()
                                                                              : programDirectory);
        beforeShowing(*window);
        window->show();
        window->activateWindow();
        [&] { QVERIFY(QTest::qWaitForWindowActive(window.get())); }();
        return window;
    }

    // What a test class does to every main window it opens before the window
    // opens its database, such as watching its models.
    virtual void beforeShowing(MainWindow&) {}

  private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// Builds the database with BUILD(...), then opens the main window with
// openMainWindow() as `window`; ends the test when either failed.
#define OPEN(window, ...)                                                                          \
    BUILD(__VA_ARGS__);                                                                            \
    auto window = openMainWindow();                                                                \
    if (QTest::currentTestFailed())                                                                \
    return

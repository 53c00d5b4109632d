#pragma once

// The base of the windows' Qt tests: the temporary directory of each test
// function (support/temp_dir_test.h) is the program directory of the windows
// it opens; the main window opens there the way the program starts it.

#include "app/main_window.h"
#include "support/temp_dir_test.h"

#include <QTest>
#include <memory>

class WindowTest : public TempDirTest {
  protected:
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
};

// Builds the database with BUILD(...), then opens the main window with
// openMainWindow() as `window`; ends the test when either failed.
#define OPEN(window, ...)                                                                          \
    BUILD(__VA_ARGS__);                                                                            \
    auto window = openMainWindow();                                                                \
    if (QTest::currentTestFailed())                                                                \
    return

#pragma once

// Every window of the program, built over `main` (which opens no database
// until it is shown), for the tests that look at all of them at once: the
// main window first, then the About window, the registration window, the
// Welcome (Please Read) window, Copyright Info, the game window, the merge's
// summary and Find in Cheats. Each is owned by the window it opens from.

#include "app/main_window.h"
#include "editing/game_window.h"
#include "finding/find_window.h"
#include "help/about_window.h"
#include "help/copyright_window.h"
#include "help/questions_window.h"
#include "merging/merge_summary_window.h"
#include "registration/registration_window.h"

#include <QList>

inline QList<QWidget*> everyWindow(MainWindow* main, const QString& programDirectory) {
    auto* about = new AboutWindow(main);
    return {main,
            about,
            new RegistrationWindow(programDirectory, main),
            new QuestionsWindow(main),
            new CopyrightWindow(about),
            new GameWindow(main),
            new MergeSummaryWindow(main),
            new FindWindow(main->dataSource(), main)};
}

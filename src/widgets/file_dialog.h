#pragma once

#include <QString>
#include <optional>

class QWidget;

// The program's question "which file?": the platform's open dialog.
//
// Tests answer it without showing anything: while an answer is set, each
// question returns it at once (an empty one as if the user cancelled), so
// nothing races the event loop.
class FileDialog {
  public:
    // A database to open, or an empty string when the user cancelled.
    static QString chooseDatabase(QWidget* parent, const QString& title);

    // Test hook: answer every question with `answer` until reset with nullopt.
    static void setAnswerForTests(std::optional<QString> answer);
};

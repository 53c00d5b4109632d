#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// The program's message boxes: a prompt, an icon, a title and one OK button;
// or, for a question, Yes and No, with No the answer Enter and Esc give.
//
// A prompt's lines are separated by a single carriage return, as the
// program's fixed texts are written; Qt breaks lines only at a line feed, so
// each carriage return is shown as a line break of its own.
//
// Tests answer them without showing anything: while an answer is set, each
// box returns it at once and is kept in a log the test can read, so nothing
// races the event loop.
class MessageBox {
  public:
    struct Shown {
        QMessageBox::Icon icon;
        QString title;
        QString text;      // as given, lines separated by carriage returns
        QStringList lines; // as shown, one entry a line
    };

    // The prompt's lines, split at each carriage return.
    static QStringList promptLines(const QString& text);

    static QMessageBox::StandardButton information(QWidget* parent, const QString& title,
                                                   const QString& text);
    static QMessageBox::StandardButton critical(QWidget* parent, const QString& title,
                                                const QString& text);
    // Yes or No.
    static QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                                const QString& text);

    // Test hooks: answer every box with `answer` until reset with nullopt.
    static void setAnswerForTests(std::optional<QMessageBox::StandardButton> answer);
    // The boxes answered by the hook since the last call, oldest first.
    static QList<Shown> takeAnsweredForTests();

  private:
    static QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton safe = QMessageBox::Ok);
};

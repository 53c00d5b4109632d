/*
 * The public boxes differ only in icon and buttons, and all end in show(). It either returns the
 * preset answer and logs the call, or runs a modal box and waits for it to close. Both ways split
 * the text with promptLines(), so the log holds the lines a user would see.
 */
#include "message_box.h"

namespace {

std::optional<QMessageBox::StandardButton> testAnswer;
QList<MessageBox::Shown> answered;

} // namespace

// Empty parts are kept: "a\r\rb" gives "a", "" and "b", so a doubled return shows as a blank line.
QStringList MessageBox::promptLines(const QString& text) {
    return text.split(QLatin1Char('\r'));
}

QMessageBox::StandardButton MessageBox::information(QWidget* parent, const QString& title,
                                                    const QString& text) {
    return show(parent, QMessageBox::Information, title, text);
}

QMessageBox::StandardButton MessageBox::critical(QWidget* parent, const QString& title,
                                                 const QString& text) {
    return show(parent, QMessageBox::Critical, title, text);
}

QMessageBox::StandardButton MessageBox::question(QWidget* parent, const QString& title,
                                                 const QString& text) {
    // Nothing is done unless asked for in so many words: a key pressed
    // without looking keeps what is there.
    return show(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No);
}

void MessageBox::setAnswerForTests(std::optional<QMessageBox::StandardButton> answer) {
    testAnswer = answer;
    // Resetting with nullopt empties the log too, so take the logged boxes first.
    answered.clear();
}

QList<MessageBox::Shown> MessageBox::takeAnsweredForTests() {
    return std::exchange(answered, {});
}

QMessageBox::StandardButton MessageBox::show(QWidget* parent, QMessageBox::Icon icon,
                                             const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton safe) {
    if (testAnswer) {
        answered.append({icon, title, text, promptLines(text)});
        return *testAnswer;
    }
    QMessageBox box(icon, title, promptLines(text).join(QLatin1Char('\n')), buttons, parent);
    // Left to guess, Qt would render a text that looks like HTML as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(safe);
    // The title bar's close box gives this button too: a dismissed question returns No.
    box.setEscapeButton(safe);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

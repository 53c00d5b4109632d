/*
 * Gets a database path from Qt's open dialog, unless a preset answer is held; that one returns at
 * once and stays in force for later calls.
 */
#include "file_dialog.h"

#include <QCoreApplication>
#include <QFileDialog>

namespace {

std::optional<QString> chosenForTests;

} // namespace

QString FileDialog::chooseDatabase(QWidget* parent, const QString& title) {
    if (chosenForTests)
        return *chosenForTests;
    return QFileDialog::getOpenFileName(
        parent, title, QString(),
        QCoreApplication::translate("FileDialog", "Databases (*.mdb);;All files (*)"));
}

void FileDialog::setAnswerForTests(std::optional<QString> answer) {
    chosenForTests = std::move(answer);
}

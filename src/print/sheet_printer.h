#pragma once

#include "print/cheat_sheet.h"

#include <QString>
#include <QStringList>
#include <optional>

class LineOutput;
class QPrinterInfo;
class QWidget;

// Puts a cheat sheet on paper: on the default printer, without a print
// dialog; with no printer, after saying so, in a PDF file the user chooses.
// Failures are told in message boxes titled like `parent`.
class SheetPrinter {
  public:
    static void print(QWidget* parent, const CheatSheet& sheet);

    // Each returns an empty string on success, else what went wrong.
    static QString printOn(const QPrinterInfo& printer, const CheatSheet& sheet,
                           const QDateTime& printedAt);
    static QString savePdf(const QString& path, const CheatSheet& sheet,
                           const QDateTime& printedAt);

    // The file name offered for the PDF: the game's name, with the
    // characters a file name cannot hold replaced, cut short to fit a file
    // name's 255 bytes of UTF-8, and ".pdf".
    static QString pdfFileName(const QString& gameName);

    // Test hooks. While an output is set, sheets are written to it and no
    // printer is looked for.
    static void setOutputForTests(LineOutput* output);
    // While set, the PDF save dialog is not shown and returns `path` (an
    // empty path cancels it); the paths it would have proposed are kept.
    static void setPdfPathForTests(std::optional<QString> path);
    static QStringList takeProposedPdfPathsForTests();

  private:
    static QString askPdfPath(QWidget* parent, const QString& proposed);
};

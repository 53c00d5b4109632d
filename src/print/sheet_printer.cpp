#include "sheet_printer.h"

#include "print/painter_line_output.h"
#include "widgets/message_box.h"

#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QWidget>
#include <cups/cups.h>

namespace {

LineOutput* outputForTests = nullptr;
std::optional<QString> pdfPathForTests;
QStringList proposedPdfPaths;

const QMarginsF pageMargins(10, 10, 10, 10); // millimetres

// The most bytes a file name takes on the common file systems.
constexpr qsizetype maxFileNameBytes = 255;

// The longest start of `name` whose UTF-8 takes at most `bytes`, ending
// between two graphemes, so that no character is split nor an accent torn
// from its letter.
QString cutToBytes(const QString& name, qsizetype bytes) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    qsizetype end = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        bytes -= QStringView(name).sliced(end, next - end).toUtf8().size();
        if (bytes < 0)
            break;
        end = next;
    }
    return name.first(end);
}

QString titleOf(const CheatSheet& sheet) {
    return QStringLiteral("Cheat codes For ") + sheet.gameName;
}

// The paper a PDF is laid out on, where no printer says which.
QPageSize localPaper() {
    return QPageSize(QLocale::system().measurementSystem() == QLocale::ImperialUSSystem
                         ? QPageSize::Letter
                         : QPageSize::A4);
}

// Qt hands the finished job to CUPS and does not look at the answer; a job
// the server refused (a queue that rejects jobs, a server gone away) is known
// only from the status CUPS kept for this thread's last request.
QString cupsRefusal() {
    if (cupsLastError() < IPP_STATUS_ERROR_BAD_REQUEST)
        return {};
    return QString::fromUtf8(cupsLastErrorString());
}

} // namespace

void SheetPrinter::print(QWidget* parent, const CheatSheet& sheet) {
    const QDateTime printedAt = QDateTime::currentDateTime();
    if (outputForTests) {
        writeCheatSheet(*outputForTests, sheet, printedAt);
        return;
    }
    const QString title = parent ? parent->window()->windowTitle() : QString();

    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (!printer.isNull()) {
        const QString fault = printOn(printer, sheet, printedAt);
        if (!fault.isEmpty())
            MessageBox::critical(parent, title,
                                 QStringLiteral("The cheat sheet could not be printed on %1:\r%2")
                                     .arg(printer.printerName(), fault));
        return;
    }

    const QStringList printers = QPrinterInfo::availablePrinterNames();
    QString why = printers.isEmpty()
                      ? QStringLiteral("No printer is set up, or the printing service (CUPS) "
                                       "is not running.")
                      : QStringLiteral("None of the printers (%1) is the default printer.")
                            .arg(printers.join(QStringLiteral(", ")));
    MessageBox::information(parent, title,
                            QStringLiteral("The cheat sheet cannot be printed: ") + why +
                                QStringLiteral("\rYou can save it as a PDF file instead."));

    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString path = askPdfPath(parent, QDir(folder).filePath(pdfFileName(sheet.gameName)));
    if (path.isEmpty())
        return;
    const QString fault = savePdf(path, sheet, printedAt);
    if (!fault.isEmpty())
        MessageBox::critical(parent, title,
                             QStringLiteral("The cheat sheet could not be saved as %1:\r%2")
                                 .arg(QDir::toNativeSeparators(path), fault));
}

QString SheetPrinter::printOn(const QPrinterInfo& info, const CheatSheet& sheet,
                              const QDateTime& printedAt) {
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(titleOf(sheet));
    printer.setPageMargins(pageMargins, QPageLayout::Millimeter);
    PainterLineOutput out(printer);
    if (!out.isActive())
        return QStringLiteral("the print job could not be started.");
    if (!writeCheatSheet(out, sheet, printedAt) || printer.printerState() == QPrinter::Error)
        return QStringLiteral("the print job could not be finished.");
    return cupsRefusal();
}

QString SheetPrinter::savePdf(const QString& path, const CheatSheet& sheet,
                              const QDateTime& printedAt) {
    // The file appears whole or not at all; an old file of that name stays
    // as it was until the new one is complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    QPdfWriter writer(&file);
    writer.setTitle(titleOf(sheet));
    writer.setCreator(QStringLiteral("Zentorra Game Cheats"));
    writer.setPageLayout(
        QPageLayout(localPaper(), QPageLayout::Portrait, pageMargins, QPageLayout::Millimeter));
    {
        PainterLineOutput out(writer);
        if (!out.isActive() || !writeCheatSheet(out, sheet, printedAt))
            return QStringLiteral("the PDF could not be written.");
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString SheetPrinter::pdfFileName(const QString& gameName) {
    QString name = gameName.trimmed();
    // Not in a file name here or on the other common systems.
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : name) {
        if (forbidden.contains(c) || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    const QString fallback = QStringLiteral("Cheat codes");
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(fallback);
    const QString extension = QStringLiteral(".pdf");
    name = cutToBytes(name, maxFileNameBytes - extension.size());
    // Only a single grapheme longer than a file name leaves nothing.
    return (name.isEmpty() ? fallback : name) + extension;
}

void SheetPrinter::setOutputForTests(LineOutput* output) {
    outputForTests = output;
}

void SheetPrinter::setPdfPathForTests(std::optional<QString> path) {
    pdfPathForTests = std::move(path);
    proposedPdfPaths.clear();
}

QStringList SheetPrinter::takeProposedPdfPathsForTests() {
    return std::exchange(proposedPdfPaths, {});
}

QString SheetPrinter::askPdfPath(QWidget* parent, const QString& proposed) {
    if (pdfPathForTests) {
        proposedPdfPaths << proposed;
        return *pdfPathForTests;
    }
    QFileDialog dialog(parent, QStringLiteral("Save the cheat sheet as PDF"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("PDF files (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

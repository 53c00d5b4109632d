#pragma once

// The sample's "Doom" record as a sheet, and readers for the PDFs the sheet
// becomes: poppler's pdftotext, as text laid out in columns and as words with
// their places on the page.

#include "print/cheat_sheet.h"

#include <QList>
#include <QProcess>
#include <QRectF>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace sheet {

// The sample database's "Doom", in printed order: codes 1 to 5, then 8, 7, 6.
inline CheatSheet doom() {
    CheatSheet sheet;
    sheet.gameName = QStringLiteral("Doom");
    sheet.comment = QStringLiteral("Type the codes during play.");
    sheet.rows = {{
        {QStringLiteral("IDDQD"), QStringLiteral("God mode")},
        {QStringLiteral("IDKFA"), QStringLiteral("All weapons, ammo, keys and full armor")},
        {QStringLiteral("IDFA"), QStringLiteral("All weapons, ammo and full armor (no keys)")},
        {QStringLiteral("IDSPISPOPD"), QStringLiteral("No clipping (walk through walls)")},
        {QStringLiteral("IDCLEV##"), QStringLiteral("Warp to episode and map, e.g. IDCLEV13")},
        {QStringLiteral("IDCHOPPERS"), QStringLiteral("Chainsaw")},
        {QStringLiteral("IDBEHOLD"), QStringLiteral("Power-up menu: then V, S, I, R, A or L")},
        {QStringLiteral("IDDT"), QStringLiteral("Full automap; type again to show all things")},
    }};
    return sheet;
}

// Runs a poppler tool; its standard output, or an empty string with `error`
// set.
inline QString runTool(const QString& tool, const QStringList& arguments, QString* error) {
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        *error = tool + QStringLiteral(" is not installed (Debian: poppler-utils)");
        return {};
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = tool + QStringLiteral(" failed: ") +
                 QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of `pdf` with its columns kept, pages separated by form feeds.
inline QString layoutText(const QString& pdf, QString* error) {
    return runTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), pdf, QStringLiteral("-")}, error);
}

struct Word {
    int page;   // from 1
    QRectF box; // in points from the page's top left
    QString text;
};

// Every word of `pdf` with its bounding box.
inline QList<Word> words(const QString& pdf, QString* error) {
    const QString html = runTool(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}, error);
    QList<Word> found;
    QXmlStreamReader xml(html);
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            const auto a = xml.attributes();
            const double xMin = a.value(QLatin1String("xMin")).toDouble();
            const double yMin = a.value(QLatin1String("yMin")).toDouble();
            const double xMax = a.value(QLatin1String("xMax")).toDouble();
            const double yMax = a.value(QLatin1String("yMax")).toDouble();
            found.append(
                {page, QRectF(QPointF(xMin, yMin), QPointF(xMax, yMax)), xml.readElementText()});
        }
    }
    return found;
}

} // namespace sheet

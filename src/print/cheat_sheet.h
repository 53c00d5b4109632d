#pragma once

#include <QDateTime>
#include <QString>
#include <array>

class LineOutput;

// What a cheat sheet prints: the texts the main window's boxes show, taken
// as they stand when the user asks for the sheet.
struct CheatSheet {
    struct Row {
        QString code;
        QString description;
    };

    QString gameName;
    QString comment;
    // In printed order, top to bottom.
    std::array<Row, 8> rows;
};

// Writes `sheet` to `out` as one document and ends it: the title, the
// comment, the underlined heading, the eight rows, blank lines down the page
// and the footer, which gives `printedAt` in the system locale's short date
// and time forms. Returns what out.endDoc() returned.
bool writeCheatSheet(LineOutput& out, const CheatSheet& sheet, const QDateTime& printedAt);

// The footer's date and time, each in the system locale's short form.
QString footerDate(const QDate& date);
QString footerTime(const QTime& time);

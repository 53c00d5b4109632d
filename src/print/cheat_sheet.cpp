/*
 * Lays out a cheat sheet as a run of operations on a LineOutput, so the same layout can be painted
 * or recorded. Font settings persist in the output, which makes their place among the blank lines
 * and zones part of the layout. The title relies on the starting size of a fresh output, and the
 * document is ended here as the last step.
 */
#include "cheat_sheet.h"

#include "print/line_output.h"

#include <QLocale>

namespace {

// An empty line takes the height of a line in the font size in force.
void emptyLines(LineOutput& out, int count) {
    for (int i = 0; i < count; ++i) {
        out.write(QString());
        out.endOfLine();
    }
}

void threeZones(LineOutput& out) {
    out.zone();
    out.zone();
    out.zone();
}

} // namespace

QString footerDate(const QDate& date) {
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString footerTime(const QTime& time) {
    return QLocale::system().toString(time, QLocale::ShortFormat);
}

bool writeCheatSheet(LineOutput& out, const CheatSheet& sheet, const QDateTime& printedAt) {
    // Bold holds for the whole sheet; the title keeps the size the output
    // starts with.
    out.setFontName(QStringLiteral("Times New Roman"));
    out.setFontBold(true);

    out.blanks(15);
    out.write(QStringLiteral("Cheat codes For "));
    out.write(sheet.gameName);
    out.write(QStringLiteral("."));
    out.endOfLine();

    // Set ahead of the empty lines, since their height and the zone widths below follow the font
    // in force.
    out.setFontSize(13);
    emptyLines(out, 3);
    out.write(QStringLiteral("Comments "));
    out.write(sheet.comment);
    out.endOfLine();
    emptyLines(out, 1);

    out.setFontUnderline(true);
    out.blanks(7);
    out.write(QStringLiteral("Cheat Code"));
    threeZones(out);
    out.blanks(2);
    out.write(QStringLiteral("Discription"));
    out.endOfLine();
    out.setFontUnderline(false);

    for (const CheatSheet::Row& row : sheet.rows) {
        emptyLines(out, 1);
        out.blanks(5);
        out.write(row.code);
        // Zones count from where the code ends: at 65 points each, a code ending at 50 puts its
        // description at 195, one ending at 70 at 260.
        threeZones(out);
        out.write(row.description);
        out.endOfLine();
    }
    emptyLines(out, 27);

    out.setFontSize(4);
    out.blanks(20);
    out.write(QStringLiteral("Printed By Zentorra On "));
    out.write(footerDate(printedAt.date()));
    out.write(QStringLiteral(" "));
    out.write(footerTime(printedAt.time()));
    out.write(QStringLiteral(". CHEATER!!!!!"));
    out.endOfLine();

    return out.endDoc();
}

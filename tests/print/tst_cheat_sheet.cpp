/*
 * Checks the printed cheat sheet at two levels. Some tests give writeCheatSheet a recording line
 * output and compare the steps it asks for; others let SheetPrinter write a real PDF and read its
 * text or word boxes back, so that columns, wrapping and page breaks are measured on the finished
 * page. The remaining tests cover the file name proposed for a game and a save that must fail.
 * Each sheet is printed with the same fixed time, which makes the footer predictable, and
 * expectedSequence and nextZone work out the expected results independently of the printing code.
 */
#include "print/cheat_sheet.h"
#include "print/sheet_printer.h"
#include "recording_line_output.h"
#include "sheet_support.h"
#include "support/window_test.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// Passed in as the printing time, so that the footer can be compared exactly instead of depending
// on the clock.
const QDateTime printedAt(QDate(2024, 3, 9), QTime(14, 5, 7));

// Where the page's writing starts: the margin, 10 mm.
constexpr double marginPoints = 10 / 25.4 * 72;
// One print zone in the rows' 13-point type.
constexpr double zonePoints = 5 * 13;
// A blank of 13-point Times New Roman bold (its metric twin Liberation Serif
// here): a quarter of an em.
constexpr double blankPoints = 13 / 4.0;

// The sequence a sheet must ask of its line output, step by step.
QStringList expectedSequence(const QString& name, const QString& comment,
                             const QList<std::pair<QString, QString>>& rows) {
    // The title's items come before the font size is set to 13, so the title is written in the
    // size the output starts with.
    QStringList s = {QStringLiteral("font name Times New Roman"),
                     QStringLiteral("bold on"),
                     QStringLiteral("blanks 15"),
                     QStringLiteral("item Cheat codes For "),
                     QStringLiteral("item ") + name,
                     QStringLiteral("item ."),
                     QStringLiteral("end of line"),
                     QStringLiteral("font size 13")};
    // An empty line is an item without text and then an end of line, not an end of line alone; the
    // recording tells the two apart.
    const QStringList emptyLine = {QStringLiteral("item "), QStringLiteral("end of line")};
    s << emptyLine << emptyLine << emptyLine;
    s << QStringLiteral("item Comments ") << QStringLiteral("item ") + comment
      << QStringLiteral("end of line");
    s << emptyLine;
    // The underline spans the blanks and zones of the heading as well and goes off only after the
    // line has ended.
    s << QStringLiteral("underline on") << QStringLiteral("blanks 7")
      << QStringLiteral("item Cheat Code") << QStringLiteral("zone") << QStringLiteral("zone")
      << QStringLiteral("zone") << QStringLiteral("blanks 2") << QStringLiteral("item Discription")
      << QStringLiteral("end of line") << QStringLiteral("underline off");
    // Each row takes two lines, an empty one and its text, so eight rows make sixteen lines.
    for (const auto& [code, description] : rows) {
        s << emptyLine;
        s << QStringLiteral("blanks 5") << QStringLiteral("item ") + code << QStringLiteral("zone")
          << QStringLiteral("zone") << QStringLiteral("zone")
          << QStringLiteral("item ") + description << QStringLiteral("end of line");
    }
    // With eight rows, 50 lines stand above the footer: 7 down to the heading, 16 for the rows and
    // these 27.
    for (int i = 0; i < 27; ++i)
        s << emptyLine;
    // The date and the time are formatted here in the system locale's short forms, so the
    // expectation follows the machine's locale. The item between them is a single blank.
    s << QStringLiteral("font size 4") << QStringLiteral("blanks 20")
      << QStringLiteral("item Printed By Zentorra On ")
      << QStringLiteral("item ") +
             QLocale::system().toString(printedAt.date(), QLocale::ShortFormat)
      << QStringLiteral("item  ")
      << QStringLiteral("item ") +
             QLocale::system().toString(printedAt.time(), QLocale::ShortFormat)
      << QStringLiteral("item . CHEATER!!!!!") << QStringLiteral("end of line");
    return s;
}

// Rows that are not given keep their default values. The index is not checked here, so the list
// must not be longer than the sheet's own rows.
CheatSheet sheetWithRows(const QList<std::pair<QString, QString>>& rows) {
    CheatSheet sheet;
    sheet.gameName = QStringLiteral("Test");
    for (qsizetype k = 0; k < rows.size(); ++k)
        sheet.rows[std::size_t(k)] = {rows[k].first, rows[k].second};
    return sheet;
}

// The first word at or after `from` that reads `text`, or nullptr.
const sheet::Word* findWord(const QList<sheet::Word>& words, const QString& text,
                            qsizetype from = 0) {
    // The result points into the caller's list. Tests turn it back into an index or compare two
    // results for order, which works only while that list lives unchanged.
    for (qsizetype i = from; i < words.size(); ++i) {
        if (words[i].text == text)
            return &words[i];
    }
    return nullptr;
}

// Where zone() leads from a position on the line, in points from the margin.
double nextZone(double position) {
    // A position already on a zone's edge moves on to the next one: 64 leads to 65, but 65 leads
    // to 130.
    return (std::floor(position / zonePoints) + 1) * zonePoints;
}

} // namespace

// Qt Test runs the private slots as tests and feeds a slot the rows of its _data partner.
class CheatSheetTest : public WindowTest {
    Q_OBJECT

  private slots:
    void init();

    void recordedSequence_data();
    void recordedSequence();
    void twoSheetsAreTwoDocuments();

    void pdfReadsBackInOrder();
    void zonesFollowTheCodes();
    void longTextWrapsAndContinuesOnANewPage();
    void lineBreaksInAMemoStartNewLines();

    void pdfFileName_data();
    void pdfFileName();
    void pdfToAMissingFolderFails();
};

void CheatSheetTest::init() {
    // Qt Test calls init before each data row too, so pdfFileName starts afresh for each name it
    // creates.
    startInNewDirectory();
}

void CheatSheetTest::recordedSequence_data() {
    QTest::addColumn<CheatSheet>("sheet");
    QTest::addColumn<QStringList>("expected");

    CheatSheet full;
    full.gameName = QStringLiteral("Doom");
    full.comment = QStringLiteral("Type the codes during play.");
    QList<std::pair<QString, QString>> rows;
    // The same pairs fill the sheet and the expectation; "code 1" goes to index 0.
    for (int k = 1; k <= 8; ++k) {
        rows.append({QStringLiteral("code %1").arg(k), QStringLiteral("description %1").arg(k)});
        full.rows[std::size_t(k - 1)] = {rows.last().first, rows.last().second};
    }
    QTest::newRow("full record") << full << expectedSequence(full.gameName, full.comment, rows);

    // No current record: every box is blank, the title reads
    // "Cheat codes For ." and the rows are blanks and zones alone.
    const QList<std::pair<QString, QString>> blankRows(8);
    // The expectation needs eight blank pairs, since a sheet writes its eight rows even when they
    // hold nothing.
    QTest::newRow("empty record set") << CheatSheet() << expectedSequence({}, {}, blankRows);
}

void CheatSheetTest::recordedSequence() {
    QFETCH(CheatSheet, sheet);
    QFETCH(QStringList, expected);
    RecordingLineOutput out;
    QVERIFY(writeCheatSheet(out, sheet, printedAt));
    // One document and nothing unfinished together show that writeCheatSheet ended the document
    // itself.
    QVERIFY(out.unfinished().isEmpty());
    QCOMPARE(out.documents().size(), 1);
    // The whole list is compared, so a missing, extra or misplaced step fails, and QCOMPARE names
    // the first index that differs.
    QCOMPARE(out.documents()[0], expected);
}

void CheatSheetTest::twoSheetsAreTwoDocuments() {
    RecordingLineOutput out;
    // Both sheets go to the same output. The second is blank, so a name carried over from the
    // first would show.
    writeCheatSheet(out, sheet::doom(), printedAt);
    writeCheatSheet(out, CheatSheet(), printedAt);
    QCOMPARE(out.documents().size(), 2);
    QVERIFY(out.documents()[0].contains(QStringLiteral("item Doom")));
    QVERIFY(!out.documents()[1].contains(QStringLiteral("item Doom")));
    QVERIFY(out.unfinished().isEmpty());
}

void CheatSheetTest::pdfReadsBackInOrder() {
    const QString pdf = filePath(QStringLiteral("doom.pdf"));
    const CheatSheet doom = sheet::doom();
    // savePdf returns an empty string on success and a description of the fault otherwise.
    const QString fault = SheetPrinter::savePdf(pdf, doom, printedAt);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    QString error;
    const QString text = sheet::layoutText(pdf, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A form feed as the last character merely closes the first page; one anywhere earlier means
    // that more text followed on another page.
    QVERIFY2(!text.contains(u'\f') || text.indexOf(u'\f') == text.size() - 1,
             "the sheet takes more than one page");
    QStringList lines;
    // Blank lines are dropped, so this test checks order and wording but not vertical spacing.
    // Twelve lines remain: title, comment, heading, eight rows and footer.
    for (const QString& line : text.split(u'\n')) {
        if (!line.trimmed().isEmpty() && line.trimmed() != QStringLiteral("\f"))
            lines << line.trimmed();
    }
    QCOMPARE(lines.size(), 12);
    QCOMPARE(lines[0], QStringLiteral("Cheat codes For Doom."));
    QCOMPARE(lines[1], QStringLiteral("Comments Type the codes during play."));
    // Zones come out as a run of blanks whose length depends on the text layout, so two or more
    // are enough here; zonesFollowTheCodes measures the real distances.
    QVERIFY2(QRegularExpression(QStringLiteral("^Cheat Code {2,}Discription$"))
                 .match(lines[2])
                 .hasMatch(),
             qPrintable(lines[2]));
    for (int k = 0; k < 8; ++k) {
        const auto& row = doom.rows[std::size_t(k)];
        // Both texts go into a single arg call, so a percent sign in a code cannot be taken for
        // the second placeholder. Escaping makes characters with a meaning in patterns match
        // literally.
        const QRegularExpression shape(QStringLiteral("^%1 {2,}%2$")
                                           .arg(QRegularExpression::escape(row.code),
                                                QRegularExpression::escape(row.description)));
        QVERIFY2(shape.match(lines[3 + k]).hasMatch(), qPrintable(lines[3 + k]));
    }
    QCOMPARE(lines[11], QStringLiteral("Printed By Zentorra On %1 %2. CHEATER!!!!!")
                            .arg(footerDate(printedAt.date()), footerTime(printedAt.time())));
}

void CheatSheetTest::zonesFollowTheCodes() {
    // Codes ending in the first, second and third zone; each zone a code
    // reaches pushes its description one zone further right.
    const QString pdf = filePath(QStringLiteral("zones.pdf"));
    // No code or description holds a blank and no two are alike, so each is read back as one word
    // and found by its full text.
    const CheatSheet sheet = sheetWithRows({
        {QStringLiteral("IDDT"), QStringLiteral("first")},
        {QStringLiteral("pepperonipizza"), QStringLiteral("second")},
        {QStringLiteral("pepperonipizzapepperonipizza"), QStringLiteral("third")},
        {QStringLiteral("IDDQD"), QStringLiteral("fourth")},
    });
    const QString fault = SheetPrinter::savePdf(pdf, sheet, printedAt);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QString error;
    const QList<sheet::Word> words = sheet::words(pdf, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QList<double> columns;
    for (int k = 0; k < 4; ++k) {
        const auto& row = sheet.rows[std::size_t(k)];
        const sheet::Word* code = findWord(words, row.code);
        const sheet::Word* description = findWord(words, row.description);
        QVERIFY2(code && description, qPrintable(row.code));
        // Equal top edges put both words on one line. The tolerance of 1.5 points used below is
        // less than half a blank of 3.25, so even one blank too many or too few fails.
        QCOMPARE(code->box.top(), description->box.top());
        // Five blanks before the code.
        QVERIFY(qAbs(code->box.left() - marginPoints - 5 * blankPoints) < 1.5);
        // A code ending at 40 points leads over 65 and 130 to 195; one ending at 100 leads to 260.
        const double expected = nextZone(nextZone(nextZone(code->box.right() - marginPoints)));
        QVERIFY2(qAbs(description->box.left() - marginPoints - expected) < 1.5,
                 qPrintable(QStringLiteral("%1 at %2, expected %3")
                                .arg(row.description)
                                .arg(description->box.left() - marginPoints)
                                .arg(expected)));
        columns << expected;
    }
    // The first three columns are pinned to fixed zones, which proves that the codes really ended
    // in the first, second and third zone. The fourth was measured in the loop and only fills its
    // place here.
    QCOMPARE(columns, (QList<double>{3 * zonePoints, 4 * zonePoints, 5 * zonePoints, columns[3]}));

    // The heading: "Discription" two blanks past the third zone after
    // "Cheat Code".
    const sheet::Word* code = findWord(words, QStringLiteral("Code"));
    // The comparison is case-sensitive and takes whole words, so "Code" above found the heading
    // and not "codes" in the title.
    const sheet::Word* heading = findWord(words, QStringLiteral("Discription"));
    QVERIFY(code && heading);
    const double expected =
        nextZone(nextZone(nextZone(code->box.right() - marginPoints))) + 2 * blankPoints;
    QVERIFY(qAbs(heading->box.left() - marginPoints - expected) < 1.5);
}

void CheatSheetTest::longTextWrapsAndContinuesOnANewPage() {
    // A memo comment far longer than a page: nothing of it may be lost off
    // the right edge or the bottom.
    QStringList comment;
    // The words run from w000 to w899 and are all different, so a lost or displaced word can be
    // named.
    for (int i = 0; i < 900; ++i)
        comment << QStringLiteral("w%1").arg(i, 3, 10, QLatin1Char('0'));
    CheatSheet sheet = sheet::doom();
    sheet.comment = comment.join(u' ');
    const QString pdf = filePath(QStringLiteral("long.pdf"));
    const QString fault = SheetPrinter::savePdf(pdf, sheet, printedAt);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QString error;
    const QList<sheet::Word> words = sheet::words(pdf, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // 210 mm in points: 210 / 25.4 * 72 is about 595.3.
    const double a4Width = 595.3;
    const sheet::Word* first = findWord(words, QStringLiteral("w000"));
    QVERIFY(first);
    int pages = 1;
    // The index of the last word found. Each search starts there, so a word printed out of order
    // counts as missing.
    qsizetype at = first - words.data();
    for (const QString& w : std::as_const(comment)) {
        // words[at] is still the previous word at this point. A different top edge or page means
        // that a line break lies between the two, and only then is the left edge compared.
        const sheet::Word* word = findWord(words, w, at);
        QVERIFY2(word, qPrintable(w + QStringLiteral(" is missing or out of order")));
        QVERIFY2(word->box.right() <= a4Width - marginPoints + 0.5, qPrintable(w));
        // Every continued line starts where the comment started.
        if (word->box.top() != words[at].box.top() || word->page != words[at].page)
            QVERIFY2(qAbs(word->box.left() - first->box.left()) < 0.5, qPrintable(w));
        pages = word->page;
        at = word - words.data();
    }
    QVERIFY2(pages >= 2, "the comment was expected to fill more than a page");
    // The rest of the sheet follows on the later page, in order.
    const sheet::Word* heading = findWord(words, QStringLiteral("Discription"), at);
    const sheet::Word* lastCode = findWord(words, QStringLiteral("IDDT"), at);
    const sheet::Word* footer = findWord(words, QStringLiteral("CHEATER!!!!!"), at);
    QVERIFY(heading && lastCode && footer);
    // The three pointers aim into the same list, so comparing them compares the reading order.
    QVERIFY(heading < lastCode && lastCode < footer);
}

void CheatSheetTest::lineBreaksInAMemoStartNewLines() {
    CheatSheet sheet = sheet::doom();
    // CR LF, a lone CR and a lone LF each have to break the line.
    sheet.comment = QStringLiteral("alpha\r\nbravo\rcharlie\ndelta");
    const QString pdf = filePath(QStringLiteral("breaks.pdf"));
    QVERIFY(SheetPrinter::savePdf(pdf, sheet, printedAt).isEmpty());
    QString error;
    const QList<sheet::Word> words = sheet::words(pdf, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QStringList names = {QStringLiteral("alpha"), QStringLiteral("bravo"),
                               QStringLiteral("charlie"), QStringLiteral("delta")};
    const sheet::Word* previous = nullptr;
    for (const QString& name : names) {
        const sheet::Word* word = findWord(words, name);
        QVERIFY2(word, qPrintable(name));
        if (previous) {
            // Words on the same line would have equal top edges and fail; one point of overlap
            // between neighbouring lines is allowed.
            QVERIFY(word->box.top() > previous->box.bottom() - 1);
            QVERIFY(qAbs(word->box.left() - previous->box.left()) < 0.5);
        }
        previous = word;
    }
}

void CheatSheetTest::pdfFileName_data() {
    QTest::addColumn<QString>("game");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "Doom"
                           << "Doom.pdf";
    QTest::newRow("colon") << "Doom II: Hell on Earth"
                           << "Doom II_ Hell on Earth.pdf";
    QTest::newRow("slashes") << "AC/DC \\ Live"
                             << "AC_DC _ Live.pdf";
    QTest::newRow("no record") << ""
                               << "Cheat codes.pdf";
    // A name of blanks alone counts as no name.
    QTest::newRow("blanks") << "   "
                            << "Cheat codes.pdf";
    // The slash becomes an underscore, and "Cheat codes" goes before a leading dot: "../etc" turns
    // into ".._etc" and then gets the prefix.
    QTest::newRow("leading dot") << "../etc"
                                 << "Cheat codes.._etc.pdf";
    QTest::newRow("control character") << "a\tb"
                                       << "a_b.pdf";
    // A file name holds 255 bytes of UTF-8, ".pdf" included.
    const auto as = [](int n) { return QString(n, QLatin1Char('a')); };
    // 251 letters and the four bytes of ".pdf" fill the 255 exactly, so one letter more is cut.
    QTest::newRow("251 ASCII bytes") << as(251) << as(251) + ".pdf";
    QTest::newRow("252 ASCII bytes") << as(252) << as(251) + ".pdf";
    QTest::newRow("long ASCII") << as(1000) << as(251) + ".pdf";
    const QString han = QStringLiteral("游戏"); // three bytes each
    // Of 251 bytes, 83 characters of three bytes fit, 249 in all: 41 pairs and one single
    // character.
    QTest::newRow("long CJK") << han.repeated(50) << han.repeated(41) + QStringLiteral("游.pdf");
    // U+1F600: two UTF-16 units, four bytes.
    const QString face = QStringLiteral("\U0001F600");
    // 249 + 4 bytes exceed 251, so the emoji goes as a whole; half of it would be a lone
    // surrogate.
    QTest::newRow("emoji at the cut") << as(249) + face << as(249) + ".pdf";
    // 247 + 4 bytes fill the 251, so only the "b" is dropped.
    QTest::newRow("emoji just fits") << as(247) + face + "b" << as(247) + face + ".pdf";
    // A thumb and its skin tone make one grapheme, kept whole or not at all;
    // so do a letter and its combining accent.
    QTest::newRow("grapheme at the cut")
        << as(247) + QStringLiteral("\U0001F44D\U0001F3FD") << as(247) + ".pdf";
    // The "e" alone would fit as byte 251, but its accent needs two more, so both go.
    QTest::newRow("combining accent at the cut")
        << as(250) + QStringLiteral("e\u0301") << as(250) + ".pdf";
    // The single grapheme takes 1 + 200 * 2 = 401 bytes. Nothing of it can be kept, and the name
    // falls back to the one used without a record.
    QTest::newRow("one grapheme longer than a name")
        << "e" + QStringLiteral("\u0301").repeated(200) << "Cheat codes.pdf";
}

void CheatSheetTest::pdfFileName() {
    // Guards against a proposed name too long for the file system to create.
    QFETCH(QString, game);
    QFETCH(QString, file);
    const QString proposed = SheetPrinter::pdfFileName(game);
    QCOMPARE(proposed, file);
    QVERIFY(proposed.toUtf8().size() <= 255);
    // Creating the file puts the name to the real file system, beyond the byte count.
    QFile created(filePath(proposed));
    QVERIFY2(created.open(QIODevice::WriteOnly), qPrintable(created.errorString()));
}

void CheatSheetTest::pdfToAMissingFolderFails() {
    // The folder "missing" is never made, so the save has to report a fault and leave no file.
    const QString pdf = filePath(QStringLiteral("missing/sheet.pdf"));
    const QString fault = SheetPrinter::savePdf(pdf, sheet::doom(), printedAt);
    QVERIFY(!fault.isEmpty());
    QVERIFY(!QFile::exists(pdf));
}

// The test class is declared in a .cpp file, so its moc output has to be included below the class.
QTEST_MAIN(CheatSheetTest)

#include "tst_cheat_sheet.moc"

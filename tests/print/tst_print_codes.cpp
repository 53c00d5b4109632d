#include "app/data_grid.h"
#include "app/grid_view.h"
#include "app/main_window.h"
#include "data/data_source.h"
#include "print/sheet_printer.h"
#include "recording_line_output.h"
#include "sheet_support.h"
#include "support/window_test.h"
#include "widgets/message_box.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QtTest>

using fixture::Game;

namespace {

// Doom comes first and is the game the window opens on; Quake is reached by making row 1 current.
const QList<Game> twoGames = {fixture::namedGame(QStringLiteral("Doom")),
                              fixture::namedGame(QStringLiteral("Quake"))};

// What a recorded sheet says, read back from its items: the title's name, the
// comment and the eight (code, description) rows, top to bottom.
struct Printed {
    QString name;
    QString comment;
    QList<std::pair<QString, QString>> rows;
};

Printed readBack(const QStringList& document) {
    QStringList items;
    for (const QString& entry : document) {
        // An item without text still adds an empty string. The fixed positions below depend on
        // that, since empty lines are items too.
        if (entry.startsWith(QLatin1String("item ")))
            items << entry.mid(5);
    }
    // Title: 3 items; 3 empty lines; "Comments ", comment; 1 empty line;
    // heading: 2 items; then per row an empty line and two items.
    Printed printed;
    // value() gives an empty string past the end, so a document that is too short leads to a
    // failed comparison and not to a crash.
    printed.name = items.value(1);
    printed.comment = items.value(7);
    for (int k = 0; k < 8; ++k) {
        // Index 11 is the empty line before the first row, so row 0 has its code at 12 and its
        // description at 13; row 7 has them at 33 and 34.
        const int at = 11 + 3 * k;
        printed.rows.append({items.value(at + 1), items.value(at + 2)});
    }
    return printed;
}

} // namespace

class PrintCodesTest : public WindowTest {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void printsWhatTheBoxesShow();
    void emptyRecordSetPrintsABlankSheet();
    void ctrlPPrintsFromEveryControl_data();
    void ctrlPPrintsFromEveryControl();
    void twoPrintsAreTwoDocuments();

    void noPrinterOffersAPdf();
    void declinedPdfSavesNothing();
    void failedPdfIsReported();

  private:
    // The main window on `games`, or none when it could not be opened.
    std::unique_ptr<MainWindow> open(const QList<Game>& games) {
        build(games);
        // A failed check inside a helper returns from that helper only, so the test's state is
        // asked after each step. Callers must check the result for null.
        if (QTest::currentTestFailed())
            return {};
        auto form = openMainWindow();
        if (QTest::currentTestFailed())
            return {};
        return form;
    }
    // Sheets go the real way, which here finds no printer; the PDF save
    // dialog answers `chosen`.
    std::unique_ptr<MainWindow> openWithoutPrinter(const QString& chosen) {
        auto form = open(twoGames);
        // Messages answered while the window opened are dropped, so the tests count only those
        // that printing brings up.
        MessageBox::takeAnsweredForTests();
        SheetPrinter::setOutputForTests(nullptr);
        // An empty path stands for a dialog the user declined.
        SheetPrinter::setPdfPathForTests(chosen);
        return form;
    }
    template <typename T = QLineEdit> T* child(MainWindow& form, const char* name) {
        return form.findChild<T*>(QLatin1String(name));
    }
    void pressCtrlP(QWidget* target) {
        // The key must arrive at the control that has the focus, since the tests ask whether the
        // shortcut works from there.
        target->setFocus();
        QTest::keyClick(target, Qt::Key_P, Qt::ControlModifier);
    }

    // SheetPrinter holds a pointer to this between init and cleanup. Assigning a new value in init
    // empties the recording but keeps its address.
    RecordingLineOutput recording_;
};

void PrintCodesTest::init() {
    startInNewDirectory();
    recording_ = RecordingLineOutput();
    SheetPrinter::setOutputForTests(&recording_);
    // Message boxes are answered at once; a real one would wait for a user and stop the test.
    MessageBox::setAnswerForTests(QMessageBox::Ok);
}

void PrintCodesTest::cleanup() {
    // Without this, the printer would keep a pointer into the test object.
    SheetPrinter::setOutputForTests(nullptr);
    SheetPrinter::setPdfPathForTests(std::nullopt);
    MessageBox::setAnswerForTests(std::nullopt);
}

void PrintCodesTest::printsWhatTheBoxesShow() {
    auto form = open(twoGames);
    QVERIFY(form);
    // A comment typed and not yet saved prints as shown.
    auto* text5 = child(*form, "Text5");
    text5->setFocus();
    text5->selectAll();
    QTest::keyClicks(text5, QStringLiteral("typed, not saved"));
    // Triggering the action leaves the focus in Text5, so the typed text is still an open edit
    // while the sheet prints.
    child<QAction>(*form, "Print")->trigger();

    QCOMPARE(recording_.documents().size(), 1);
    const Printed printed = readBack(recording_.documents()[0]);
    QCOMPARE(printed.name, QStringLiteral("Doom"));
    QCOMPARE(printed.comment, QStringLiteral("typed, not saved"));
    // Codes 1 to 5, then 8, 7, 6, each with its own description.
    const int order[] = {1, 2, 3, 4, 5, 8, 7, 6};
    // At k = 5, the sixth row, the sheet must show "Doom: Cheat 8" beside "Doom: Disc8"; a code
    // paired with another code's description fails.
    for (int k = 0; k < 8; ++k) {
        QCOMPARE(printed.rows[k].first, QStringLiteral("Doom: Cheat %1").arg(order[k]));
        QCOMPARE(printed.rows[k].second, QStringLiteral("Doom: Disc%1").arg(order[k]));
    }
    // Printing neither saved nor dropped the typed comment.
    QCOMPARE(text5->text(), QStringLiteral("typed, not saved"));
    QVERIFY(MessageBox::takeAnsweredForTests().isEmpty());
}

void PrintCodesTest::emptyRecordSetPrintsABlankSheet() {
    auto form = open({});
    QVERIFY(form);
    MessageBox::takeAnsweredForTests();
    child<QAction>(*form, "Print")->trigger();
    QCOMPARE(recording_.documents().size(), 1);
    const Printed printed = readBack(recording_.documents()[0]);
    // A null and an empty QString compare equal, so either will do here.
    QCOMPARE(printed.name, QString());
    QCOMPARE(printed.comment, QString());
    for (const auto& [code, description] : printed.rows) {
        QCOMPARE(code, QString());
        QCOMPARE(description, QString());
    }
}

void PrintCodesTest::ctrlPPrintsFromEveryControl_data() {
    QTest::addColumn<QString>("control");
    for (const char* name : {"Text1", "Text4", "Text2_0", "Text2_6", "Text3_7", "Text5", "DBGrid1"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void PrintCodesTest::ctrlPPrintsFromEveryControl() {
    QFETCH(QString, control);
    auto form = open(twoGames);
    QVERIFY(form);
    // The grid's keys go to the view inside it, so the view has to be the target and not the
    // DataGrid. The cast gives both branches one type.
    QWidget* target = control == QLatin1String("DBGrid1")
                          ? static_cast<QWidget*>(child<DataGrid>(*form, "DBGrid1")->view())
                          : child(*form, qPrintable(control));
    QVERIFY(target);
    pressCtrlP(target);
    QCOMPARE(recording_.documents().size(), 1);
    QCOMPARE(readBack(recording_.documents()[0]).name, QStringLiteral("Doom"));
}

void PrintCodesTest::twoPrintsAreTwoDocuments() {
    auto form = open(twoGames);
    QVERIFY(form);
    pressCtrlP(child(*form, "Text1"));
    // The second print must read the record that is current by then, not the one printed before.
    form->dataSource().setCurrentRow(1);
    pressCtrlP(child(*form, "Text1"));
    QCOMPARE(recording_.documents().size(), 2);
    QVERIFY(recording_.unfinished().isEmpty());
    QCOMPARE(readBack(recording_.documents()[0]).name, QStringLiteral("Doom"));
    QCOMPARE(readBack(recording_.documents()[1]).name, QStringLiteral("Quake"));
}

// CTest points CUPS_SERVER at a socket that does not exist: no printer.
void PrintCodesTest::noPrinterOffersAPdf() {
    // With a default printer present, the PDF offer would not be reached and a real sheet might
    // come out.
    QVERIFY2(QPrinterInfo::defaultPrinter().isNull(), "this test needs a machine without printer");
    const QString chosen = filePath(QStringLiteral("chosen.pdf"));
    auto form = openWithoutPrinter(chosen);
    QVERIFY(form);

    QElapsedTimer clock;
    clock.start();
    pressCtrlP(child(*form, "Text1"));
    // The time is only logged; no limit is checked.
    qInfo("Ctrl+P to the PDF offer and the written PDF: %lld ms", clock.elapsed());

    const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Information);
    QCOMPARE(shown[0].title, form->windowTitle());
    QVERIFY2(shown[0].text.contains(QStringLiteral("cannot be printed")),
             qPrintable(shown[0].text));
    QVERIFY2(shown[0].text.contains(QStringLiteral("PDF")), qPrintable(shown[0].text));

    const QStringList proposed = SheetPrinter::takeProposedPdfPathsForTests();
    QCOMPARE(proposed.size(), 1);
    // Only the file name is compared, as the proposed folder is not what this test is about.
    QCOMPARE(QFileInfo(proposed[0]).fileName(), QStringLiteral("Doom.pdf"));

    QString error;
    const QString text = sheet::layoutText(chosen, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(text.contains(QStringLiteral("Cheat codes For Doom.")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Doom: Cheat 8")), qPrintable(text));
}

void PrintCodesTest::declinedPdfSavesNothing() {
    // The offer and the proposed path still come up as usual; only the file must be missing.
    auto form = openWithoutPrinter(QString());
    QVERIFY(form);
    child<QAction>(*form, "Print")->trigger();
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 1);
    QCOMPARE(SheetPrinter::takeProposedPdfPathsForTests().size(), 1);
    QCOMPARE(QDir(directory()).entryList({QStringLiteral("*.pdf")}), QStringList());
}

void PrintCodesTest::failedPdfIsReported() {
    const QString chosen = filePath(QStringLiteral("no such folder/sheet.pdf"));
    auto form = openWithoutPrinter(chosen);
    QVERIFY(form);
    child<QAction>(*form, "Print")->trigger();
    const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
    // The first message is the PDF offer, the second the report that saving failed.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[1].icon, QMessageBox::Critical);
    QVERIFY2(shown[1].text.contains(QDir::toNativeSeparators(chosen)), qPrintable(shown[1].text));
    // The second line gives the reason, so it must not be empty.
    QCOMPARE(shown[1].lines.size(), 2);
    QVERIFY(!shown[1].lines[1].isEmpty());
}

QTEST_MAIN(PrintCodesTest)

#include "tst_print_codes.moc"

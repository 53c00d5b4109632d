/*
 * Drives a MainWindow with simulated clicks, keys and activations over small database files, and
 * checks its layout, the record it shows, what it writes to disk and which messages it raises. A
 * typical test builds a database in a fresh directory, opens the window on it, finds controls by
 * object name and compares them with the games that were written. Two substitutes keep the run
 * unattended: a callback that counts program ends, and a preset answer to message boxes whose
 * texts can be collected afterwards. Both are shared by the whole run, so the per-test setup has
 * to come first. Tests about saving read the file back themselves instead of relying on what the
 * window shows.
 */
#include "app/data_control.h"
#include "app/data_grid.h"
#include "app/grid_view.h"
#include "app/main_window.h"
#include "data/data_source.h"
#include "data/game_list_model.h"
#include "data/games_loader.h"
#include "jet/file/journal.h"
#include "support/window_test.h"
#include "ui_main_window.h"
#include "widgets/message_box.h"
#include "widgets/twips.h"

#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using fixture::Game;

namespace {

// The order matters: tests use literal row numbers, so Doom is row 0, Quake row 1 and Descent row
// 2. The other fields hold text made from the game's name and the field, such as "Quake: Disc8" or
// "Descent: Comments", so a box bound to the wrong field or record shows up as a mismatch.
const QList<Game> threeGames = {fixture::namedGame(QStringLiteral("Doom")),
                                fixture::namedGame(QStringLiteral("Quake")),
                                fixture::namedGame(QStringLiteral("Descent"))};

// The ending expected on a message about an unreadable database. The comparison is literal, so the
// odd spacing and capitals are part of it.
const QString hint = QStringLiteral("Is the database , Cheats.mdb, in the program Directory?");

// Every bound box and the field it shows.
const QList<std::pair<const char*, GameField>> bindings = {
    {"Text2_0", GameField::NameOfGame}, {"Text2_1", GameField::Cheat1},
    {"Text2_2", GameField::Cheat2},     {"Text2_3", GameField::Cheat3},
    {"Text2_4", GameField::Cheat4},     {"Text2_5", GameField::Cheat5},
    {"Text2_6", GameField::Cheat8},     {"Text2_7", GameField::Cheat7},
    {"Text2_8", GameField::Cheat6},     {"Text3_0", GameField::Disc1},
    {"Text3_1", GameField::Disc2},      {"Text3_2", GameField::Disc3},
    {"Text3_3", GameField::Disc4},      {"Text3_4", GameField::Disc5},
    {"Text3_5", GameField::Disc8},      {"Text3_6", GameField::Disc7},
    {"Text3_7", GameField::Disc6},      {"Text5", GameField::Comments},
};

// Reads a field by using its enum value as the index. A null field gives an empty string, which is
// what its box is expected to show, so null and empty look the same to the comparisons.
QString fieldText(const Game& game, GameField field) {
    return game[std::size_t(field)].value_or(QString());
}

} // namespace

// Qt Test runs the private slots in the order declared here, with init and cleanup around each
// test function and each of its data rows. A slot ending in _data supplies the rows for the slot
// of the same name without that ending.
class MainWindowTest : public WindowTest {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowIsPlacedAndFixed();
    void controlsStandAsDesigned();
    void fontsAndColours_data();
    void fontsAndColours();
    void tabOrder();
    void gameListSettings();
    void menus_data();
    void menus();

    void boxesShowTheirFields();
    void lockedBoxesRefuseTyping_data();
    void lockedBoxesRefuseTyping();
    void navigationBarMovesTheRecordAndTheList();
    void choosingARowMovesTheRecord();
    void aCutNameShowsWholeAsATipAndToAScreenReader();
    void commentEditStaysWithItsRecord();
    void nullFieldsShowEmpty();
    void emptyGames();

    void databasePath_data();
    void databasePath();
    void programDirectoryEndingInASeparator();
    void returningFromAnOwnWindowResets();
    void otherActivationsDoNotRefresh();

    void exitShortcutWorksEverywhere_data();
    void exitShortcutWorksEverywhere();
    void aboutShortcutIsNotSwallowed();
    void exitMenuAndCloseBoxEndTheProgram();

    void failuresAreReportedOnce_data();
    void failuresAreReportedOnce();
    void faultOfTheMomentIsToldEveryTime();
    void strangersJournalIsReadPast();

    void commentIsWrittenBeforeTheRecordChanges_data();
    void commentIsWrittenBeforeTheRecordChanges();
    void failedSaveKeepsTheTypedComment();
    void longCommentIsNotCutShort();

  private:
    // Another window of the program takes the activation and gives it back,
    // as the Help menu's windows do when they hide.
    void returnFromOwnWindow(MainWindow& form) {
        // The waits before and after the hide make this a real change of activation in both
        // directions. A failing check in here returns from this helper only, and the calling test
        // carries on with its next line.
        QDialog dialog(&form);
        dialog.setWindowTitle(QStringLiteral("About ZENTORRA"));
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The application's focus window is waited for as well, so that the hide below takes the
        // activation from a dialog that really held it.
        QTRY_COMPARE(QGuiApplication::focusWindow(), dialog.windowHandle());
        dialog.hide();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTRY_VERIFY(form.isActiveWindow());
    }
    // Searches the whole widget tree by object name and treats the control as a line edit unless
    // told otherwise. It returns null when nothing of that type and name exists. Many callers use
    // the result at once, so the warning is what names the missing control.
    template <typename T = QLineEdit> T* child(MainWindow& form, const char* name) {
        T* found = form.findChild<T*>(QLatin1String(name));
        if (!found)
            qWarning("no control %s", name);
        return found;
    }
    // The grid is a frame around the view that holds the model, the selection and the keyboard
    // focus, so clicks and keys for the list go to this inner view.
    GridView* list(MainWindow& form) { return child<DataGrid>(form, "DBGrid1")->view(); }
    // The button is one of "first", "previous", "next" or "last", the object names inside the
    // navigation bar.
    QToolButton* navigation(MainWindow& form, const char* button) {
        return child<DataControl>(form, "Data1")->findChild<QToolButton*>(QLatin1String(button));
    }

    // How often the window has asked for the program to end during the current test. The callback
    // set in initTestCase raises it, and init puts it back to zero.
    int ends_ = 0;
};

// Set once for the whole run. With the counter in place of the real ending, a test can trigger
// Exit, go on using the window and check how many times the end was asked for.
void MainWindowTest::initTestCase() {
    MainWindow::setProgramEndForTests([this] { ++ends_; });
}

// Runs before each data row too, so no row sees a database or a count left by an earlier one. The
// preset answer has to be there before a window opens, because opening can already raise a
// message.
void MainWindowTest::init() {
    startInNewDirectory();
    ends_ = 0;
    MessageBox::setAnswerForTests(QMessageBox::Ok);
}

// Takes the preset answer back, so that it holds just for the test that init prepared.
void MainWindowTest::cleanup() {
    MessageBox::setAnswerForTests(std::nullopt);
}

void MainWindowTest::windowIsPlacedAndFixed() {
    OPEN(form, threeGames);
    const double dpi = form->logicalDpiX();
    QCOMPARE(form->windowTitle(), QStringLiteral("Game Cheats"));
    QVERIFY(!form->windowIcon().isNull());
    // The client area, below the menu bar, is what is placed and sized.
    QWidget* client = form->centralWidget();
    // A twip is 1/1440 inch, so at 96 DPI 15 twips make one pixel. The expected rectangle is
    // worked out for the screen's own DPI, which lets the test pass on scaled displays.
    const QRect placed = twipsToPixels(MainWindow::designedPlacement, dpi);
    QCOMPARE(QRect(client->mapToGlobal(QPoint(0, 0)), client->size()), placed);
    QCOMPARE(form->menuBar()->mapToGlobal(QPoint(0, form->menuBar()->height())), placed.topLeft());
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QCOMPARE(form->font().family(), QStringLiteral("Arial"));
    // 8.25 points are 11 pixels at 96 DPI, so the fraction is intended and the size has to be
    // compared as a real number.
    QCOMPARE(form->font().pointSizeF(), 8.25);
}

void MainWindowTest::controlsStandAsDesigned() {
    // Every control placed by position, on the window's surface or in its
    // frame, stands where the window description puts it, scaled from the
    // description's 96 DPI to the screen.
    OPEN(form, threeGames);
    // A second, plain window filled from the same description serves as the reference. It is not
    // shown, and its geometry is the unscaled design.
    QMainWindow design;
    Ui::MainWindow described;
    described.setupUi(&design);
    const double factor = form->logicalDpiX() / designDpi;
    // Each coordinate is scaled and rounded by itself, halves away from zero: at 120 DPI the
    // factor is 1.25, and a position of 10 becomes 12.5 and then 13. Rounding the right and bottom
    // edges instead could differ by a pixel.
    const auto scaled = [factor](int v) { return static_cast<int>(std::lround(v * factor)); };
    int compared = 0;
    for (QWidget* designed : design.centralWidget()->findChildren<QWidget*>()) {
        QWidget* container = designed->parentWidget();
        // Skips the inner parts of composite controls such as the grid and the navigation bar,
        // which their own parent lays out.
        if (container != design.centralWidget() && !qobject_cast<QGroupBox*>(container))
            continue;
        auto* shown = child<QWidget>(*form, qPrintable(designed->objectName()));
        QVERIFY(shown);
        // Geometry is relative to the parent, so equal numbers prove nothing unless the control
        // also sits in the same container.
        QCOMPARE(shown->parentWidget()->objectName(), container->objectName());
        const QRect g = designed->geometry();
        QCOMPARE(shown->geometry(),
                 QRect(scaled(g.x()), scaled(g.y()), scaled(g.width()), scaled(g.height())));
        ++compared;
    }
    // Without this the test would pass if the loop had skipped every control.
    QVERIFY(compared > 0);

    // The description boxes that lie over the frame's area stand on the
    // surface, drawn above the frame: each shows at its own centre.
    QWidget* frame = child<QWidget>(*form, "Frame1");
    // Direct children share their parent, and so their coordinates, with the frame. The
    // intersection test below depends on that, and boxes inside the frame would give false hits.
    for (QLineEdit* box :
         form->centralWidget()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
        if (!box->geometry().intersects(frame->geometry()))
            continue;
        // childAt returns the topmost visible widget at the point. If the frame were stacked above
        // a box, the frame or one of its children would come back here instead.
        QWidget* top = form->centralWidget()->childAt(box->geometry().center());
        QVERIFY2(top == box || box->isAncestorOf(top), qPrintable(box->objectName()));
    }
}

// The row's tag is the object name of the control to look up, so a new row needs no other change
// as long as the name exists.
void MainWindowTest::fontsAndColours_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    const QString arial = QStringLiteral("Arial");
    const QString sansSerif = QStringLiteral("MS Sans Serif");
    QTest::newRow("Text4") << arial << 8.25;
    QTest::newRow("Label1") << arial << 8.25;
    QTest::newRow("Label2") << arial << 8.25;
    QTest::newRow("Text5") << arial << 8.25;
    for (const char* name : {"Text1", "Frame1", "Text2_0", "Text2_6", "Text3_0", "Text3_5"})
        QTest::newRow(name) << sansSerif << 8.25;
    QTest::newRow("DBGrid1") << QStringLiteral("Times New Roman") << 9.0;
}

void MainWindowTest::fontsAndColours() {
    QFETCH(QString, family);
    QFETCH(qreal, points);
    OPEN(form, threeGames);
    // The font is read from the widget after the window is up, so it is the one in effect,
    // inherited or set directly.
    const QFont font = child<QWidget>(*form, QTest::currentDataTag())->font();
    // Where MS Sans Serif is not installed, Arial stands in for it.
    if (family == QLatin1String("MS Sans Serif") && font.family() == QLatin1String("Arial"))
        family = font.family();
    QCOMPARE(font.family(), family);
    QCOMPARE(font.pointSizeF(), points);
    QVERIFY(!font.bold());

    // Two controls have settings beyond their font. They are checked in the row of that control,
    // which avoids opening the window once more.
    if (QByteArray(QTest::currentDataTag()) == "Text4") {
        auto* text4 = child(*form, "Text4");
        QCOMPARE(text4->text(), QStringLiteral("To Search For A Game Type The Game's Name Here"));
        QCOMPARE(text4->palette().color(QPalette::Base), QColor(192, 192, 192));
        QVERIFY(text4->isReadOnly());
    }
    if (QByteArray(QTest::currentDataTag()) == "DBGrid1") {
        auto* grid = child<DataGrid>(*form, "DBGrid1");
        QCOMPARE(grid->headFont().family(), QStringLiteral("Times New Roman"));
        // The heading's font is set apart from the cells': 9.75 points against the 9.0 in the data
        // row for the grid.
        QCOMPARE(grid->headFont().pointSizeF(), 9.75);
        QCOMPARE(grid->view()->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(grid->view()->palette().color(QPalette::Text), QColor(Qt::black));
    }
}

// Walks the ring once by pressing Tab on whatever holds the focus and noting its name first. 21
// stops are expected, and the press after the last one must come back to the start, which shows
// that no further control is in the ring.
void MainWindowTest::tabOrder() {
    OPEN(form, threeGames);
    QCOMPARE(QApplication::focusWidget(), child(*form, "Text1"));
    const QStringList expected = {
        "Text1",   "Text2_0", "Text2_1", "Text2_2", "Text2_3", "Text2_4", "Text2_5",
        "DBGrid1", "Text3_0", "Text3_1", "Text3_2", "Text3_3", "Text3_4", "Text2_6",
        "Text2_7", "Text2_8", "Text3_5", "Text3_6", "Text3_7", "Text4",   "Text5",
    };
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        // The grid's table takes the focus for the grid.
        visited << (focus->objectName() == QLatin1String("view")
                        ? focus->parentWidget()->objectName()
                        : focus->objectName());
        // In the grid this key must leave the table. If it stepped from cell to cell, DBGrid1
        // would be noted several times and the rest of the list would shift.
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QCOMPARE(visited, expected);
    QCOMPARE(QApplication::focusWidget(), child(*form, "Text1"));
    // The navigation bar takes no focus.
    for (QWidget* w : child<QWidget>(*form, "Data1")->findChildren<QWidget*>())
        QCOMPARE(w->focusPolicy(), Qt::NoFocus);
}

void MainWindowTest::gameListSettings() {
    OPEN(form, threeGames);
    auto* grid = child<DataGrid>(*form, "DBGrid1");
    GridView* view = grid->view();
    QCOMPARE(grid->caption(), QStringLiteral("Game List"));
    QCOMPARE(view->model()->columnCount(), 2);
    QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Name Of Game"));
    QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(), QString());
    // At 96 DPI this is 1544.88 / 15, or about 103 pixels.
    const int columnWidth = twipsToPixels(1544.88, form->logicalDpiX());
    QCOMPARE(view->columnWidth(0), columnWidth);
    QCOMPARE(view->columnWidth(1), columnWidth);
    // The second column has an empty heading but must still take up its place.
    QVERIFY(!view->horizontalHeader()->isSectionHidden(1));
    QCOMPARE(view->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(view->recordSelectors()->isVisible());
    QCOMPARE(view->recordSelectors()->width(), twipsToPixels(225, form->logicalDpiX()));
    QVERIFY(view->horizontalHeader()->isVisible());

    // Rows share one height; dragging the lower edge of a record selector
    // sets it for all.
    const int height = view->rowHeight();
    // The row height follows from the font: the height of a text line plus three pixels.
    QCOMPARE(height, QFontMetrics(grid->font()).height() + 3);
    QCOMPARE(view->visualRect(view->model()->index(2, 0)).height(), height);
    QWidget* selectors = view->recordSelectors();
    // The selector strip begins at the top of the column headings, so the lower edge of the first
    // row lies at the heading's height plus one row. The press has to hit this line to start a
    // resize and not a selection.
    const QPoint edge(selectors->width() / 2, view->horizontalHeader()->height() + height);
    QTest::mousePress(selectors, Qt::LeftButton, {}, edge);
    QTest::mouseMove(selectors, edge + QPoint(0, 7));
    QTest::mouseRelease(selectors, Qt::LeftButton, {}, edge + QPoint(0, 7));
    // Dragged down by seven pixels, each row grows by seven. The first and the third row are
    // checked because just the first was dragged.
    QCOMPARE(view->rowHeight(), height + 7);
    QCOMPARE(view->visualRect(view->model()->index(0, 0)).height(), height + 7);
    QCOMPARE(view->visualRect(view->model()->index(2, 1)).height(), height + 7);

    // Typing in the list changes nothing.
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("Zork"));
    QTest::keyClick(view, Qt::Key_F2);
    QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("Doom"));
    // An open cell editor would be returned here, so null shows that F2 did not start one.
    QVERIFY(!view->indexWidget(view->currentIndex()));
}

// The tag is the action's object name, and the position is its place in the menu counted from
// zero. Separators count as actions too, so adding one would shift the items after it.
void MainWindowTest::menus_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<bool>("enabled");
    // After the Help windows, no item is disabled.
    QTest::newRow("BringIn") << "File" << 0 << "Bring In Another Database..." << QKeySequence()
                             << true;
    QTest::newRow("Print") << "File" << 1 << "Print" << QKeySequence("Ctrl+P") << true;
    QTest::newRow("Exit") << "File" << 2 << "Exit" << QKeySequence("Ctrl+X") << true;
    QTest::newRow("NewGame") << "Edit" << 0 << "New Game..." << QKeySequence("Ctrl+N") << true;
    QTest::newRow("ChangeGame") << "Edit" << 1 << "Change Game..." << QKeySequence() << true;
    QTest::newRow("DeleteGame") << "Edit" << 2 << "Delete Game" << QKeySequence() << true;
    QTest::newRow("About") << "Help" << 0 << "About..." << QKeySequence("Ctrl+A") << true;
    QTest::newRow("Register") << "Help" << 1 << "Register" << QKeySequence("Ctrl+R") << true;
    QTest::newRow("Welcome") << "Help" << 2 << "Welcome (Please Read)" << QKeySequence() << true;
}

void MainWindowTest::menus() {
    QFETCH(QString, menu);
    QFETCH(int, position);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, shortcut);
    QFETCH(bool, enabled);
    OPEN(form, threeGames);
    const QList<QAction*> bar = form->menuBar()->actions();
    QCOMPARE(bar.size(), 3);
    QCOMPARE(bar[0]->text(), QStringLiteral("File"));
    QCOMPARE(bar[1]->text(), QStringLiteral("Edit"));
    QCOMPARE(bar[2]->text(), QStringLiteral("Help"));
    auto* owner = child<QMenu>(*form, qPrintable(menu));
    QVERIFY(owner);
    // value() gives null for a position past the end, so a menu that is too short fails the check
    // below instead of reading outside the list.
    QAction* action = owner->actions().value(position);
    QVERIFY(action);
    QCOMPARE(action->objectName(), QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut(), shortcut);
    QCOMPARE(action->isEnabled(), enabled);
}

// The window opens on row 0, and one click on "next" ends each pass. The click after the last row
// has nowhere to go and leaves the record where it is.
void MainWindowTest::boxesShowTheirFields() {
    OPEN(form, threeGames);
    for (int row = 0; row < threeGames.size(); ++row) {
        for (const auto& [name, field] : bindings)
            QCOMPARE(child(*form, name)->text(), fieldText(threeGames[row], field));
        QTest::mouseClick(navigation(*form, "next"), Qt::LeftButton);
    }
}

// Comments is the one bound field that may be edited. Text4 shows fixed text and has no field, so
// it gets a row of its own.
void MainWindowTest::lockedBoxesRefuseTyping_data() {
    QTest::addColumn<bool>("locked");
    for (const auto& [name, field] : bindings)
        QTest::newRow(name) << (field != GameField::Comments);
    QTest::newRow("Text4") << true;
}

void MainWindowTest::lockedBoxesRefuseTyping() {
    QFETCH(bool, locked);
    OPEN(form, threeGames);
    QLineEdit* box = child(*form, QTest::currentDataTag());
    const QString before = box->text();
    box->setFocus();
    box->setCursorPosition(0);
    // Typing goes in at the front, and Delete then removes the first of the old characters. In the
    // editable box "Doom: Comments" becomes "typed oom: Comments", so both kinds of change are
    // seen; a locked box must show neither.
    QTest::keyClicks(box, QStringLiteral("typed "));
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->isReadOnly(), locked);
    if (locked)
        QCOMPARE(box->text(), before);
    else
        QCOMPARE(box->text(), QStringLiteral("typed ") + before.mid(1));
}

void MainWindowTest::navigationBarMovesTheRecordAndTheList() {
    OPEN(form, threeGames);
    auto* data1 = child<DataControl>(*form, "Data1");
    QCOMPARE(data1->caption(), QStringLiteral("Cheats"));
    GridView* view = list(*form);
    // Each button with the row expected after it, starting from row 0. The second "next" to 2 and
    // the "previous" to 0 test the ends: the record stays put and does not wrap round.
    const QList<std::pair<const char*, int>> clicks = {
        {"next", 1},  {"next", 2},     {"next", 2}, {"previous", 1},
        {"first", 0}, {"previous", 0}, {"last", 2},
    };
    for (const auto& [button, row] : clicks) {
        QTest::mouseClick(navigation(*form, button), Qt::LeftButton);
        QCOMPARE(form->dataSource().currentRow(), row);
        QCOMPARE(child(*form, "Text2_0")->text(),
                 fieldText(threeGames[row], GameField::NameOfGame));
        QCOMPARE(view->currentIndex().row(), row);
        // The selection must be exactly this one row. A row left selected from the previous step
        // would make the list longer and fail.
        QCOMPARE(view->selectionModel()->selectedRows(),
                 QModelIndexList{view->model()->index(row, 0)});
        QCOMPARE(view->model()->headerData(row, Qt::Vertical).toString(),
                 GameListModel::currentMarker);
    }
}

void MainWindowTest::choosingARowMovesTheRecord() {
    OPEN(form, threeGames);
    GridView* view = list(*form);
    const QModelIndex descent = view->model()->index(2, 0);
    // visualRect is given in the viewport's coordinates, which is why the click goes to the
    // viewport and not to the view.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(descent).center());
    QCOMPARE(form->dataSource().currentRow(), 2);
    QCOMPARE(child(*form, "Text2_0")->text(), QStringLiteral("Descent"));
    // Text2_6 belongs to Cheat8 and not Cheat6: the last three boxes of both groups run 8, 7, 6.
    // The same holds for Text3_5 and Disc8 below.
    QCOMPARE(child(*form, "Text2_6")->text(), QStringLiteral("Descent: Cheat 8"));
    // Keys in the list move the record too.
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(form->dataSource().currentRow(), 1);
    QCOMPARE(child(*form, "Text3_5")->text(), QStringLiteral("Quake: Disc8"));
}

void MainWindowTest::aCutNameShowsWholeAsATipAndToAScreenReader() {
    const QString cut = QStringLiteral("The Elder Scrolls III: Morrowind, Game of the Year Edition "
                                       "with Tribunal and Bloodmoon");
    OPEN(form, {fixture::namedGame(QStringLiteral("Doom")), fixture::namedGame(cut)});
    GridView* view = list(*form);
    const QModelIndex doom = view->model()->index(0, 0);
    const QModelIndex longName = view->model()->index(1, 0);
    QCOMPARE(longName.data().toString(), cut);
    // Checks the test's own premise. With a narrow font or a wide column the name would fit, and
    // the tip checks after this would say nothing.
    QVERIFY2(view->fontMetrics().horizontalAdvance(cut) > view->visualRect(longName).width(),
             "the name must be too long for its row");

    // Sends the tip request directly to the viewport, so no hovering or waiting is needed. It
    // returns the visible tip's text, or an empty string when none is up.
    const auto tipOver = [&](const QModelIndex& index) {
        const QPoint at = view->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // A name shown whole needs no tip; a cut one shows whole in its tip, and
    // moving to a whole one takes the tip away.
    QCOMPARE(tipOver(doom), QString());
    QCOMPARE(tipOver(longName), cut);
    // The result is not used, because Qt takes a tip down after a short delay and the old one may
    // still be visible on return. The retrying check below waits for it to go.
    tipOver(doom);
    QTRY_VERIFY(!QToolTip::isVisible());

    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(view);
    QVERIFY(grid && grid->tableInterface());
    QCOMPARE(grid->tableInterface()->cellAt(1, 0)->text(QAccessible::Name), cut);
    // The tip belongs to the application, not to this window, and could otherwise still be up when
    // the next test begins.
    QToolTip::hideText();
}

void MainWindowTest::commentEditStaysWithItsRecord() {
    // Guards against an edit being lost when the record changes while the
    // comment box keeps the focus.
    OPEN(form, threeGames);
    QLineEdit* text5 = child(*form, "Text5");
    text5->setFocus();
    // With the old text selected, the typed text replaces it instead of being added to it.
    text5->selectAll();
    QTest::keyClicks(text5, QStringLiteral("Use the CD version"));
    // The bar's buttons take no focus, so Text5 does not get a focus-out event here. The edit has
    // to be kept by the record change itself.
    QTest::mouseClick(navigation(*form, "next"), Qt::LeftButton);
    QCOMPARE(text5->text(), QStringLiteral("Quake: Comments"));
    QTest::mouseClick(navigation(*form, "previous"), Qt::LeftButton);
    QCOMPARE(text5->text(), QStringLiteral("Use the CD version"));

    // Typed, then another row chosen in the list.
    QTest::keyClicks(text5, QStringLiteral("!"));
    // Showing a record's text leaves the cursor at its end, so the "!" is added after "version"
    // and is not put in front.
    GridView* view = list(*form);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(2, 0)).center());
    QCOMPARE(text5->text(), QStringLiteral("Descent: Comments"));
    QTest::mouseClick(navigation(*form, "first"), Qt::LeftButton);
    QCOMPARE(text5->text(), QStringLiteral("Use the CD version!"));

    // Written when the record was left: the next activation reads it back.
    returnFromOwnWindow(*form);
    // The return also resets to the first record, which is the edited one, so the box can be
    // compared without moving.
    QCOMPARE(text5->text(), QStringLiteral("Use the CD version!"));
}

void MainWindowTest::nullFieldsShowEmpty() {
    // Row 1 of this test has four null fields spread over the three groups of boxes, and its other
    // fields stay filled, so an empty box can be told from a record that failed to load.
    Game sparse = fixture::namedGame(QStringLiteral("Zork"));
    for (const GameField field :
         {GameField::Cheat1, GameField::Cheat6, GameField::Disc8, GameField::Comments})
        sparse[std::size_t(field)] = std::nullopt;
    Game nameless = fixture::namedGame(QString());
    // Index 0 is the name of the game. The null name is checked both in its box and as an empty
    // cell in the list.
    nameless[0] = std::nullopt;
    OPEN(form, {threeGames[0], sparse, nameless});
    QTest::mouseClick(navigation(*form, "next"), Qt::LeftButton);
    for (const auto& [name, field] : bindings)
        QCOMPARE(child(*form, name)->text(), fieldText(sparse, field));
    QCOMPARE(child(*form, "Text2_8")->text(), QString()); // Cheat 6
    QCOMPARE(child(*form, "Text3_5")->text(), QString()); // Disc8
    QCOMPARE(child(*form, "Text5")->text(), QString());
    QTest::mouseClick(navigation(*form, "next"), Qt::LeftButton);
    QCOMPARE(child(*form, "Text2_0")->text(), QString());
    QCOMPARE(list(*form)->model()->index(2, 0).data().toString(), QString());
}

// A table without records is not a fault, so no message may appear. The current row is then -1,
// and "last" must leave it there instead of inventing a row.
void MainWindowTest::emptyGames() {
    OPEN(form, {});
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 0);
    QCOMPARE(form->dataSource().currentRow(), -1);
    QCOMPARE(list(*form)->model()->rowCount(), 0);
    for (const auto& [name, field] : bindings)
        QCOMPARE(child(*form, name)->text(), QString());
    QTest::mouseClick(navigation(*form, "last"), Qt::LeftButton);
    QCOMPARE(form->dataSource().currentRow(), -1);
    // The menu stays usable.
    child<QAction>(*form, "Exit")->trigger();
    QCOMPARE(ends_, 1);
}

void MainWindowTest::databasePath_data() {
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("expected");
    const QString sep = QDir::separator();
    // The separator is added without looking at how the directory ends. A directory that already
    // ends in one gives two in a row, and the root "/" gives "//cheats.mdb".
    QTest::newRow("plain") << "/opt/zentorra"
                           << "/opt/zentorra" + sep + "cheats.mdb";
    QTest::newRow("ending in a separator")
        << "/opt/zentorra" + sep << "/opt/zentorra" + sep + sep + "cheats.mdb";
    QTest::newRow("a drive's root") << sep << sep + sep + "cheats.mdb";
}

void MainWindowTest::databasePath() {
    QFETCH(QString, directory);
    QFETCH(QString, expected);
    QCOMPARE(MainWindow::databasePath(directory), expected);
}

void MainWindowTest::programDirectoryEndingInASeparator() {
    BUILD(threeGames);
    // Opened by hand because the directory passed in differs from the usual one by its trailing
    // separator. The name keeps both separators, and the three rows show that the file is still
    // found under it.
    auto form = openMainWindow(directory() + QDir::separator());
    QCOMPARE(form->dataSource().databaseName(),
             directory() + QDir::separator() + QDir::separator() + "cheats.mdb");
    QCOMPARE(form->dataSource().rowCount(), 3);
}

void MainWindowTest::returningFromAnOwnWindowResets() {
    OPEN(form, threeGames);
    // Counts the refreshes from here on, leaving out the load at opening. Moving to the last
    // record must not add to it, as the count of one after the return shows.
    QSignalSpy refreshes(&form->dataSource(), &DataSource::recordSetChanged);
    QTest::mouseClick(navigation(*form, "last"), Qt::LeftButton);
    QCOMPARE(child(*form, "Text2_0")->text(), QStringLiteral("Descent"));

    returnFromOwnWindow(*form);
    QCOMPARE(refreshes.size(), 1);
    QCOMPARE(form->dataSource().currentRow(), 0);
    QCOMPARE(child(*form, "Text2_0")->text(), QStringLiteral("Doom"));
    QCOMPARE(list(*form)->currentIndex().row(), 0);

    // The file is read again: a changed database shows after the return.
    BUILD({threeGames[1]});
    returnFromOwnWindow(*form);
    QCOMPARE(refreshes.size(), 2);
    QCOMPARE(form->dataSource().rowCount(), 1);
    QCOMPARE(child(*form, "Text2_0")->text(), QStringLiteral("Quake"));
}

// The counterpart of the test above: the record is moved to row 1 first, so an unwanted refresh
// would show twice, in the signal count and in the jump back to row 0.
void MainWindowTest::otherActivationsDoNotRefresh() {
    OPEN(form, threeGames);
    QSignalSpy refreshes(&form->dataSource(), &DataSource::recordSetChanged);
    QTest::mouseClick(navigation(*form, "next"), Qt::LeftButton);

    // Dismissing a message box gives the activation back without a refresh.
    {
        // Qt's own message box is used here, not the program's wrapper, whose preset answer would
        // give no window to activate and dismiss.
        QMessageBox box(QMessageBox::Information, QStringLiteral("Try This."), hint,
                        QMessageBox::Ok, form.get());
        box.open();
        box.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QTRY_COMPARE(QGuiApplication::focusWindow(), box.windowHandle());
        box.accept();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    // Coming back from another application: the window is deactivated and
    // activated with no window of the program in between.
    QEvent deactivate(QEvent::WindowDeactivate);
    QEvent activate(QEvent::WindowActivate);
    // The events go straight to the window, and the order counts: activation must follow a
    // deactivation, with no other window of the program becoming active.
    QApplication::sendEvent(form.get(), &deactivate);
    QApplication::sendEvent(form.get(), &activate);

    QCOMPARE(refreshes.size(), 0);
    QCOMPARE(form->dataSource().currentRow(), 1);
}

void MainWindowTest::exitShortcutWorksEverywhere_data() {
    QTest::addColumn<QString>("control");
    for (const char* name : {"Text1", "Text5", "Text2_3", "Text4", "DBGrid1"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void MainWindowTest::exitShortcutWorksEverywhere() {
    QFETCH(QString, control);
    OPEN(form, threeGames);
    // The keys for the grid have to go to its inner view, which is what holds the focus.
    QWidget* target = control == QLatin1String("DBGrid1") ? static_cast<QWidget*>(list(*form))
                                                          : child(*form, qPrintable(control));
    auto* text1 = child(*form, "Text1");
    text1->setText(QStringLiteral("Doom"));
    text1->selectAll();
    target->setFocus();
    // An editable line edit normally claims Ctrl+X for itself before a menu shortcut can act. With
    // the text selected, a cut would empty the box and be noticed; without a selection it would
    // change nothing and the check would prove little.
    if (auto* box = qobject_cast<QLineEdit*>(target))
        box->selectAll();
    // For the grid this stays empty and is not compared later.
    const QString before =
        qobject_cast<QLineEdit*>(target) ? qobject_cast<QLineEdit*>(target)->text() : QString();
    QTest::keyClick(target, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(ends_, 1);
    // The box's own cut did not take the key.
    if (auto* box = qobject_cast<QLineEdit*>(target))
        QCOMPARE(box->text(), before);
}

void MainWindowTest::aboutShortcutIsNotSwallowed() {
    OPEN(form, threeGames);
    // Ctrl+A in the search box opens the About window instead of selecting
    // the box's text.
    auto* about = child<QAction>(*form, "About");
    QSignalSpy triggered(about, &QAction::triggered);
    auto* text1 = child(*form, "Text1");
    text1->setFocus();
    // Setting the text leaves nothing selected, so a selection found at the end can come only from
    // the key press.
    text1->setText(QStringLiteral("Doom"));
    QTest::keyClick(text1, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(triggered.size(), 1);
    QVERIFY(!text1->hasSelectedText());
}

void MainWindowTest::exitMenuAndCloseBoxEndTheProgram() {
    OPEN(form, threeGames);
    // The replaced ending returns to the caller, so the window still exists and can be closed
    // next. Each of the two ways must ask for the end once, which makes the count one and then
    // two.
    child<QAction>(*form, "Exit")->trigger();
    QCOMPARE(ends_, 1);
    form->close();
    QCOMPARE(ends_, 2);
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 0);
}

// The tag describes the fault for the reader, and the value picks the branch that prepares it.
// "missing" has no branch, since the fresh directory holds no database.
void MainWindowTest::failuresAreReportedOnce_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("unreadable (a directory)") << "directory";
    QTest::newRow("not a Jet file") << "text";
    QTest::newRow("corrupt") << "truncated";
    QTest::newRow("no Games table") << "corpus";
}

void MainWindowTest::failuresAreReportedOnce() {
    QFETCH(QString, kind);
    const QString path = mdbPath();
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("text")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 17 bytes repeated 500 times make 8500 bytes of text, so the file is neither empty nor
        // short and has to be turned down for its contents.
        file.write(QByteArray("Doom,iddqd,idkfa\n").repeated(500));
    } else if (kind == QLatin1String("truncated")) {
        BUILD(threeGames);
        // 5000 is no multiple of 2048 or 4096, the page sizes of Jet files. The beginning is still
        // that of a real database, but the cut falls inside a page.
        QVERIFY(QFile::resize(path, 5000));
    } else if (kind == QLatin1String("corpus")) {
        const QString source = fixture::corpusFile(QStringLiteral("jet3/V1997_testV1997.mdb"));
        if (source.isEmpty())
            QSKIP("the reference corpus is absent");
        copyDatabase(source);
        // A check that fails inside a helper ends just the helper. Asking here keeps the test from
        // going on with a half-prepared file.
        if (QTest::currentTestFailed())
            return;
    }

    auto form = openMainWindow();
    if (QTest::currentTestFailed())
        return;
    // Taking the messages also empties the record, so each later count covers what was shown since
    // the last take.
    const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Critical);
    QVERIFY2(shown[0].text.contains(QDir::toNativeSeparators(path)), qPrintable(shown[0].text));
    QVERIFY2(shown[0].text.contains(form->dataSource().lastError()), qPrintable(shown[0].text));
    // Needed beside the check above, because any text contains an empty string and a missing
    // reason would pass unnoticed.
    QVERIFY(!form->dataSource().lastError().isEmpty());
    QVERIFY(shown[0].text.endsWith(hint));

    // The window stays usable, with an empty set.
    QCOMPARE(form->dataSource().rowCount(), 0);
    for (const auto& [name, field] : bindings)
        QCOMPARE(child(*form, name)->text(), QString());
    // This search text stays in the box for the rest of the test and decides how many rows the
    // later reads give.
    QTest::keyClicks(child(*form, "Text1"), QStringLiteral("Doom"));
    QCOMPARE(child(*form, "Text1")->text(), QStringLiteral("Doom"));

    // The same fault is not told again at the next activation...
    returnFromOwnWindow(*form);
    // Covers the typing above as well as the return: neither may repeat the message for a fault
    // that has not changed.
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 0);

    // ...a sound file is read at the next one, for the search typed meanwhile...
    if (QFileInfo(path).isDir())
        QVERIFY(QDir(path).removeRecursively());
    else if (QFile::exists(path))
        QVERIFY(QFile::remove(path));
    BUILD(threeGames);
    returnFromOwnWindow(*form);
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 0);
    // The new file holds three games, but "Doom" is still in the search box, so one row is right
    // and three would mean the search had been dropped.
    QCOMPARE(form->dataSource().rowCount(), 1);
    QCOMPARE(child(*form, "Text2_0")->text(), QStringLiteral("Doom"));

    // ...and a fault after that is told again.
    QVERIFY(QFile::remove(path));
    returnFromOwnWindow(*form);
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 1);
}

void MainWindowTest::strangersJournalIsReadPast() {
    // Guards against a window that shows no games because of what another
    // user put at the journal's name in a shared folder: the file is read as
    // it is, and the user is told why.
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    BUILD(threeGames);
    // The journal's name is derived from the database's path, so the test asks for it instead of
    // spelling it out. A directory owned by user 65534, not the root user running the test, is
    // then put there.
    const std::filesystem::path journal = jet::Journal::journalPath(toFilesystemPath(mdbPath()));
    QVERIFY(::mkdir(journal.c_str(), 0755) == 0);
    QVERIFY(::chown(journal.c_str(), 65534, 65534) == 0);
    auto form = openMainWindow();
    if (QTest::currentTestFailed())
        return;
    const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
    QCOMPARE(shown.size(), 1);
    // Information and not Critical, because the games could be read and the user is just told
    // about the ignored journal.
    QCOMPARE(shown[0].icon, QMessageBox::Information);
    QVERIFY2(
        shown[0].text.contains(QStringLiteral("belongs to user 65534")) &&
            shown[0].text.endsWith(QStringLiteral("it was ignored, and the file read as it is")),
        qPrintable(shown[0].text));
    QCOMPARE(form->dataSource().rowCount(), 3);
    // The other user's entry must still be there: reading past it does not mean deleting it.
    QVERIFY(std::filesystem::is_directory(journal));
}

void MainWindowTest::faultOfTheMomentIsToldEveryTime() {
    // Guards against a search during another program's save that leaves the
    // list empty without a word: a save still under way after the refresh
    // waited for it is told at every refresh it spoils, not once.
    OPEN(form, threeGames);
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 0);
    // The other program holds the file's lock, its save's journal beside it.
    const std::filesystem::path file = toFilesystemPath(mdbPath());
    {
        QFile journal(QString::fromStdString(jet::Journal::journalPath(file).string()));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(QByteArray(4096, 'j'));
    }
    // flock belongs to the open file and not to the process, so this descriptor shuts out the
    // window's own one although both are in the same program. LOCK_NB makes a lock already held
    // fail the test instead of hanging it.
    const int writer = ::open(file.c_str(), O_RDWR);
    QVERIFY(writer >= 0);
    QCOMPARE(::flock(writer, LOCK_EX | LOCK_NB), 0);
    // Its save has begun: the file's time has moved on, so the next search
    // must read the file.
    struct stat before {};
    QCOMPARE(::fstat(writer, &before), 0);
    // The first entry leaves the access time alone, and the second moves the modification time on
    // by one second. A whole second is noticed even where file times are coarse.
    timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    times[1].tv_sec += 1;
    QCOMPARE(::futimens(writer, times), 0);

    QLineEdit* text1 = child(*form, "Text1");
    // Each key changes the search and causes one read. Two keys with one message each show that
    // this fault is not held back after the first time, unlike a lasting one.
    for (const char* key : {"D", "o"}) {
        QTest::keyClicks(text1, QLatin1String(key));
        const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.contains(QStringLiteral("another program")),
                 qPrintable(shown[0].text));
        QCOMPARE(form->dataSource().rowCount(), 0);
    }

    ::close(writer);
    QVERIFY(std::filesystem::remove(jet::Journal::journalPath(file)));
    // The third key makes the search "Doo", which fits Doom but not Descent, so one row is
    // expected once the file can be read again.
    QTest::keyClicks(text1, QStringLiteral("o"));
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 0);
    QCOMPARE(form->dataSource().rowCount(), 1);
    QCOMPARE(child(*form, "Text2_0")->text(), QStringLiteral("Doom"));
}

void MainWindowTest::commentIsWrittenBeforeTheRecordChanges_data() {
    QTest::addColumn<QString>("moment");
    // The ways an edited record can be left, refreshed or closed. The name is both the tag and the
    // value that selects the action.
    for (const char* moment :
         {"navigation bar", "game list", "activation", "Exit menu", "Ctrl+X", "close box"})
        QTest::newRow(moment) << QString::fromLatin1(moment);
}

void MainWindowTest::commentIsWrittenBeforeTheRecordChanges() {
    // Guards against losing a typed comment: it is in the file once the record
    // is left, the data source refreshed, or the program ended.
    QFETCH(QString, moment);
    OPEN(form, threeGames);
    QLineEdit* text5 = child(*form, "Text5");
    text5->setFocus();
    text5->selectAll();
    // The text differs from row to row, so a failure names the moment that lost it.
    const QString typed = QStringLiteral("Saved at ") + moment;
    QTest::keyClicks(text5, typed);

    if (moment == QLatin1String("navigation bar")) {
        QTest::mouseClick(navigation(*form, "next"), Qt::LeftButton);
    } else if (moment == QLatin1String("game list")) {
        GridView* view = list(*form);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(2, 0)).center());
    } else if (moment == QLatin1String("activation")) {
        returnFromOwnWindow(*form);
    } else if (moment == QLatin1String("Exit menu")) {
        child<QAction>(*form, "Exit")->trigger();
    } else if (moment == QLatin1String("Ctrl+X")) {
        // Sent to the comment box itself, where the key must end the program and not cut the text
        // just typed.
        QTest::keyClick(text5, Qt::Key_X, Qt::ControlModifier);
    } else {
        form->close();
    }
    // Loads the file afresh without going through the window, so the text is proved to be on disk
    // and not merely in the window's copy.
    const RecordSet saved = loadRecordSet(toFilesystemPath(mdbPath()), QStringLiteral("Games"));
    QCOMPARE(saved.text(0, GameField::Comments), typed);
    // The neighbour is checked because the record changes during some of these actions, and a save
    // made too late would write the comment to the wrong one.
    QCOMPARE(saved.text(1, GameField::Comments), QStringLiteral("Quake: Comments"));
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 0);
}

void MainWindowTest::failedSaveKeepsTheTypedComment() {
    // Guards against a failed save that moves on and drops what was typed.
    OPEN(form, threeGames);
    // The file's bytes before any attempt to save. Should the file not open, this is empty and the
    // comparison in the loop fails.
    const QByteArray before = [&] {
        QFile f(mdbPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // While this object lives, saves by the window are refused. It sits in a pointer so that the
    // test can release it before its end.
    auto busy = std::make_unique<jet::Journal>(toFilesystemPath(mdbPath())); // another writer
    QLineEdit* text5 = child(*form, "Text5");
    text5->setFocus();
    text5->selectAll();
    QTest::keyClicks(text5, QStringLiteral("Kept while the file is busy"));

    // Moving on and ending the program both depend on the save. When it fails, neither may go
    // ahead: the row stays 0, the end count stays 0 and the typed text remains in the box.
    for (const char* attempt : {"next", "exit"}) {
        if (QLatin1String(attempt) == QLatin1String("next"))
            QTest::mouseClick(navigation(*form, "next"), Qt::LeftButton);
        else
            child<QAction>(*form, "Exit")->trigger();
        const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QVERIFY2(shown[0].text.contains(QDir::toNativeSeparators(mdbPath())),
                 qPrintable(shown[0].text));
        QVERIFY2(shown[0].text.contains(QStringLiteral("another program")),
                 qPrintable(shown[0].text));
        QCOMPARE(form->dataSource().currentRow(), 0);
        QCOMPARE(text5->text(), QStringLiteral("Kept while the file is busy"));
        QCOMPARE(ends_, 0);
        QFile f(mdbPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte for byte, so a save that was refused halfway and left part of its changes
        // behind would be caught.
        QCOMPARE(f.readAll(), before);
    }

    // Nothing is typed again. The same Exit now succeeds with the text kept from before, which
    // shows that the edit was still waiting to be saved after two failures.
    busy.reset();
    child<QAction>(*form, "Exit")->trigger();
    QCOMPARE(ends_, 1);
    const RecordSet saved = loadRecordSet(toFilesystemPath(mdbPath()), QStringLiteral("Games"));
    QCOMPARE(saved.text(0, GameField::Comments), QStringLiteral("Kept while the file is busy"));
}

void MainWindowTest::longCommentIsNotCutShort() {
    // Guards against a line edit's default limit (32767) cutting a long memo,
    // which a save would then write back shortened.
    Game game = fixture::namedGame(QStringLiteral("Doom"));
    // 40000 characters are 7233 more than the default limit lets through, so a box left at that
    // limit would give a different length.
    const QString longComment(40000, u'c');
    game[std::size_t(GameField::Comments)] = longComment;
    OPEN(form, {game});
    QCOMPARE(child(*form, "Text5")->text().size(), longComment.size());
}

// Supplies main with the application object that widgets need. The include after it brings in the
// meta-object code, which a Q_OBJECT class defined in a .cpp file requires after its definition.
QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"

/*
 * Drives the main window and its game window with simulated keys, clicks and menu actions on a
 * database made for each test, then checks the result in three places: the widgets, the list of
 * message boxes answered, and the file itself. Small helpers read the file apart from the window,
 * either field by field or as raw bytes. Where stored fields are checked after a save, the form is
 * usually destroyed first, so that nothing held in its memory can stand in for what was written.
 * Byte snapshots taken before an action prove that a refusal or a cancel wrote nothing.
 */
#include "app/main_window.h"
#include "data/data_source.h"
#include "data/games_loader.h"
#include "editing/game_window.h"
#include "jet/check/check.h"
#include "jet/save/updater.h"
#include "support/designed_layout.h"
#include "support/window_test.h"
#include "widgets/message_box.h"

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using fixture::Game;

namespace {

// The order matters: tests pick games by row, counted from 0, so row 1 is Quake and Descent moves
// into that row once Quake is deleted.
const QList<Game> threeGames = {fixture::namedGame(QStringLiteral("Doom")),
                                fixture::namedGame(QStringLiteral("Quake")),
                                fixture::namedGame(QStringLiteral("Descent"))};

// Comparing whole files catches even a rewrite that leaves every field the same. A file that can't
// be opened gives an empty array.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every field of the game whose name is `name`, as the file holds it now.
std::optional<RecordReader::Fields> storedGame(const QString& path, const QString& name) {
    // Loads the table anew on each call, so the answer comes from the file as it is now and not
    // from an open window.
    const LoadedGames loaded = loadGamesFrom(toFilesystemPath(path), QStringLiteral("Games"));
    const RecordSet& set = loaded.records;
    for (int row = 0; row < set.rowCount(); ++row)
        if (set.text(row, GameField::NameOfGame) == name) {
            // The record set serves to find the row by name; its location then lets the reader
            // fetch all fields. With two games of one name, the first is returned.
            GamesReader reader(toFilesystemPath(path), QStringLiteral("Games"));
            return reader.read(*set.locationAt(set.record(row)));
        }
    return std::nullopt;
}

// Sound, with the definition counting exactly the rows the table holds.
bool soundWithCounts(const QString& path) {
    // Notes count against the file as well as faults: no faults and one note still gives false.
    const jet::CheckReport check = jet::checkDatabase(toFilesystemPath(path));
    return check.faults.empty() && check.notes.empty();
}

int storedGames(const QString& path) {
    return loadRecordSet(toFilesystemPath(path), QStringLiteral("Games")).rowCount();
}

} // namespace

class GameWindowTest : public WindowTest {
    Q_OBJECT

  private slots:
    void init() {
        startInNewDirectory();
        // Boxes are answered with Ok without a user, and are kept for takeAnsweredForTests(). Qt
        // Test runs init() before every data row too, so an answer set by one row doesn't reach
        // the next.
        MessageBox::setAnswerForTests(QMessageBox::Ok);
    }
    void cleanup() { MessageBox::setAnswerForTests(std::nullopt); }

    void newGameIsWrittenShownAndFoundAfterARestart();
    void changedGameKeepsItsOtherFields();
    void deleteAsksFirstNamingTheGame_data();
    void deleteAsksFirstNamingTheGame();
    void refusedGamesWriteNothingAndKeepTheWindow_data();
    void refusedGamesWriteNothingAndKeepTheWindow();
    void gameChangedByAnotherProgramIsNotOverwritten();
    void keyboardAndScreenReaderNames();
    void layoutHoldsAtEveryDpi();

  private:
    // Gives null when the form has no such child, so tests ask for it after triggering the action
    // that shows it.
    GameWindow* gameWindow(MainWindow& form) { return form.findChild<GameWindow*>(); }
    QAction* action(MainWindow& form, const char* name) {
        return form.findChild<QAction*>(QLatin1String(name));
    }
    QLineEdit* box(MainWindow& form, const char* name) {
        return form.findChild<QLineEdit*>(QLatin1String(name));
    }
    // Types `text` into the game window's box of `field`, as a user would.
    void type(GameWindow& window, GameField field, const QString& text) {
        // Selecting first makes the typed text replace the old: "Quake: Cheat 3" becomes "impulse
        // 9" instead of being joined to it. An empty `text` sends no key at all and leaves the box
        // as it was.
        QLineEdit* edit = window.box(field);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    void pressOk(GameWindow& window) {
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Command1")),
                          Qt::LeftButton);
    }
};

void GameWindowTest::newGameIsWrittenShownAndFoundAfterARestart() {
    OPEN(form, threeGames);
    // A search that the new game does not match: the list is cleared to show it.
    QTest::keyClicks(box(*form, "Text1"), QStringLiteral("Qu"));
    // Of the three games only Quake begins with "Qu", so the filter is known to be active before
    // the new game is added.
    QCOMPARE(form->dataSource().rowCount(), 1);

    // The shortcut is sent to the search box, so it has to work while the user is still typing a
    // search.
    QTest::keyClick(box(*form, "Text1"), Qt::Key_N, Qt::ControlModifier);
    GameWindow* window = gameWindow(*form);
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("New Game"));
    type(*window, GameField::NameOfGame, QStringLiteral("Zork"));
    // Each of the sixteen boxes gets a text of its own, so a value saved to the wrong column
    // shows: cheat 3 must hold "xyzzy3" and its description "Magic word 3".
    for (int n = 1; n <= 8; ++n) {
        type(*window, cheatField(n), QStringLiteral("xyzzy%1").arg(n));
        type(*window, discField(n), QStringLiteral("Magic word %1").arg(n));
    }
    type(*window, GameField::Comments, QStringLiteral("Found in the maze."));
    pressOk(*window);

    QVERIFY(!window->isVisible());
    QVERIFY(MessageBox::takeAnsweredForTests().isEmpty());
    QCOMPARE(box(*form, "Text1")->text(), QString());
    // Three games and the new one; a search still in force would give fewer.
    QCOMPARE(form->dataSource().rowCount(), 4);
    QCOMPARE(box(*form, "Text2_0")->text(), QStringLiteral("Zork"));
    QCOMPARE(box(*form, "Text2_1")->text(), QStringLiteral("xyzzy1"));
    QCOMPARE(box(*form, "Text3_0")->text(), QStringLiteral("Magic word 1"));
    QCOMPARE(box(*form, "Text5")->text(), QStringLiteral("Found in the maze."));
    // Guards against the main window re-opening the database when it takes
    // the activation back from the game window, which would make the first
    // game current again.
    form->activateWindow();
    // Waits for the activation and then runs the pending events, so that a reload set off by it
    // would have happened before the name is compared.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCoreApplication::processEvents();
    QCOMPARE(box(*form, "Text2_0")->text(), QStringLiteral("Zork"));

    // Its first letters find it.
    QTest::keyClicks(box(*form, "Text1"), QStringLiteral("Zo"));
    QCOMPARE(form->dataSource().rowCount(), 1);
    QCOMPARE(form->dataSource().text(0, GameField::NameOfGame), QStringLiteral("Zork"));

    // After a restart, whole, and the file is sound.
    form.reset();
    const jet::CheckReport check = jet::checkDatabase(toFilesystemPath(mdbPath()));
    // The faults and notes are checked apart here so that a failure prints the first of them; the
    // condition keeps front() from being called on an empty list.
    QVERIFY2(check.faults.empty(), check.faults.empty() ? "" : check.faults.front().c_str());
    QVERIFY2(check.notes.empty(), check.notes.empty() ? "" : check.notes.front().c_str());
    const std::optional<RecordReader::Fields> stored = storedGame(mdbPath(), "Zork");
    QVERIFY(stored);
    for (int n = 1; n <= 8; ++n) {
        QCOMPARE((*stored)[std::size_t(cheatField(n))],
                 QStringLiteral("xyzzy%1").arg(n).toStdString());
        QCOMPARE((*stored)[std::size_t(discField(n))],
                 QStringLiteral("Magic word %1").arg(n).toStdString());
    }
    QCOMPARE((*stored)[std::size_t(GameField::Comments)], std::string("Found in the maze."));
    auto again = openMainWindow();
    QTest::keyClicks(box(*again, "Text1"), QStringLiteral("Zo"));
    QCOMPARE(again->dataSource().rowCount(), 1);
}

void GameWindowTest::changedGameKeepsItsOtherFields() {
    OPEN(form, threeGames);
    // Must come before the trigger, as the change applies to the current game.
    form->dataSource().setCurrentRow(1); // Quake
    action(*form, "ChangeGame")->trigger();
    GameWindow* window = gameWindow(*form);
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Change Game"));
    // Shows that the window was filled from the chosen game before anything is typed over it.
    QCOMPARE(window->box(GameField::Cheat3)->text(), QStringLiteral("Quake: Cheat 3"));
    type(*window, GameField::Cheat3, QStringLiteral("impulse 9"));
    // A new name moves the game in the list; it stays current.
    type(*window, GameField::NameOfGame, QStringLiteral("Quake II"));
    pressOk(*window);
    QVERIFY(!window->isVisible());
    QCOMPARE(box(*form, "Text2_0")->text(), QStringLiteral("Quake II"));
    QCOMPARE(box(*form, "Text2_3")->text(), QStringLiteral("impulse 9"));

    form.reset();
    const std::optional<RecordReader::Fields> stored = storedGame(mdbPath(), "Quake II");
    QVERIFY(stored);
    const Game quake = threeGames[1];
    // Starts at 1 because field 0 is the name, which was changed and has already been used to find
    // the game. Every field of the fixture's game must hold a value, since each is dereferenced.
    for (int f = 1; f < gameFieldCount; ++f)
        if (GameField(f) != GameField::Cheat3)
            QCOMPARE((*stored)[std::size_t(f)], quake[std::size_t(f)]->toStdString());
    QCOMPARE((*stored)[std::size_t(GameField::Cheat3)], std::string("impulse 9"));
    // Still three: the change replaced the game and did not add a second one.
    QCOMPARE(storedGames(mdbPath()), 3);
    QVERIFY(soundWithCounts(mdbPath()));
}

void GameWindowTest::deleteAsksFirstNamingTheGame_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("gamesLeft");
    QTest::newRow("no") << int(QMessageBox::No) << 3;
    QTest::newRow("yes") << int(QMessageBox::Yes) << 2;
}

void GameWindowTest::deleteAsksFirstNamingTheGame() {
    QFETCH(int, answer);
    QFETCH(int, gamesLeft);
    OPEN(form, threeGames);
    form->dataSource().setCurrentRow(1);
    // Taken after the window has opened, so only what the delete does to the file can make a
    // difference.
    const QByteArray before = fileBytes(mdbPath());
    // Has to be set before the trigger, because the question is asked and answered inside that
    // call.
    MessageBox::setAnswerForTests(QMessageBox::StandardButton(answer));
    action(*form, "DeleteGame")->trigger();
    const QList<MessageBox::Shown> asked = MessageBox::takeAnsweredForTests();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].icon, QMessageBox::Question);
    QVERIFY2(asked[0].text.contains(QStringLiteral("\"Quake\"")), qPrintable(asked[0].text));
    QCOMPARE(form->dataSource().rowCount(), gamesLeft);
    // Three games left means the answer was No: the file must be the same byte for byte and Quake
    // still current.
    if (gamesLeft == 3) {
        QCOMPARE(fileBytes(mdbPath()), before);
        QCOMPARE(box(*form, "Text2_0")->text(), QStringLiteral("Quake"));
        return;
    }
    // The game after it takes its row.
    QCOMPARE(box(*form, "Text2_0")->text(), QStringLiteral("Descent"));
    form.reset();
    QCOMPARE(storedGames(mdbPath()), 2);
    QVERIFY(!storedGame(mdbPath(), "Quake"));
    QVERIFY(soundWithCounts(mdbPath()));
}

void GameWindowTest::refusedGamesWriteNothingAndKeepTheWindow_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("told");
    QTest::newRow("empty") << QString() << "needs a name";
    QTest::newRow("blanks only") << "   "
                                 << "needs a name";
    // One character over the limit of 255. The box must let all 256 in, for one that cut the text
    // short would leave nothing to refuse.
    QTest::newRow("longer than its column") << QString(256, u'x') << "at most 255 characters";
}

void GameWindowTest::refusedGamesWriteNothingAndKeepTheWindow() {
    QFETCH(QString, name);
    QFETCH(QString, told);
    OPEN(form, threeGames);
    const QByteArray before = fileBytes(mdbPath());
    action(*form, "NewGame")->trigger();
    GameWindow* window = gameWindow(*form);
    type(*window, GameField::NameOfGame, name);
    // Gives the user something to lose, so the test can tell that the refusal kept what was typed
    // elsewhere.
    type(*window, GameField::Cheat1, QStringLiteral("typed"));
    pressOk(*window);
    const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Critical);
    QVERIFY2(shown[0].text.contains(told), qPrintable(shown[0].text));
    QVERIFY(window->isVisible());
    QCOMPARE(window->box(GameField::Cheat1)->text(), QStringLiteral("typed"));
    QCOMPARE(fileBytes(mdbPath()), before);
    QCOMPARE(form->dataSource().rowCount(), 3);
}

void GameWindowTest::gameChangedByAnotherProgramIsNotOverwritten() {
    OPEN(form, threeGames);
    // No row is chosen first, so this opens the game that is current after opening, the first one.
    action(*form, "ChangeGame")->trigger(); // Doom
    GameWindow* window = gameWindow(*form);
    type(*window, GameField::Cheat1, QStringLiteral("idkfa"));
    // Another program saves the same game in the meantime.
    const jet::Database db = jet::Database::open(toFilesystemPath(mdbPath()));
    // Rows count from 1 here, unlike in setCurrentRow(): 1 is Doom, the game being edited. The
    // save must fall between opening the window and pressing OK, or there would be no conflict to
    // notice.
    jet::updateField(toFilesystemPath(mdbPath()), jet::rowInTableOrder(db, "Games", 1), "Cheat 1",
                     std::string("theirs"));
    pressOk(*window);
    const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.contains(QStringLiteral("another program")), qPrintable(shown[0].text));
    QVERIFY(window->isVisible());
    // Neither side loses its work: the box keeps "idkfa" while the file keeps "theirs".
    QCOMPARE(window->box(GameField::Cheat1)->text(), QStringLiteral("idkfa"));
    QCOMPARE(storedGame(mdbPath(), "Doom")->at(std::size_t(GameField::Cheat1)),
             std::string("theirs"));
}

void GameWindowTest::keyboardAndScreenReaderNames() {
    OPEN(form, threeGames);
    action(*form, "NewGame")->trigger();
    GameWindow* window = gameWindow(*form);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowModality(), Qt::ApplicationModal);
    // Tab runs down the name, each cheat's code then its description, the
    // comment, then the buttons.
    QList<QWidget*> expected = {window->box(GameField::NameOfGame)};
    // Makes 20 stops in all: the name, eight pairs, the comment and two buttons.
    for (int n = 1; n <= 8; ++n)
        expected << window->box(cheatField(n)) << window->box(discField(n));
    expected << window->box(GameField::Comments)
             << window->findChild<QPushButton*>(QStringLiteral("Command1"))
             << window->findChild<QPushButton*>(QStringLiteral("Command2"));
    // Polls, since focus may arrive only after the window has been activated; the Tab loop below
    // needs it to start at the name.
    QTRY_COMPARE(QApplication::focusWidget(), expected[0]);
    for (int i = 1; i < expected.size(); ++i) {
        // Tab goes to whichever widget has the focus, so each step builds on the one before and a
        // wrong order fails at its first wrong stop.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected[i]);
    }
    // Each box is spoken by a name of its own.
    QSet<QString> names;
    for (int f = 0; f < gameFieldCount; ++f) {
        QAccessibleInterface* spoken =
            QAccessible::queryAccessibleInterface(window->box(GameField(f)));
        QVERIFY(spoken);
        const QString name = spoken->text(QAccessible::Name);
        // Fails on an empty name as well as on one already used by another box, and prints the
        // name.
        QVERIFY2(!name.isEmpty() && !names.contains(name), qPrintable(name));
        names.insert(name);
    }
    // Space on Cancel leaves without writing.
    const QByteArray before = fileBytes(mdbPath());
    // Leaves a change in the window, so that an unchanged file means Cancel dropped it and not
    // that there was nothing to save.
    type(*window, GameField::NameOfGame, QStringLiteral("Unwritten"));
    QTest::keyClick(expected.last(), Qt::Key_Space);
    QVERIFY(!window->isVisible());
    QCOMPARE(fileBytes(mdbPath()), before);
}

void GameWindowTest::layoutHoldsAtEveryDpi() {
    // Guards against a window that cuts off or covers a caption, or loses
    // its proportions, on a screen denser than the design's.
    const layout::Checked checked =
        layout::checkAtEveryDpi([](QWidget* owner) { return new GameWindow(owner); });
    // The faults are joined one to a line, so a single failure lists them all.
    QVERIFY2(checked.faults.isEmpty(), qPrintable(checked.faults.join(u'\n')));
}

QTEST_MAIN(GameWindowTest)
#include "tst_game_window.moc"

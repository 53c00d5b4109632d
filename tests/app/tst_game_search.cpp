#include "app/data_grid.h"
#include "app/grid_view.h"
#include "app/main_window.h"
#include "data/data_source.h"
#include "data/game_list_model.h"
#include "data/search_query.h"
#include "support/window_test.h"
#include "widgets/message_box.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using fixture::Game;

namespace {

Game unnamedGame() {
    Game game = fixture::namedGame(QStringLiteral("(no name)"));
    game[0] = std::nullopt;
    return game;
}

// Table order on purpose: neither alphabetical nor grouped by case.
const QList<Game> allGames = {
    fixture::namedGame(QStringLiteral("Quake")),
    fixture::namedGame(QStringLiteral("doom II")),
    fixture::namedGame(QStringLiteral("Doom")),
    unnamedGame(),
    fixture::namedGame(QStringLiteral("Descent")),
    fixture::namedGame(QStringLiteral("Dark Forces")),
    fixture::namedGame(QStringLiteral("O'Brien's Run")),
    fixture::namedGame(QStringLiteral("Ober")),
    fixture::namedGame(QStringLiteral("50*50 Racing")),
    fixture::namedGame(QStringLiteral("500 Miles")),
    fixture::namedGame(QStringLiteral("50?")),
    fixture::namedGame(QStringLiteral("Heroes [III]")),
    fixture::namedGame(QStringLiteral("Heroes 3")),
    fixture::namedGame(QStringLiteral("#1 Fan")),
    fixture::namedGame(QStringLiteral("Ärger")),
    fixture::namedGame(QStringLiteral("Zork")),
    fixture::namedGame(QStringLiteral("Сталкер")),
    fixture::namedGame(QString(QLatin1String(""))),
    fixture::namedGame(QStringLiteral("DOOM")),
    fixture::namedGame(QStringLiteral("Abe")),
};

// The names in table order, as the list shows them (a NULL name as empty).
QStringList tableOrder() {
    QStringList names;
    for (const Game& game : allGames)
        names << game[0].value_or(QString());
    return names;
}

// Every named record, sorted by name with letter case ignored; ties in
// table order.
const QStringList allSorted = {
    "",     "#1 Fan",  "50?",          "50*50 Racing", "500 Miles",
    "Abe",  "Ärger",   "Dark Forces",  "Descent",      "Doom",
    "DOOM", "doom II", "Heroes [III]", "Heroes 3",     "O'Brien's Run",
    "Ober", "Quake",   "Zork",         "Сталкер",
};

// The bound boxes: name, a cheat, a description and the comment stand for
// all eighteen, whose binding the main window's tests check.
const QList<std::pair<const char*, GameField>> someBoxes = {
    {"Text2_0", GameField::NameOfGame},
    {"Text2_1", GameField::Cheat1},
    {"Text3_5", GameField::Disc8},
    {"Text5", GameField::Comments},
};

} // namespace

class GameSearchTest : public WindowTest {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedPrefixSelectsAndSorts_data();
    void typedPrefixSelectsAndSorts();
    void everyKeystrokeSearches();
    void tableOrderUntilTheFirstSearch();
    void clearingTheBoxListsEveryNamedGame();
    void focusReturnsToTheSearchBox();
    void activationRerunsTheSearch();
    void typingInTheListFindsTheGame();

  private:
    void beforeShowing(MainWindow& form) override {
        tester_ = std::make_unique<QAbstractItemModelTester>(
            &form.gameListModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    QLineEdit* box(MainWindow& form, const char* name) {
        return form.findChild<QLineEdit*>(QLatin1String(name));
    }
    GridView* list(MainWindow& form) {
        return form.findChild<DataGrid*>(QStringLiteral("DBGrid1"))->view();
    }
    QStringList listed(MainWindow& form) {
        QStringList names;
        const QAbstractItemModel* model = list(form)->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, GameListModel::NameOfGame).data().toString();
        return names;
    }
    // Types as a keyboard does, one character a key press, whatever the
    // script of the character.
    void type(QWidget* widget, const QString& text) {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // The list, the current record and the boxes show the first of `names`,
    // or nothing at all when `names` is empty.
    void showsFirstOf(MainWindow& form, const QStringList& names) {
        QCOMPARE(listed(form), names);
        if (names.isEmpty()) {
            QCOMPARE(form.dataSource().currentRow(), -1);
            QVERIFY(!list(form)->selectionModel()->hasSelection());
            for (const auto& [name, field] : someBoxes)
                QCOMPARE(box(form, name)->text(), QString());
            return;
        }
        QCOMPARE(form.dataSource().currentRow(), 0);
        QCOMPARE(list(form)->selectionModel()->currentIndex().row(), 0);
        for (const auto& [name, field] : someBoxes) {
            const QString expected =
                field == GameField::NameOfGame
                    ? names.first()
                    : names.first() + QStringLiteral(": ") +
                          QString::fromLatin1(fieldName(field).data(),
                                              qsizetype(fieldName(field).size()));
            QCOMPARE(box(form, name)->text(), expected);
        }
    }

    std::unique_ptr<QAbstractItemModelTester> tester_;
};

void GameSearchTest::initTestCase() {
    // Collation follows the user's language; the expected orders are English.
    QLocale::setDefault(QLocale(QLocale::English));
    MainWindow::setProgramEndForTests([] {});
}

void GameSearchTest::init() {
    startInNewDirectory();
    MessageBox::setAnswerForTests(QMessageBox::Ok);
}

void GameSearchTest::cleanup() {
    tester_.reset();
    // No search may end in a message box: none of them is a fault.
    QCOMPARE(MessageBox::takeAnsweredForTests().size(), 0);
    MessageBox::setAnswerForTests(std::nullopt);
}

void GameSearchTest::typedPrefixSelectsAndSorts_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("first letter") << "d"
                                  << QStringList{"Dark Forces", "Descent", "Doom", "DOOM",
                                                 "doom II"};
    QTest::newRow("second letter") << "do" << QStringList{"Doom", "DOOM", "doom II"};
    QTest::newRow("blanks around") << "  Doom " << QStringList{"Doom", "DOOM", "doom II"};
    QTest::newRow("blank inside is kept") << "  doom i" << QStringList{"doom II"};
    QTest::newRow("mixed case") << "dOoM i" << QStringList{"doom II"};
    QTest::newRow("apostrophe") << "O'" << QStringList{"O'Brien's Run"};
    QTest::newRow("apostrophe ending the text") << "o'brien's" << QStringList{"O'Brien's Run"};
    QTest::newRow("quote trying to end the literal") << "x' OR '1'='1" << QStringList{};
    QTest::newRow("star is a character") << "50*" << QStringList{"50*50 Racing"};
    QTest::newRow("question mark is a character") << "50?" << QStringList{"50?"};
    QTest::newRow("hash is a character") << "#" << QStringList{"#1 Fan"};
    QTest::newRow("bracket is a character") << "heroes [" << QStringList{"Heroes [III]"};
    QTest::newRow("digits") << "50" << QStringList{"50?", "50*50 Racing", "500 Miles"};
    QTest::newRow("accented letter, other case") << "är" << QStringList{"Ärger"};
    QTest::newRow("cyrillic, other case") << "сТА" << QStringList{"Сталкер"};
    QTest::newRow("no match") << "xyz" << QStringList{};
    QTest::newRow("longer than any name") << "Doom II and more" << QStringList{};
    QTest::newRow("only blanks") << "   " << allSorted;
}

void GameSearchTest::typedPrefixSelectsAndSorts() {
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    OPEN(form, allGames);
    QLineEdit* text1 = box(*form, "Text1");
    type(text1, typed);
    QCOMPARE(text1->text(), typed);
    showsFirstOf(*form, expected);
    QCOMPARE(form->dataSource().recordSource(), SearchQuery(trimSpaces(typed)).toSql());
    QCOMPARE(QApplication::focusWidget(), text1);
}

void GameSearchTest::everyKeystrokeSearches() {
    OPEN(form, allGames);
    QLineEdit* text1 = box(*form, "Text1");
    QSignalSpy refreshes(&form->dataSource(), &DataSource::recordSetChanged);

    type(text1, QStringLiteral("D"));
    QCOMPARE(refreshes.size(), 1);
    showsFirstOf(*form, {"Dark Forces", "Descent", "Doom", "DOOM", "doom II"});
    type(text1, QStringLiteral("o"));
    QCOMPARE(refreshes.size(), 2);
    showsFirstOf(*form, {"Doom", "DOOM", "doom II"});
    QTest::keyClick(text1, Qt::Key_Backspace);
    QCOMPARE(refreshes.size(), 3);
    showsFirstOf(*form, {"Dark Forces", "Descent", "Doom", "DOOM", "doom II"});

    // A paste is one change, and so one search.
    text1->selectAll();
    text1->insert(QStringLiteral("Heroes"));
    QCOMPARE(refreshes.size(), 4);
    showsFirstOf(*form, {"Heroes [III]", "Heroes 3"});
    // So is a cut of the whole text.
    text1->selectAll();
    text1->cut();
    QCOMPARE(refreshes.size(), 5);
    showsFirstOf(*form, allSorted);
}

void GameSearchTest::tableOrderUntilTheFirstSearch() {
    OPEN(form, allGames);
    // Before any search: the whole table in its own order, the record
    // without a name included.
    QCOMPARE(form->dataSource().recordSource(), QStringLiteral("Games"));
    QCOMPARE(listed(*form), tableOrder());
    QCOMPARE(box(*form, "Text2_0")->text(), QStringLiteral("Quake"));

    // From the first change on, the query: sorted, the unnamed record gone,
    // also when the box is empty again.
    QLineEdit* text1 = box(*form, "Text1");
    type(text1, QStringLiteral("q"));
    showsFirstOf(*form, {"Quake"});
    QTest::keyClick(text1, Qt::Key_Backspace);
    QCOMPARE(text1->text(), QString());
    QCOMPARE(form->dataSource().recordSource(), SearchQuery().toSql());
    showsFirstOf(*form, allSorted);
}

void GameSearchTest::clearingTheBoxListsEveryNamedGame() {
    OPEN(form, allGames);
    QLineEdit* text1 = box(*form, "Text1");
    type(text1, QStringLiteral("xyz"));
    showsFirstOf(*form, {});
    text1->clear();
    showsFirstOf(*form, allSorted);
    QVERIFY(!listed(*form).contains(QStringLiteral("(no name)")));
    QCOMPARE(listed(*form).size(), allGames.size() - 1);
}

void GameSearchTest::focusReturnsToTheSearchBox() {
    OPEN(form, allGames);
    QLineEdit* text1 = box(*form, "Text1");
    GridView* grid = list(*form);
    grid->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), grid);
    // The text can change while the box has no focus: a paste from its
    // context menu, or a program setting it.
    text1->setText(QStringLiteral("Do"));
    QCOMPARE(QApplication::focusWidget(), text1);
    showsFirstOf(*form, {"Doom", "DOOM", "doom II"});

    // Choosing a row moves the record, not the search.
    grid->setFocus();
    grid->selectionModel()->setCurrentIndex(grid->model()->index(2, 0),
                                            QItemSelectionModel::ClearAndSelect);
    QCOMPARE(form->dataSource().currentRow(), 2);
    QCOMPARE(box(*form, "Text2_0")->text(), QStringLiteral("doom II"));
}

void GameSearchTest::activationRerunsTheSearch() {
    OPEN(form, allGames);
    QLineEdit* text1 = box(*form, "Text1");
    type(text1, QStringLiteral("do"));
    form->dataSource().setCurrentRow(2);

    // Another window of the program takes the activation and gives it back:
    // the database is read for the same search and the first match is
    // current again.
    QDialog dialog(form.get());
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_COMPARE(QGuiApplication::focusWindow(), dialog.windowHandle());
    dialog.hide();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTRY_COMPARE(form->dataSource().currentRow(), 0);
    showsFirstOf(*form, {"Doom", "DOOM", "doom II"});
    QCOMPARE(text1->text(), QStringLiteral("do"));
}

void GameSearchTest::typingInTheListFindsTheGame() {
    // Guards against letters typed in the list itself finding another game
    // than Qt's keyboard search would, now that the index of the names
    // finds it: a prefix of the name, letter case ignored, from the current
    // row on and round to the first, a new search after the view's delay
    // going on to the next game, and a letter no name begins with moving
    // nothing. The boxes follow the list.
    OPEN(form, allGames);
    QLineEdit* text1 = box(*form, "Text1");
    type(text1, QStringLiteral("x"));
    text1->clear();
    QTRY_VERIFY(form->dataSource().searchIsIndexed());
    GridView* grid = list(*form);
    grid->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), grid);
    const auto current = [&] { return box(*form, "Text2_0")->text(); };
    // Each search after the view's delay: the keys, and the game then current.
    const std::pair<const char*, const char*> searches[] = {
        {"do", "Doom"},        {"d", "DOOM"}, {"d", "doom II"},
        {"da", "Dark Forces"}, // past the last, from the first
        {"ZO", "Zork"},        {"x", "Zork"}, {"с", "Сталкер"},
    };
    for (const auto& [keys, game] : searches) {
        QTest::qWait(QApplication::keyboardInputInterval() + 50);
        type(grid, QString::fromUtf8(keys));
        QCOMPARE(current(), QString::fromUtf8(game));
    }
    QCOMPARE(text1->text(), QString());
    QCOMPARE(listed(*form), allSorted);
}

QTEST_MAIN(GameSearchTest)
#include "tst_game_search.moc"

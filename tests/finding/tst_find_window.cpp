#include "app/main_window.h"
#include "data/data_source.h"
#include "finding/find_window.h"
#include "finding/found_games_model.h"
#include "support/designed_layout.h"
#include "support/window_test.h"
#include "word_fixture.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QtTest>

class FindWindowTest : public WindowTest {
    Q_OBJECT

  private slots:
    void init() { startInNewDirectory(); }

    void chosenGameBecomesCurrent_data();
    void chosenGameBecomesCurrent();
    void ownChangesAreFoundAtTheNextKey();
    void aLargeTablesFirstGamesShowBeforeTheRest();
    void keyboardAndScreenReaderNames();
    void listGrowsWithTheWindow();
    void layoutHoldsAtEveryDpi();

  private:
    QLineEdit* box(QWidget& window, const char* name) {
        return window.findChild<QLineEdit*>(QLatin1String(name));
    }
    // Ctrl+F in the main window's search box, as a user opens the window.
    FindWindow* openFind(MainWindow& form) {
        form.activateWindow();
        if (!QTest::qWaitFor([&form] { return form.isActiveWindow(); }))
            return nullptr;
        QTest::keyClick(box(form, "Text1"), Qt::Key_F, Qt::ControlModifier);
        auto* window = form.findChild<FindWindow*>();
        return window && window->isVisible() ? window : nullptr;
    }
    // Types `words` into the window's box (what was there replaced) and
    // waits for the words of every game to be read.
    QStringList typeWords(FindWindow& window, const QString& words) {
        QLineEdit* edit = box(window, "Text1");
        edit->selectAll();
        if (words.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, words);
        auto* count = window.findChild<QLabel*>(QStringLiteral("Label2"));
        [&] { QTRY_VERIFY(!count->text().startsWith(QStringLiteral("Reading"))); }();
        return shownRows(window);
    }
    QStringList shownRows(FindWindow& window) {
        const FoundGamesModel& model = window.foundGames();
        QStringList rows;
        for (int r = 0; r < model.rowCount(); ++r)
            rows << model.index(r, 0).data().toString() + QStringLiteral(" | ") +
                        model.index(r, 1).data().toString() + QStringLiteral(" | ") +
                        model.index(r, 2).data().toString();
        return rows;
    }
    QString currentName(MainWindow& form) {
        DataSource& data = form.dataSource();
        return data.text(data.currentRow(), GameField::NameOfGame);
    }
};

void FindWindowTest::chosenGameBecomesCurrent_data() {
    QTest::addColumn<QString>("search"); // in the main window's box first
    QTest::addColumn<bool>("byClick");
    QTest::newRow("Down and Enter, the game listed") << QString() << false;
    QTest::newRow("Down and Enter, the search cleared") << QStringLiteral("Half") << false;
    QTest::newRow("a click, the search cleared") << QStringLiteral("Half") << true;
}

void FindWindowTest::chosenGameBecomesCurrent() {
    QFETCH(QString, search);
    QFETCH(bool, byClick);
    OPEN(form, fixture::wordGames());
    QTest::keyClicks(box(*form, "Text1"), search);
    FindWindow* window = openFind(*form);
    QVERIFY(window);
    QCOMPARE(typeWords(*window, QStringLiteral("invinc")),
             QStringList({"Doom | Disc1 | God mode: Invincibility",
                          "Yoshi's Island | Disc1 | Invincible Yoshi"}));
    // Narrowed at the next key.
    QTest::keyClicks(box(*window, "Text1"), QStringLiteral(" yosh"));
    QCOMPARE(shownRows(*window), QStringList{"Yoshi's Island | Disc1 | Invincible Yoshi"});
    if (byClick) {
        auto* list = window->findChild<QTableView*>(QStringLiteral("List1"));
        const QRect row = list->visualRect(window->foundGames().index(0, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    } else {
        QTest::keyClick(box(*window, "Text1"), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(),
                 window->findChild<QTableView*>(QStringLiteral("List1")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    QVERIFY(!window->isVisible());
    QCOMPARE(currentName(*form), QStringLiteral("Yoshi's Island"));
    // The main window's search did not hold the game: it was cleared for it.
    QCOMPARE(box(*form, "Text1")->text(), QString());
    QCOMPARE(box(*form, "Text2_0")->text(), QStringLiteral("Yoshi's Island"));
    // Guards against the main window re-opening the database when it takes
    // the activation back from the find window, which would make the first
    // game current again.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCoreApplication::processEvents();
    QCOMPARE(currentName(*form), QStringLiteral("Yoshi's Island"));
}

void FindWindowTest::aLargeTablesFirstGamesShowBeforeTheRest() {
    // Guards against a key that waits for every game of a large table to be
    // looked at before any is shown: the games found among the first are
    // shown by the key's handler, the whole answer on the next turn.
    OPEN(form, fixture::wordGames());
    FindWindow* window = openFind(*form);
    QVERIFY(window);
    QCOMPARE(typeWords(*window, QString()), QStringList());
    FindWindow::setGamesShownFirst(2); // Doom and Pokémon Rot
    const auto restore = qScopeGuard([] { FindWindow::setGamesShownFirst(200'000); });
    auto* count = window->findChild<QLabel*>(QStringLiteral("Label2"));
    QTest::keyClicks(box(*window, "Text1"), QStringLiteral("invinc"));
    QCOMPARE(shownRows(*window), QStringList{"Doom | Disc1 | God mode: Invincibility"});
    QCOMPARE(count->text(), QStringLiteral("1 game found so far..."));
    QTest::keyClick(box(*window, "Text1"), Qt::Key_Down); // the user goes on meanwhile
    QTRY_COMPARE(count->text(), QStringLiteral("2 games found"));
    QCOMPARE(shownRows(*window), QStringList({"Doom | Disc1 | God mode: Invincibility",
                                              "Yoshi's Island | Disc1 | Invincible Yoshi"}));
    // Words typed before the rest was looked for: only the last are answered.
    QTest::keyClicks(box(*window, "Text1"), QStringLiteral(" yosh"));
    QTRY_COMPARE(count->text(), QStringLiteral("1 game found"));
    QCOMPARE(shownRows(*window), QStringList{"Yoshi's Island | Disc1 | Invincible Yoshi"});
}

void FindWindowTest::ownChangesAreFoundAtTheNextKey() {
    OPEN(form, fixture::wordGames());
    DataSource& data = form->dataSource();
    QCOMPARE(currentName(*form), QStringLiteral("Doom"));
    FindWindow* window = openFind(*form);
    QVERIFY(window);
    QCOMPARE(typeWords(*window, QStringLiteral("cyberdem")), QStringList());
    const auto index = data.wordFinder().index();
    QTest::keyClick(box(*window, "Text1"), Qt::Key_Escape); // leaves only by its buttons
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Command2")), Qt::LeftButton);
    QVERIFY(!window->isVisible());

    // A comment typed over Doom's and saved as the window opens.
    QLineEdit* comment = box(*form, "Text5");
    comment->setFocus();
    comment->selectAll();
    QTest::keyClicks(comment, QStringLiteral("Beware the Cyberdemon"));
    QVERIFY(openFind(*form) == window);
    QCOMPARE(shownRows(*window), QStringList{"Doom | Comments | Beware the Cyberdemon"});
    QCOMPARE(typeWords(*window, QStringLiteral("during")), QStringList());

    // A game added, and one deleted, through the data source as the Edit
    // menu does.
    DataSource::Game zork;
    zork[0] = QStringLiteral("Zork");
    zork[std::size_t(GameField::Cheat1)] = QStringLiteral("xyzzy");
    zork[std::size_t(GameField::Disc1)] = QStringLiteral("Teleports to the house");
    QVERIFY(data.addGame(zork).fault.isEmpty());
    QCOMPARE(typeWords(*window, QStringLiteral("xyz")), QStringList{"Zork | Cheat 1 | xyzzy"});
    QVERIFY(data.deleteGame(*data.rowOf(window->foundGames().result(0)->where)).fault.isEmpty());
    QCOMPARE(typeWords(*window, QStringLiteral("xyzz")), QStringList());
    QCOMPARE(data.wordFinder().index(), index); // taken in, not built again
}

void FindWindowTest::keyboardAndScreenReaderNames() {
    OPEN(form, fixture::wordGames());
    FindWindow* window = openFind(*form);
    QVERIFY(window);
    QCOMPARE(window->windowModality(), Qt::ApplicationModal);
    const QList<QWidget*> order = {box(*window, "Text1"),
                                   window->findChild<QTableView*>(QStringLiteral("List1")),
                                   window->findChild<QPushButton*>(QStringLiteral("Command1")),
                                   window->findChild<QPushButton*>(QStringLiteral("Command2"))};
    QTRY_COMPARE(QApplication::focusWidget(), order[0]);
    typeWords(*window, QStringLiteral("god"));
    QSet<QString> names;
    for (int i = 0; i < order.size(); ++i) {
        if (i > 0) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(order[i]);
        QVERIFY(spoken);
        const QString name = spoken->text(QAccessible::Name);
        QVERIFY2(!name.isEmpty() && !names.contains(name), qPrintable(name));
        names.insert(name);
    }
    // Show Game from the keyboard: the second game found, Сталкер.
    QTest::keyClick(order[0], Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    order[2]->setFocus();
    QTest::keyClick(order[2], Qt::Key_Space);
    QVERIFY(!window->isVisible());
    QCOMPARE(currentName(*form), QStringLiteral("Сталкер"));
}

void FindWindowTest::listGrowsWithTheWindow() {
    OPEN(form, fixture::wordGames());
    FindWindow* window = openFind(*form);
    QVERIFY(window);
    auto* list = window->findChild<QTableView*>(QStringLiteral("List1"));
    auto* close = window->findChild<QPushButton*>(QStringLiteral("Command2"));
    const QSize before = list->size();
    const QPoint closeBefore = close->pos();
    window->resize(window->size() + QSize(120, 80));
    QTRY_COMPARE(list->size(), before + QSize(120, 80));
    QCOMPARE(close->pos(), closeBefore + QPoint(120, 80));
    QVERIFY(
        window->geometry().contains(close->geometry().translated(window->geometry().topLeft())));
}

void FindWindowTest::layoutHoldsAtEveryDpi() {
    // Guards against a window that cuts off or covers a caption, or loses
    // its proportions, on a screen denser than the design's.
    const layout::Checked checked = layout::checkAtEveryDpi([](QWidget* owner) {
        static DataSource source;
        return new FindWindow(source, owner);
    });
    QVERIFY2(checked.faults.isEmpty(), qPrintable(checked.faults.join(u'\n')));
}

QTEST_MAIN(FindWindowTest)
#include "tst_find_window.moc"

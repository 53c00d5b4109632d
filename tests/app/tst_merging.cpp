// File > Bring In Another Database...: the chosen database merged into the
// one in use, against the base kept beside it, with the summary shown in a
// window of its own and nothing lost when the merge fails.

#include "data/data_source.h"
#include "games/merge_database.h"
#include "jet/read/database.h"
#include "jet/save/updater.h"
#include "support/window_test.h"
#include "widgets/file_dialog.h"
#include "widgets/message_box.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

fixture::Game game(const QString& name, const QString& cheat) {
    fixture::Game g;
    g[0] = name;
    g[std::size_t(GameField::Cheat1)] = cheat;
    return g;
}

std::filesystem::path fsPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QWidget* shownSummary() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FormMerge") && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

class MergingTest : public WindowTest {
    Q_OBJECT

  private slots:
    void init() {
        startInNewDirectory();
        MessageBox::setAnswerForTests(QMessageBox::Ok);
    }
    void cleanup() {
        FileDialog::setAnswerForTests(std::nullopt);
        MessageBox::setAnswerForTests(std::nullopt);
        for (QWidget* w : QApplication::topLevelWidgets())
            w->hide();
    }

    void theChosenDatabaseIsMergedAndSummed();
    void aDatabaseThatCannotBeMergedLeavesTheCopyAsItWas_data();
    void aDatabaseThatCannotBeMergedLeavesTheCopyAsItWas();

  private:
    // The database in use with its base beside it, and the user's comment
    // and cheat written since; another database that changed the same cheat.
    void prepare() {
        BUILD({game("Doom", "iddqd"), game("Quake", "god")});
        QVERIFY(QFile::copy(mdbPath(), mdbPath() + QStringLiteral(".base")));
        const std::filesystem::path copy = fsPath(mdbPath());
        const jet::Database db = jet::Database::open(copy);
        jet::updateField(copy, jet::rowInTableOrder(db, "Games", 1), "Comments",
                         std::string("my note"));
        jet::updateField(copy, jet::rowInTableOrder(db, "Games", 2), "Cheat 1",
                         std::string("god\tmine"));
        const QString error = fixture::buildGames(
            {game("Doom", "iddqd"), game("Quake", "godmode"), game("Hexen", "satan")},
            filePath(QStringLiteral("other.mdb")));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void bringIn(MainWindow& form) {
        auto* action = form.findChild<QAction*>(QStringLiteral("BringIn"));
        QVERIFY(action);
        action->trigger();
    }
};

void MergingTest::theChosenDatabaseIsMergedAndSummed() {
    // Guards against a merge that the window does not show, a summary
    // without the maker's value of a conflict, or a list still showing the
    // file as it was.
    prepare();
    if (QTest::currentTestFailed())
        return;
    const QByteArray before = contents(mdbPath());
    auto form = openMainWindow();
    QCOMPARE(form->dataSource().rowCount(), 2);
    FileDialog::setAnswerForTests(filePath(QStringLiteral("other.mdb")));
    bringIn(*form);

    QVERIFY(MessageBox::takeAnsweredForTests().isEmpty());
    QWidget* summary = shownSummary();
    QVERIFY(summary);
    const QString headline = summary->findChild<QLabel*>(QStringLiteral("Label1"))->text();
    QVERIFY2(headline.contains(QStringLiteral("1 new game,")), qPrintable(headline));
    QVERIFY2(headline.contains(QStringLiteral("1 conflict.")), qPrintable(headline));
    auto* details = summary->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    QVERIFY(details->isReadOnly());
    QVERIFY(details->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY2(details->toPlainText().contains(QStringLiteral("the new database has \"godmode\"")),
             qPrintable(details->toPlainText()));

    QCOMPARE(contents(mdbPath() + QStringLiteral(".before-merge")), before);
    const games::GameTable merged = games::readGameTable(fsPath(mdbPath()));
    QCOMPARE(merged.rows.size(), std::size_t(3));
    QCOMPARE(merged.rows[0][std::size_t(GameField::Comments)], games::Value("my note"));
    QCOMPARE(merged.rows[1][std::size_t(GameField::Cheat1)], games::Value("god\tmine"));
    QCOMPARE(merged.rows[2][0], games::Value("Hexen"));
    summary->hide();
    form->dataSource().refresh();
    QCOMPARE(form->dataSource().rowCount(), 3);
}

void MergingTest::aDatabaseThatCannotBeMergedLeavesTheCopyAsItWas_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("bytes"); // written to `chosen` first, unless empty
    QTest::newRow("a file that is not a database") << "notes.mdb"
                                                   << "Doom,iddqd\n";
    QTest::newRow("a file that is gone") << "gone.mdb"
                                         << "";
}

void MergingTest::aDatabaseThatCannotBeMergedLeavesTheCopyAsItWas() {
    // Guards against a failed merge that changes the database in use, or
    // says nothing about which file was at fault.
    QFETCH(QString, chosen);
    QFETCH(QString, bytes);
    prepare();
    if (QTest::currentTestFailed())
        return;
    if (!bytes.isEmpty()) {
        QFile file(filePath(chosen));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes.toUtf8()) > 0);
    }
    const QByteArray before = contents(mdbPath());
    auto form = openMainWindow();
    MessageBox::takeAnsweredForTests();
    const QStringList files = QDir(directory()).entryList(QDir::Files | QDir::Hidden);
    FileDialog::setAnswerForTests(filePath(chosen));
    bringIn(*form);

    const QList<MessageBox::Shown> shown = MessageBox::takeAnsweredForTests();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].icon, QMessageBox::Critical);
    QVERIFY2(shown[0].text.contains(chosen), qPrintable(shown[0].text));
    QVERIFY(!shownSummary());
    QCOMPARE(contents(mdbPath()), before);
    QVERIFY(!QFile::exists(mdbPath() + QStringLiteral(".before-merge")));
    QCOMPARE(QDir(directory()).entryList(QDir::Files | QDir::Hidden), files);
}

QTEST_MAIN(MergingTest)
#include "tst_merging.moc"

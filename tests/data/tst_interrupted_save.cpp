// The program reading a database whose save another process was killed in,
// at each of that save's disk writes.

#include "data/data_source.h"
#include "support/crash_points.h"
#include "support/games_fixture.h"
#include "support/temp_dir_test.h"

#include <QProcess>
#include <QtTest>
#include <filesystem>

// The save runs as a separate command line process, so killing it leaves this test, which only
// reads the result, alive.
class InterruptedSaveTest : public TempDirTest {
    Q_OBJECT

  private slots:
    void init() { startInNewDirectory(); }
    void refreshShowsTheOldOrTheNewRecord();
};

namespace {

// Reads the comments in row order, so two lists are equal only if the number of rows and each
// comment agree.
QStringList comments(DataSource& data1) {
    QStringList out;
    for (int row = 0; row < data1.rowCount(); ++row)
        out << data1.text(row, GameField::Comments);
    return out;
}

} // namespace

void InterruptedSaveTest::refreshShowsTheOldOrTheNewRecord() {
    // Guards against the program showing (or saving over) a file a killed
    // save left half written, whichever name of the file either one used.
    const QString db = mdbPath();
    const QString link = filePath(QStringLiteral("link.mdb"));
    QList<fixture::Game> games;
    for (int i = 0; i < 20; ++i)
        games << fixture::namedGame(QStringLiteral("Game %1").arg(i));
    BUILD(games);
    // The link's target is relative, so it resolves against the link's own directory.
    QVERIFY(QFile::link(QStringLiteral("cheats.mdb"), link));
    QFile pristineFile(db);
    QVERIFY(pristineFile.open(QIODevice::ReadOnly));
    const QByteArray pristine = pristineFile.readAll();
    pristineFile.close();

    DataSource data1;
    data1.setDatabaseName(db);
    QVERIFY(data1.refresh());
    const QStringList before = comments(data1);
    QStringList after = before;
    const QString value(9000, u'n');
    // The command below names record 8, which is index 7 counted from zero.
    after[7] = value;

    for (const bool throughLink : {false, true}) {
        testsupport::CrashPoints points(100);
        while (points.next()) {
            const int at = points.at();
            // Each crash point starts from the same bytes in a new file, so the damage of one kill
            // cannot carry over to the next.
            QFile::remove(db);
            QFile restored(db);
            QVERIFY(restored.open(QIODevice::WriteOnly));
            restored.write(pristine);
            restored.close();

            QProcess set;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const auto& [name, setting] :
                 testsupport::crashAtCallEnvironment(CRASH_LIBRARY, at))
                environment.insert(QString::fromStdString(name), QString::fromStdString(setting));
            set.setProcessEnvironment(environment);
            set.start(QStringLiteral(ZENTORRA_CHEATSDB),
                      {QStringLiteral("set"), throughLink ? link : db, QStringLiteral("Games"),
                       QStringLiteral("8"), QStringLiteral("Comments"), value});
            QVERIFY(set.waitForFinished(60000));
            // A normal exit means that the save ended before it reached the chosen write. There is
            // nothing to recover then, but the command must have succeeded.
            const bool killed = set.exitStatus() != QProcess::NormalExit;
            points.ran(killed);
            if (!killed) {
                QCOMPARE(set.exitCode(), 0);
                continue;
            }
            // The reader takes the name that the save did not use.
            data1.setDatabaseName(throughLink ? db : link);
            QVERIFY2(data1.refresh(), qPrintable(QStringLiteral("kill at %1").arg(at)));
            const QStringList seen = comments(data1);
            // Whole lists are compared, so damage to another row fails as well.
            QVERIFY2(seen == before || seen == after,
                     qPrintable(QStringLiteral("kill at %1").arg(at)));
            // The journal is looked for beside the real file, also when the save went through the
            // link.
            QVERIFY(!std::filesystem::exists(std::filesystem::path(db.toStdString() + "-journal")));
        }
        QVERIFY(points.finished());
        // A minimum number of kills keeps the test from passing when hardly any took place.
        QVERIFY(points.faults() > 5);
    }
}

QTEST_GUILESS_MAIN(InterruptedSaveTest)
#include "tst_interrupted_save.moc"

#include "data/data_source.h"
#include "data/file_identity.h"
#include "data/games_loader.h"
#include "data/search_query.h"
#include "data/table_cache.h"
#include "jet/save/updater.h"
#include "support/games_fixture.h"
#include "support/temp_dir_test.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

using fixture::Game;

namespace {

QList<Game> gamesNamed(const QStringList& names) {
    QList<Game> games;
    for (const QString& name : names)
        games << fixture::namedGame(name);
    return games;
}

// Sets the file's modification time `secondsAgo` before now.
bool setAge(const QString& path, int secondsAgo) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo),
                            QFileDevice::FileModificationTime);
}

bool setTime(const QString& path, const QDateTime& time) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(time, QFileDevice::FileModificationTime);
}

QDateTime timeOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.fileTime(QFileDevice::FileModificationTime)
                                          : QDateTime();
}

// Copies `from` over `to` byte for byte, keeping `to`'s inode.
bool overwriteInPlace(const QString& from, const QString& to) {
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::ReadWrite))
        return false;
    const QByteArray bytes = source.readAll();
    return target.write(bytes) == bytes.size() && target.resize(bytes.size());
}

LoadedGames loadGamesTable(const QString& file, const QString& table) {
    return loadGamesFrom(toFilesystemPath(file), table);
}

QStringList names(const DataSource& data) {
    QStringList out;
    for (int row = 0; row < data.rowCount(); ++row)
        out << data.text(row, GameField::NameOfGame);
    return out;
}

} // namespace

class RefreshCacheTest : public TempDirTest {
    Q_OBJECT

  private slots:
    void init();
    void unchangedFileIsNotDecodedAgain();
    void changeOnDiskIsSeen_data();
    void changeOnDiskIsSeen();
    void ownSaveIsNotReadAgain();
    void ownGamesAreTakenInAsAFreshReadShowsThem_data();
    void ownGamesAreTakenInAsAFreshReadShowsThem();
    void manyOwnGamesBuildTheIndexAgainWithoutReading();
    void justWrittenFileIsCheckedOnceNotReadAgain();
    void checkLetsGoOfTheFileForOurSave();
    void changeRightAfterOwnSaveIsSeen_data();
    void changeRightAfterOwnSaveIsSeen();
    void missingFileFailsAndRecovers();
    void recordSourceShowsTheQuery();

  private:
    void build(const QStringList& gameNames, const QString& file) {
        const QString error = fixture::buildGames(gamesNamed(gameNames), file);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
};

void RefreshCacheTest::init() {
    startInNewDirectory();
}

void RefreshCacheTest::unchangedFileIsNotDecodedAgain() {
    const QString mdb = filePath("cheats.mdb");
    BUILD({"Quake", "Doom", "Descent"}, mdb);
    QVERIFY(setAge(mdb, 3600));

    DataSource data;
    data.setDatabaseName(mdb);
    QVERIFY(data.refresh());
    QCOMPARE(names(data), (QStringList{"Quake", "Doom", "Descent"}));
    QVERIFY(data.refresh());
    data.setRecordSource(SearchQuery(QStringLiteral("d")));
    QVERIFY(data.refresh());
    QCOMPARE(names(data), (QStringList{"Descent", "Doom"}));
    data.setRecordSource(SearchQuery());
    QVERIFY(data.refresh());
    QCOMPARE(names(data), (QStringList{"Descent", "Doom", "Quake"}));
    data.setRecordSource(QStringLiteral("GAMES"));
    QVERIFY(data.refresh());
    QCOMPARE(names(data), (QStringList{"Quake", "Doom", "Descent"}));
    QCOMPARE(data.fileReads(), 1);
}

void RefreshCacheTest::changeOnDiskIsSeen_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("justWritten"); // the first read is of a file written just now
    // Each way changes one part of the identity only, or none that a clock
    // tick could show.
    QTest::newRow("rewritten in place, later time") << "in place" << false;
    QTest::newRow("replaced by another file, same size and time") << "replaced" << false;
    QTest::newRow("grown, same time") << "grown" << false;
    QTest::newRow("just written, rewritten in place, later time") << "in place" << true;
    QTest::newRow("just written, replaced by another file") << "replaced" << true;
    // Nothing on disk tells this change: the one look at the file once its
    // time can tell later writes apart does.
    QTest::newRow("rewritten within the same clock tick") << "same tick" << true;
}

void RefreshCacheTest::changeOnDiskIsSeen() {
    QFETCH(QString, how);
    QFETCH(bool, justWritten);
    const QString mdb = filePath("cheats.mdb");
    const QString next = filePath("next.mdb");
    // Names of the same length: the two files have the same size.
    BUILD({"Doom", "Dune"}, mdb);
    QStringList grown = {"Dune", "Doom"};
    for (int i = 0; i < 300; ++i)
        grown << QStringLiteral("Zork %1").arg(i);
    if (how == "grown")
        BUILD(grown, next);
    else
        BUILD({"Dune", "Doom"}, next);
    QVERIFY(setAge(mdb, justWritten ? 0 : 3600));
    const QDateTime firstTime = timeOf(mdb);
    const std::optional<FileIdentity> first = FileIdentity::of(mdb);
    QVERIFY(first);

    DataSource data;
    data.setDatabaseName(mdb);
    QVERIFY(data.refresh());
    QVERIFY(data.refresh());
    QCOMPARE(names(data), (QStringList{"Doom", "Dune"}));
    const int readsBefore = data.fileReads();

    if (how == "replaced") {
        QVERIFY(setTime(next, firstTime));
        QVERIFY(std::rename(QFile::encodeName(next).constData(),
                            QFile::encodeName(mdb).constData()) == 0);
        const std::optional<FileIdentity> now = FileIdentity::of(mdb);
        QVERIFY(now);
        QCOMPARE(now->size, first->size);
        QCOMPARE(now->modifiedNs, first->modifiedNs);
        QVERIFY(now->inode != first->inode);
    } else {
        QVERIFY(overwriteInPlace(next, mdb));
        QVERIFY(setTime(mdb, how == "in place" ? firstTime.addSecs(1) : firstTime));
        const std::optional<FileIdentity> now = FileIdentity::of(mdb);
        QVERIFY(now);
        QCOMPARE(now->inode, first->inode);
        if (how == "same tick")
            QVERIFY(*now == *first); // nothing on disk tells the change
        if (how == "grown")
            QVERIFY(now->size > first->size);
    }

    if (how == "same tick") {
        // Read again once the look has found the change, and not before.
        QVERIFY(data.refresh());
        QCOMPARE(data.fileReads(), readsBefore);
        QTRY_VERIFY_WITH_TIMEOUT(data.refresh() && data.fileReads() == readsBefore + 1, 20000);
    } else {
        QVERIFY(data.refresh());
    }
    QCOMPARE(data.fileReads(), readsBefore + 1);
    if (how == "grown")
        QCOMPARE(names(data), grown);
    else
        QCOMPARE(names(data), (QStringList{"Dune", "Doom"}));
    data.setRecordSource(SearchQuery(QStringLiteral("d")));
    QVERIFY(data.refresh());
    QCOMPARE(names(data), (QStringList{"Doom", "Dune"}));
}

void RefreshCacheTest::ownSaveIsNotReadAgain() {
    // Our own save changes the file's identity, but we know what it changed:
    // the next refreshes show the new comment without reading the table.
    const QString mdb = filePath("cheats.mdb");
    BUILD({"Quake", "Doom", "Descent"}, mdb);
    QVERIFY(setAge(mdb, 3600));
    DataSource data;
    data.setDatabaseName(mdb);
    data.setRecordSource(SearchQuery(QStringLiteral("d")));
    QVERIFY(data.refresh());
    QCOMPARE(data.fileReads(), 1);
    data.moveNext(); // Doom
    QVERIFY(data.setText(1, GameField::Comments, QStringLiteral("Saved by us")));
    QVERIFY(data.refresh());
    QCOMPARE(data.text(1, GameField::Comments), QStringLiteral("Saved by us"));
    data.setRecordSource(SearchQuery(QStringLiteral("do")));
    QVERIFY(data.refresh());
    QCOMPARE(names(data), QStringList{"Doom"});
    QCOMPARE(data.text(0, GameField::Comments), QStringLiteral("Saved by us"));
    QCOMPARE(data.fileReads(), 1);
}

void RefreshCacheTest::justWrittenFileIsCheckedOnceNotReadAgain() {
    // Guards against reading the whole table at every request while a file
    // written just before (a copy, an install) cannot be trusted by its
    // time: it is read once, our own save is taken as it was, and one look
    // once its time can tell later writes apart makes it trusted.
    const QString mdb = filePath("cheats.mdb");
    BUILD({"Quake", "Doom", "Descent"}, mdb);
    QVERIFY(setAge(mdb, 0));
    std::atomic<int> looks = 0;
    TableCache cache;
    cache.setChecker([&](const QString& file, const QString& table, const RecordSet& held,
                         const std::atomic<bool>& stop) {
        ++looks;
        return holdsSameGames(toFilesystemPath(file), table, held, stop);
    });
    RecordSet games = cache.table(mdb, QStringLiteral("Games"), loadGamesTable);
    QVERIFY(!cache.holdsFileOf(mdb));
    QCOMPARE(cache.select(mdb, SearchQuery(QStringLiteral("d")), loadGamesTable).rowCount(), 2);

    // Our save, the comment of Doom, while the look waits.
    const jet::RowRef doom = *games.locationAt(1);
    cache.pauseCheck();
    const jet::UpdateReport saved =
        jet::updateField(toFilesystemPath(mdb), doom, "Comments", std::string("Saved by us"));
    QVERIFY(saved.before && saved.after);
    cache.adoptSave(FileIdentity::of(*saved.before), FileIdentity::of(*saved.after),
                    saved.after->exact, 1, GameField::Comments, std::string("Saved by us"));
    cache.resumeCheck();
    games = cache.table(mdb, QStringLiteral("Games"), loadGamesTable);
    QCOMPARE(games.text(1, GameField::Comments), QStringLiteral("Saved by us"));

    QTRY_VERIFY_WITH_TIMEOUT(cache.holdsFileOf(mdb), 20000);
    QCOMPARE(looks.load(), 1);
    QCOMPARE(cache.loadCount(), 1);
}

void RefreshCacheTest::checkLetsGoOfTheFileForOurSave() {
    // Guards against our own save waiting, and failing as busy, while the
    // look at a just-written file holds the file's lock.
    const QString mdb = filePath("cheats.mdb");
    BUILD({"Quake", "Doom"}, mdb);
    QVERIFY(setAge(mdb, 0));
    std::atomic<bool> reading = false;
    std::atomic<int> looks = 0;
    TableCache cache;
    cache.setChecker([&](const QString& file, const QString& table, const RecordSet& held,
                         const std::atomic<bool>& stop) -> std::optional<bool> {
        if (++looks == 1) {
            // Reads until told to stop, as a look at a large table would.
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
            ::flock(fd, LOCK_SH);
            reading = true;
            while (!stop)
                QThread::msleep(1);
            reading = false;
            ::close(fd);
            return std::nullopt;
        }
        return holdsSameGames(toFilesystemPath(file), table, held, stop);
    });
    cache.table(mdb, QStringLiteral("Games"), loadGamesTable);
    QTRY_VERIFY_WITH_TIMEOUT(reading.load(), 20000);

    cache.pauseCheck();
    const int fd = ::open(QFile::encodeName(mdb).constData(), O_RDWR);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    cache.resumeCheck();
    QTRY_VERIFY_WITH_TIMEOUT(cache.holdsFileOf(mdb), 20000);
    QCOMPARE(looks.load(), 2);
}

void RefreshCacheTest::changeRightAfterOwnSaveIsSeen_data() {
    QTest::addColumn<int>("row"); // the record the other program changes, in table order
    QTest::newRow("another record") << 1;
    QTest::newRow("the record just saved") << 2;
}

void RefreshCacheTest::changeRightAfterOwnSaveIsSeen() {
    // Guards against taking another program's change, made just after our own
    // save and within the same clock tick, for part of our save.
    QFETCH(int, row);
    const QString mdb = filePath("cheats.mdb");
    BUILD({"Quake", "Doom", "Descent"}, mdb);
    QVERIFY(setAge(mdb, 3600));
    const QString theirs = QStringLiteral("Same length!");
    QString otherFault = QStringLiteral("never ran");
    DataSource data;
    data.setDatabaseName(mdb);
    data.setSaver([&](const QString& file, jet::RowRef where, const QString& comment,
                      const std::vector<jet::FieldValue>& expected) {
        const jet::UpdateReport saved =
            DataSource::saverThroughJet()(file, where, comment, expected);
        QProcess set;
        set.start(QStringLiteral(ZENTORRA_CHEATSDB),
                  {QStringLiteral("set"), file, QStringLiteral("Games"), QString::number(row),
                   QStringLiteral("Comments"), theirs});
        otherFault = set.waitForFinished(60000) && set.exitCode() == 0
                         ? QString()
                         : QString::fromLocal8Bit(set.readAllStandardError());
        return saved;
    });
    QVERIFY(data.refresh());
    data.moveNext(); // Doom
    QVERIFY(data.setText(1, GameField::Comments, QStringLiteral("Ours, as long")));
    const std::optional<FileIdentity> before = FileIdentity::of(mdb);
    QVERIFY(data.commitEdit());
    QVERIFY2(otherFault.isEmpty(), qPrintable(otherFault));
    QCOMPARE(FileIdentity::of(mdb)->size, before->size);

    QVERIFY(data.refresh());
    QCOMPARE(data.fileReads(), 2);
    QCOMPARE(data.text(row - 1, GameField::Comments), theirs);
    if (row != 2)
        QCOMPARE(data.text(1, GameField::Comments), QStringLiteral("Ours, as long"));
}

void RefreshCacheTest::missingFileFailsAndRecovers() {
    const QString mdb = filePath("cheats.mdb");
    BUILD({"Quake", "Doom"}, mdb);
    QVERIFY(setAge(mdb, 3600));
    DataSource data;
    data.setDatabaseName(mdb);
    data.setRecordSource(SearchQuery(QStringLiteral("q")));
    QVERIFY(data.refresh());
    QCOMPARE(names(data), QStringList{"Quake"});

    // What was read must not stand in for a file that is gone.
    QVERIFY(QFile::rename(mdb, filePath("away.mdb")));
    QVERIFY(!data.refresh());
    QCOMPARE(data.rowCount(), 0);
    QVERIFY2(data.lastError().contains(QStringLiteral("cheats.mdb")), qPrintable(data.lastError()));

    QVERIFY(QFile::rename(filePath("away.mdb"), mdb));
    QVERIFY(data.refresh());
    QCOMPARE(names(data), QStringList{"Quake"});
}

void RefreshCacheTest::recordSourceShowsTheQuery() {
    DataSource data;
    QCOMPARE(data.recordSource(), QStringLiteral("Games"));
    QVERIFY(!data.searchQuery());
    data.setRecordSource(SearchQuery(QStringLiteral("O'Brien*")));
    QCOMPARE(data.recordSource(),
             QStringLiteral("SELECT * FROM Games WHERE [Name Of Game] LIKE 'O''Brien[*]*' ORDER "
                            "BY [Name Of Game]"));
    QCOMPARE(data.searchQuery()->prefix(), QStringLiteral("O'Brien*"));
    data.setRecordSource(QStringLiteral("Games"));
    QCOMPARE(data.recordSource(), QStringLiteral("Games"));
    QVERIFY(!data.searchQuery());
}

namespace {

DataSource::Game gameNamed(const QString& name) {
    DataSource::Game game;
    game[0] = name;
    game[std::size_t(GameField::Cheat1)] = name + QStringLiteral(" code");
    return game;
}

// What each search shows, and the table in its own order, as `data` has it.
QStringList everyView(DataSource& data, const QStringList& prefixes) {
    QStringList views;
    data.setRecordSource(SearchQuery::table);
    if (!data.refresh())
        return {data.lastError()};
    views << names(data).join(u'|');
    for (const QString& prefix : prefixes) {
        data.setRecordSource(SearchQuery(prefix));
        if (!data.refresh())
            return {data.lastError()};
        views << prefix + u':' + names(data).join(u'|');
    }
    return views;
}

} // namespace

void RefreshCacheTest::ownGamesAreTakenInAsAFreshReadShowsThem_data() {
    QTest::addColumn<bool>("justWritten"); // read before a later write would show in its time
    QTest::newRow("read long after it was written") << false;
    QTest::newRow("read just after it was written") << true;
}

void RefreshCacheTest::ownGamesAreTakenInAsAFreshReadShowsThem() {
    // Guards against a cache that, after our own insert, change or delete,
    // shows the games other than a read of the file would, or reads it; and,
    // for a file read just after it was written, against a look at it that
    // compares the file with the records as they were before.
    QFETCH(bool, justWritten);
    const QString mdb = filePath("cheats.mdb");
    BUILD({"Quake", "Doom", "Descent", "doom", "Heretic"}, mdb);
    if (!justWritten)
        QVERIFY(setAge(mdb, 3600));
    DataSource data;
    data.setDatabaseName(mdb);
    data.setRecordSource(SearchQuery(QStringLiteral("d")));
    QVERIFY(data.refresh());
    QTRY_VERIFY(data.searchIsIndexed());
    const QStringList prefixes = {"", "d", "do", "Doom", "h", "q", "z", "Dé"};

    const auto changeBy = [&](const QString& what, const std::function<DataSource::Change()>& act) {
        const DataSource::Change done = act();
        QVERIFY2(done.fault.isEmpty(), qPrintable(what + QStringLiteral(": ") + done.fault));
        DataSource fresh;
        fresh.setDatabaseName(mdb);
        const QStringList expected = everyView(fresh, prefixes);
        QCOMPARE(everyView(data, prefixes), expected);
        QCOMPARE(data.fileReads(), 1);
    };
    const auto rowNamed = [&](const QString& name) {
        data.setRecordSource(SearchQuery::table);
        data.refresh();
        return int(names(data).indexOf(name));
    };
    changeBy("add", [&] { return data.addGame(gameNamed(QStringLiteral("Dark Forces"))); });
    changeBy("add one named as another", [&] { return data.addGame(gameNamed("Doom")); });
    changeBy("add one with an accent", [&] { return data.addGame(gameNamed("Dédale")); });
    changeBy("rename", [&] {
        const int row = rowNamed("Quake");
        return data.changeGame(row, data.game(row), gameNamed("Zork"));
    });
    changeBy("rename an added one", [&] {
        const int row = rowNamed("Dark Forces");
        return data.changeGame(row, data.game(row), gameNamed("Doom II"));
    });
    changeBy("change a field only", [&] {
        const int row = rowNamed("Heretic");
        DataSource::Game now = data.game(row);
        now[std::size_t(GameField::Comments)] = QStringLiteral("new note");
        return data.changeGame(row, data.game(row), now);
    });
    changeBy("delete one of the index", [&] { return data.deleteGame(rowNamed("Descent")); });
    changeBy("delete an added one", [&] { return data.deleteGame(rowNamed("Dédale")); });
    // The game added is the current one, with every field.
    data.setRecordSource(SearchQuery(QStringLiteral("d")));
    QVERIFY(data.refresh());
    const DataSource::Change added = data.addGame(gameNamed("Daggerfall"));
    QVERIFY(added.where);
    QCOMPARE(data.text(data.currentRow(), GameField::NameOfGame), QStringLiteral("Daggerfall"));
    QCOMPARE(data.text(data.currentRow(), GameField::Cheat1), QStringLiteral("Daggerfall code"));
    QCOMPARE(data.fileReads(), 1);
    // Once the file's time can tell a later write apart, its look finds
    // the records the file holds.
    QTest::qWait(2500);
    QTRY_VERIFY(data.refresh() && data.fileReads() == 1 && data.rowCount() > 0);
    QTest::qWait(500);
    QVERIFY(data.refresh());
    QCOMPARE(data.fileReads(), 1);
}

void RefreshCacheTest::manyOwnGamesBuildTheIndexAgainWithoutReading() {
    // Guards against the searches growing slower with every game added: past
    // a few hundred changes the index is built again, from what is held.
    const QString mdb = filePath("cheats.mdb");
    BUILD({"Quake", "Doom"}, mdb);
    QVERIFY(setAge(mdb, 3600));
    DataSource data;
    data.setDatabaseName(mdb);
    data.setRecordSource(SearchQuery());
    QVERIFY(data.refresh());
    QTRY_VERIFY(data.searchIsIndexed());
    for (int i = 0; i < 600; ++i) {
        const DataSource::Change done =
            data.addGame(gameNamed(QStringLiteral("Game %1").arg(i, 3, 10, QLatin1Char('0'))));
        QVERIFY2(done.fault.isEmpty(), qPrintable(done.fault));
    }
    QVERIFY(data.deleteGame(0).fault.isEmpty());
    QCOMPARE(data.fileReads(), 1);
    DataSource fresh;
    fresh.setDatabaseName(mdb);
    QCOMPARE(everyView(data, {"", "game 59", "q"}), everyView(fresh, {"", "game 59", "q"}));
    QCOMPARE(data.fileReads(), 1);
}

QTEST_GUILESS_MAIN(RefreshCacheTest)
#include "tst_refresh_cache.moc"

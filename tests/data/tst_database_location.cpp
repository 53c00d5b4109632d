// Which cheats.mdb the program uses: the one beside it where it may write
// that one, else the user's own copy under $XDG_DATA_HOME, made once from
// the installed one, with that one kept as its base, and merged with each
// newer installed one.

#include "data/database_location.h"
#include "games/build_games.h"
#include "games/merge_database.h"
#include "jet/read/database.h"
#include "jet/save/updater.h"
#include "support/another_user.h"
#include "support/temp_dir_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Everything in `folder`, links and hidden files too.
QStringList everythingIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// A file's bytes, inode and modification time: equal only if nothing wrote
// it or put another in its place.
QByteArray stateOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return "(gone)";
    return contents(path) + ' ' + QByteArray::number(qulonglong(st.st_ino)) + ' ' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

// The number of a process that has ended.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

class DatabaseLocationTest : public TempDirTest {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void writableBesideTheProgramIsUsedAsItIs();
    void readOnlyInstallGetsTheUserACopy();
    void theCopyIsNeverReplaced();
    void aChangedInstalledDatabaseIsToldOnce();
    void aNewInstalledDatabaseIsMergedIntoTheCopy_data();
    void aNewInstalledDatabaseIsMergedIntoTheCopy();
    void aCopyThatCannotBeMadeSaysWhy();
    void aFolderOthersControlIsRefused_data();
    void aFolderOthersControlIsRefused();
    void theUsersOwnLinkToTheFolderIsFollowed();
    void leftoverCopiesAreRemoved_data();
    void leftoverCopiesAreRemoved();

  private:
    // The program directory as the program sees it: read-only. The test
    // changes the installed database through `installDir_`. Both are in
    // directory(); the user's data directory is one of its own.
    QString installed() const { return programDir_ + QStringLiteral("/cheats.mdb"); }
    QString userCopy() const { return dataHome_->filePath(QStringLiteral("zentorra/cheats.mdb")); }
    void changeInstalled(const QByteArray& bytes);

    std::unique_ptr<QTemporaryDir> dataHome_;
    QString installDir_;
    QString programDir_;
    bool mounted_ = false;
};

void DatabaseLocationTest::initTestCase() {
    // Permissions do not stop root; a read-only mount does, made in a mount
    // namespace of this test's own so that nothing outside sees it.
    if (geteuid() == 0 && (unshare(CLONE_NEWNS) != 0 ||
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
        QSKIP(qPrintable(QStringLiteral("no mount namespace for a read-only directory: ") +
                         QString::fromLocal8Bit(std::strerror(errno))));
}

void DatabaseLocationTest::init() {
    startInNewDirectory();
    dataHome_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dataHome_->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_->path()));
    installDir_ = filePath(QStringLiteral("install"));
    programDir_ = filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(installDir_) && QDir().mkpath(programDir_));
    QVERIFY(write(installDir_ + QStringLiteral("/cheats.mdb"), "the installed games"));
    const QByteArray from = QFile::encodeName(installDir_);
    const QByteArray to = QFile::encodeName(programDir_);
    if (geteuid() == 0) {
        QVERIFY2(mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr) == 0 &&
                     mount(nullptr, to.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                           nullptr) == 0,
                 std::strerror(errno));
        mounted_ = true;
    } else {
        QVERIFY(QDir().rmdir(programDir_));
        QVERIFY(QFile::link(installDir_, programDir_));
        QVERIFY(QFile::setPermissions(installDir_, QFile::ReadOwner | QFile::ExeOwner));
    }
}

void DatabaseLocationTest::cleanup() {
    if (mounted_)
        umount2(QFile::encodeName(programDir_).constData(), MNT_DETACH);
    mounted_ = false;
    QFile::setPermissions(installDir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qunsetenv("XDG_DATA_HOME");
}

void DatabaseLocationTest::changeInstalled(const QByteArray& bytes) {
    QFile::setPermissions(installDir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A new package's file is written at another time than the old one.
    QTest::qWait(20);
    QVERIFY(write(installDir_ + QStringLiteral("/cheats.mdb"), bytes));
    if (!mounted_)
        QVERIFY(QFile::setPermissions(installDir_, QFile::ReadOwner | QFile::ExeOwner));
}

void DatabaseLocationTest::writableBesideTheProgramIsUsedAsItIs() {
    const QString beside = filePath(QStringLiteral("cheats.mdb"));
    QVERIFY(write(beside, "the games"));
    const DatabaseLocation location = locateDatabase(beside);
    QCOMPARE(location.path, beside);
    QVERIFY(location.fault.isEmpty());
    QVERIFY(!location.installedChanged);
    QVERIFY(!QFile::exists(userCopy()));
}

void DatabaseLocationTest::readOnlyInstallGetsTheUserACopy() {
    QVERIFY(!write(installed(), "a probe"));
    const DatabaseLocation location = locateDatabase(installed());
    QVERIFY2(location.fault.isEmpty(), qPrintable(location.fault));
    QCOMPARE(location.path, userCopy());
    QCOMPARE(location.installed, installed());
    QVERIFY(!location.installedChanged);
    QCOMPARE(contents(userCopy()), QByteArray("the installed games"));
    // Made whole under a temporary name: nothing of it is left beside.
    const QStringList beside =
        QDir(dataHome_->filePath(QStringLiteral("zentorra"))).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(beside, QStringList({QStringLiteral("cheats.mdb"), QStringLiteral("cheats.mdb.base"),
                                  QStringLiteral("cheats.mdb.installed")}));
    QCOMPARE(contents(userCopy() + QStringLiteral(".base")), QByteArray("the installed games"));
}

void DatabaseLocationTest::theCopyIsNeverReplaced() {
    QCOMPARE(locateDatabase(installed()).path, userCopy());
    QVERIFY(write(userCopy(), "the user's comments"));
    for (int run = 0; run < 2; ++run) {
        const DatabaseLocation location = locateDatabase(installed());
        QCOMPARE(location.path, userCopy());
        QVERIFY(!location.installedChanged);
        QCOMPARE(contents(userCopy()), QByteArray("the user's comments"));
    }
}

void DatabaseLocationTest::aChangedInstalledDatabaseIsToldOnce() {
    // Guards against a new package's database replacing the copy that holds
    // the user's comments, or a merge that fails losing it or saying nothing.
    QCOMPARE(locateDatabase(installed()).path, userCopy());
    QVERIFY(write(userCopy(), "the user's comments"));
    changeInstalled("a newer package's games");

    // Neither is a database: the merge fails, says so, and is tried again.
    for (int run = 0; run < 2; ++run) {
        const DatabaseLocation told = locateDatabase(installed());
        QCOMPARE(told.path, userCopy());
        QVERIFY(told.installedChanged);
        QVERIFY(!told.merge);
        QVERIFY2(told.mergeFault.contains(QStringLiteral("cheats.mdb")),
                 qPrintable(told.mergeFault));
        QCOMPARE(contents(userCopy()), QByteArray("the user's comments"));
        QCOMPARE(contents(userCopy() + QStringLiteral(".base")), QByteArray("the installed games"));
    }

    // Moved away by the user, the copy is made again from the new one.
    QVERIFY(QFile::remove(userCopy()));
    const DatabaseLocation fresh = locateDatabase(installed());
    QVERIFY(!fresh.installedChanged);
    QCOMPARE(contents(userCopy()), QByteArray("a newer package's games"));
    QCOMPARE(contents(userCopy() + QStringLiteral(".base")), QByteArray("a newer package's games"));
}

namespace {

QByteArray gamesFile(const QString& csv) {
    QTemporaryDir dir;
    const std::filesystem::path file = QFile::encodeName(dir.filePath("games.mdb")).toStdString();
    games::buildGames(csv.toStdString(), "games.csv", file, jet::Version::Jet4);
    return contents(QFile::decodeName(file.c_str()));
}

const char* const kOldGames = "Name Of Game,Cheat 1,Comments\n"
                              "Doom,iddqd,\n"
                              "Quake,god,\n";
const char* const kNewGames = "Name Of Game,Cheat 1,Comments\n"
                              "Doom,iddqd,\n"
                              "Quake,god mode,\n"
                              "Hexen,satan,\n";

} // namespace

void DatabaseLocationTest::aNewInstalledDatabaseIsMergedIntoTheCopy_data() {
    QTest::addColumn<bool>("withBase");
    QTest::newRow("a copy with its base") << true;
    QTest::newRow("a copy an earlier version made, without one") << false;
}

void DatabaseLocationTest::aNewInstalledDatabaseIsMergedIntoTheCopy() {
    // Guards against a newer package whose games never reach a user who
    // has written comments, and against a merge that loses them.
    QFETCH(bool, withBase);
    changeInstalled(gamesFile(QString::fromLatin1(kOldGames)));
    QCOMPARE(locateDatabase(installed()).path, userCopy());
    const std::filesystem::path copy = QFile::encodeName(userCopy()).toStdString();
    jet::updateField(copy, jet::rowInTableOrder(jet::Database::open(copy), "Games", 1), "Comments",
                     std::string("my note"));
    if (!withBase)
        QVERIFY(QFile::remove(userCopy() + QStringLiteral(".base")));
    const QByteArray before = contents(userCopy());
    const QByteArray newer = gamesFile(QString::fromLatin1(kNewGames));
    changeInstalled(newer);

    const DatabaseLocation merged = locateDatabase(installed());
    QVERIFY2(merged.mergeFault.isEmpty(), qPrintable(merged.mergeFault));
    QVERIFY(merged.installedChanged);
    QVERIFY(merged.merge);
    QCOMPARE(merged.merge->withoutBase, !withBase);
    QCOMPARE(merged.merge->gamesNew, std::size_t(1));
    QCOMPARE(merged.path, userCopy());
    QCOMPARE(merged.backup, userCopy() + QStringLiteral(".before-merge"));
    QCOMPARE(contents(merged.backup), before);
    QCOMPARE(contents(userCopy() + QStringLiteral(".base")), newer);
    const games::GameTable table = games::readGameTable(copy);
    QCOMPARE(table.rows.size(), std::size_t(3));
    const std::size_t comments = *games::findColumn(table.columns, "Comments");
    QCOMPARE(table.rows[0][comments], games::Value("my note"));
    // Without a base the maker's change cannot be told from the user's
    // value: the user's is kept.
    QCOMPARE(table.rows[1][1], games::Value(withBase ? "god mode" : "god"));
    QCOMPARE(table.rows[2][0], games::Value("Hexen"));

    // Once merged, the next start leaves the copy alone.
    const QByteArray after = contents(userCopy());
    const DatabaseLocation again = locateDatabase(installed());
    QVERIFY(!again.installedChanged);
    QCOMPARE(contents(userCopy()), after);
}

void DatabaseLocationTest::aCopyThatCannotBeMadeSaysWhy() {
    // The data directory is a file: no directory can be made under it.
    QVERIFY(write(dataHome_->filePath(QStringLiteral("zentorra")), "in the way"));
    const DatabaseLocation location = locateDatabase(installed());
    QCOMPARE(location.path, installed());
    QVERIFY2(location.fault.contains(QDir::toNativeSeparators(userCopy())),
             qPrintable(location.fault));
}

void DatabaseLocationTest::aFolderOthersControlIsRefused_data() {
    QTest::addColumn<bool>("madeByAnother");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another user's folder")
        << true << 0755 << "the folder %1 belongs to user nobody (65534), not to you";
    QTest::newRow("the user's folder, which everyone may write")
        << false << 0777
        << "other users may write in the folder %1 (its mode is 0777); make it yours alone with "
           "chmod go-w";
    QTest::newRow("the user's folder, which the group may write")
        << false << 0770
        << "other users may write in the folder %1 (its mode is 0770); make it yours alone with "
           "chmod go-w";
}

void DatabaseLocationTest::aFolderOthersControlIsRefused() {
    // Guards against a copy kept where another user may put links: one at
    // the temporary name had a file of the user's truncated and filled with
    // the database, one at the stamp's name had another replaced by it.
    QFETCH(bool, madeByAnother);
    QFETCH(int, mode);
    QFETCH(QString, reason);
    if (!testsupport::mayActAsAnotherUser())
        QSKIP(testsupport::kNeedsRoot);
    const QString folder = dataHome_->filePath(QStringLiteral("zentorra"));
    const QByteArray folderName = QFile::encodeName(folder);
    QVERIFY(::chmod(QFile::encodeName(dataHome_->path()).constData(), 01777) == 0);
    if (!madeByAnother) {
        QVERIFY(::mkdir(folderName.constData(), 0700) == 0);
        QVERIFY(::chmod(folderName.constData(), mode_t(mode)) == 0);
    }
    // The user's own files, which the links lead to.
    const QString first = filePath(QStringLiteral("notes.txt"));
    const QString second = filePath(QStringLiteral("letters.txt"));
    QVERIFY(write(first, "the user's notes") && write(second, "the user's letters"));
    const QByteArray firstState = stateOf(first);
    const QByteArray secondState = stateOf(second);
    const QByteArray copying =
        folderName + "/cheats.mdb." + QByteArray::number(::getpid()) + ".copying";
    const QByteArray stamp = folderName + "/cheats.mdb.installed";
    const bool planted = testsupport::asAnotherUser([&] {
        return (!madeByAnother || ::mkdir(folderName.constData(), mode_t(mode)) == 0) &&
               ::symlink(QFile::encodeName(first).constData(), copying.constData()) == 0 &&
               ::symlink(QFile::encodeName(second).constData(), stamp.constData()) == 0;
    });
    // Nobody may not write a folder of root's that only its group may.
    QVERIFY(planted || mode == 0770);
    const QStringList before = everythingIn(folder);

    const DatabaseLocation location = locateDatabase(installed());
    QCOMPARE(stateOf(first), firstState);
    QCOMPARE(stateOf(second), secondState);
    QCOMPARE(everythingIn(folder), before);
    QCOMPARE(location.path, installed());
    QCOMPARE(location.fault,
             QStringLiteral("Your own copy of the database, %1, cannot be used: %2.\n\nThe "
                            "database beside the program, which you may not change, is shown "
                            "instead.")
                 .arg(QDir::toNativeSeparators(userCopy()),
                      reason.arg(QDir::toNativeSeparators(folder))));
}

void DatabaseLocationTest::theUsersOwnLinkToTheFolderIsFollowed() {
    // The user keeps the data elsewhere, through a link of their own.
    const QString elsewhere = filePath(QStringLiteral("elsewhere"));
    QVERIFY(::mkdir(QFile::encodeName(elsewhere).constData(), 0700) == 0);
    QVERIFY(QFile::link(elsewhere, dataHome_->filePath(QStringLiteral("zentorra"))));

    const DatabaseLocation location = locateDatabase(installed());
    QVERIFY2(location.fault.isEmpty(), qPrintable(location.fault));
    QCOMPARE(location.path, userCopy());
    QCOMPARE(contents(elsewhere + QStringLiteral("/cheats.mdb")),
             QByteArray("the installed games"));
    QCOMPARE(everythingIn(elsewhere),
             QStringList({QStringLiteral("cheats.mdb"), QStringLiteral("cheats.mdb.base"),
                          QStringLiteral("cheats.mdb.installed")}));
    QVERIFY(!locateDatabase(installed()).installedChanged);
}

void DatabaseLocationTest::leftoverCopiesAreRemoved_data() {
    QTest::addColumn<bool>("ended");
    QTest::addColumn<bool>("old");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("removed");
    QTest::newRow("of a process that has ended") << true << false << false << true;
    QTest::newRow("older than this start") << false << true << false << true;
    QTest::newRow("of a running process") << false << false << false << false;
    QTest::newRow("being written elsewhere") << true << true << true << false;
}

void DatabaseLocationTest::leftoverCopiesAreRemoved() {
    // Guards against a copy cut short by a power cut staying beside the
    // user's copy for good, at the database's full size.
    QFETCH(bool, ended);
    QFETCH(bool, old);
    QFETCH(bool, locked);
    QFETCH(bool, removed);
    QCOMPARE(locateDatabase(installed()).path, userCopy());
    const pid_t pid = ended ? endedProcess() : ::getppid();
    const QString leftover = userCopy() + QStringLiteral(".%1.copying").arg(pid);
    QVERIFY(write(leftover, "the installed ga"));
    if (old) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(leftover).constData(), times, 0) == 0);
    }
    QFile holder(leftover);
    if (locked)
        QVERIFY(holder.open(QIODevice::ReadOnly) && ::flock(holder.handle(), LOCK_EX) == 0);

    const DatabaseLocation location = locateDatabase(installed());
    QVERIFY2(location.fault.isEmpty(), qPrintable(location.fault));
    QCOMPARE(QFile::exists(leftover), !removed);
    QCOMPARE(contents(userCopy()), QByteArray("the installed games"));
}

QTEST_GUILESS_MAIN(DatabaseLocationTest)
#include "tst_database_location.moc"

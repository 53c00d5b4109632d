// Which cheats.mdb the program uses: the one beside it where it may write
// that one, else the user's own copy under $XDG_DATA_HOME, made once from
// the installed one and never replaced.

#include "data/database_location.h"
#include "support/temp_dir_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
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
    void aCopyThatCannotBeMadeSaysWhy();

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
    QCOMPARE(beside,
             QStringList({QStringLiteral("cheats.mdb"), QStringLiteral("cheats.mdb.installed")}));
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
    // Guards against a new package's database replacing, or merging into,
    // the copy that holds the user's comments without a word.
    QCOMPARE(locateDatabase(installed()).path, userCopy());
    QVERIFY(write(userCopy(), "the user's comments"));
    changeInstalled("a newer package's games");

    const DatabaseLocation told = locateDatabase(installed());
    QCOMPARE(told.path, userCopy());
    QVERIFY(told.installedChanged);
    QCOMPARE(contents(userCopy()), QByteArray("the user's comments"));

    const DatabaseLocation again = locateDatabase(installed());
    QVERIFY(!again.installedChanged);
    QCOMPARE(contents(userCopy()), QByteArray("the user's comments"));

    // Moved away by the user, the copy is made again from the new one.
    QVERIFY(QFile::remove(userCopy()));
    const DatabaseLocation fresh = locateDatabase(installed());
    QVERIFY(!fresh.installedChanged);
    QCOMPARE(contents(userCopy()), QByteArray("a newer package's games"));
}

void DatabaseLocationTest::aCopyThatCannotBeMadeSaysWhy() {
    // The data directory is a file: no directory can be made under it.
    QVERIFY(write(dataHome_->filePath(QStringLiteral("zentorra")), "in the way"));
    const DatabaseLocation location = locateDatabase(installed());
    QCOMPARE(location.path, installed());
    QVERIFY2(location.fault.contains(QDir::toNativeSeparators(userCopy())),
             qPrintable(location.fault));
}

QTEST_GUILESS_MAIN(DatabaseLocationTest)
#include "tst_database_location.moc"

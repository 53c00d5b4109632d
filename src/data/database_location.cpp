#include "database_location.h"

#include "data/file_writing.h"
#include "games/merge_into_copy.h"
#include "jet/base/links.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A save writes the file and, beside it, its journal: both must be possible.
// access() asks the kernel, which knows about read-only mounts and root.
bool mayWrite(const QString& file) {
    const QByteArray name = QFile::encodeName(file);
    const QByteArray directory = QFile::encodeName(QFileInfo(file).absolutePath());
    return ::access(name.constData(), W_OK) == 0 && ::access(directory.constData(), W_OK) == 0;
}

// Which state of the installed database the user's copy was made from (or
// the user was last told about): its size and modification time. A new
// package installs a file with another time.
QString stampPath(const QString& userCopy) {
    return userCopy + QStringLiteral(".installed");
}

QByteArray stampOf(const QFileInfo& installed) {
    return QByteArray::number(installed.size()) + ' ' +
           QByteArray::number(installed.lastModified().toMSecsSinceEpoch()) + '\n';
}

QString writeStamp(const QString& userCopy, const QFileInfo& installed) {
    return replaceFileWhole(stampPath(userCopy), stampOf(installed));
}

// Why the user's copy may not be kept in `folder`, or nothing. It is made,
// where missing, for the user alone. One that is another's, or that others
// may write, could hold anything under the copy's names by the time we look,
// or get it later: a link there would send our writes wherever its maker
// chose.
QString unsafeFolder(const QString& folder) {
    QString fault;
    const QString resolved = resolveTrustedPath(folder, &fault);
    if (!fault.isEmpty())
        return fault;
    const QString shown = QDir::toNativeSeparators(folder);
    const QByteArray name = QFile::encodeName(resolved);
    if (!QDir().mkpath(QFileInfo(resolved).path()) ||
        (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST))
        return QStringLiteral("cannot make the folder %1: %2")
            .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(shown);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("the folder %1 belongs to %2, not to you")
            .arg(shown, QString::fromStdString(jet::describeUser(st.st_uid)));
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("other users may write in the folder %1 (its mode is %2); make it "
                              "yours alone with chmod go-w")
            .arg(shown, QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return {};
}

// The stamp as it stands, or nothing when there is none we may read.
std::optional<QByteArray> readStamp(const QString& userCopy) {
    QString fault;
    const QString resolved = resolveTrustedPath(stampPath(userCopy), &fault);
    QFile stamp(resolved);
    if (!fault.isEmpty() || !stamp.open(QIODevice::ReadOnly))
        return std::nullopt;
    return stamp.readAll();
}

std::filesystem::path fsPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString qtPath(const std::filesystem::path& path) {
    return QFile::decodeName(path.c_str());
}

bool present(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The base is a whole copy of the installed database, kept apart from the
// user's copy, which saves change in place. Less would do only with help from
// every save (the pages a save overwrites kept aside, say), which would put a
// cost on each of them and a second thing to get right under a power cut;
// the copy costs the database's size on disk once and nothing a save.
QString makeBase(const QString& installed, const QString& copy) {
    return copyFileWhole(installed, baseDatabasePath(copy));
}

// Merges the installed database, which changed, into the user's copy; the
// installed one then becomes the copy's base.
void mergeInstalled(DatabaseLocation& location, const QString& copy, const QFileInfo& installed,
                    const games::MergeProgress& progress) {
    location.installedChanged = true;
    const std::filesystem::path file = fsPath(copy);
    try {
        location.merge =
            games::mergeIntoCopy(file, fsPath(location.installed),
                                 {fsPath(location.installed), stampOf(installed).toStdString()},
                                 jet::FileCalls::system(), progress);
        location.backup = qtPath(games::backupOf(file));
    } catch (const std::exception& e) {
        location.mergeFault = QString::fromLocal8Bit(e.what());
    }
}

} // namespace

QString baseDatabasePath(const QString& copy) {
    return qtPath(games::baseOf(fsPath(copy)));
}

QString userDatabasePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/zentorra/cheats.mdb");
}

DatabaseLocation locateDatabase(const QString& installedDatabase,
                                const games::MergeProgress& progress) {
    DatabaseLocation location;
    location.installed = installedDatabase;
    location.path = installedDatabase;
    const QFileInfo installed(location.installed);
    // A missing database is reported as ever, by the open that fails.
    if (!installed.exists() || mayWrite(location.installed))
        return location;

    const QString userCopy = userDatabasePath();
    QString unsafe = unsafeFolder(QFileInfo(userCopy).absolutePath());
    QString resolvedCopy;
    if (unsafe.isEmpty())
        resolvedCopy = resolveTrustedPath(userCopy, &unsafe);
    if (!unsafe.isEmpty()) {
        location.fault = QStringLiteral("Your own copy of the database, %1, cannot be used: %2.\n\n"
                                        "The database beside the program, which you may not "
                                        "change, is shown instead.")
                             .arg(QDir::toNativeSeparators(userCopy), unsafe);
        return location;
    }
    // Beside the copy as the links lead: a merge replaces the file itself,
    // and its base and stamp go with it.
    const QString copy = resolvedCopy;
    // What a start cut short by a crash or a power cut left there.
    for (const char* suffix : {"", ".installed", ".base", ".base.merging", ".installed.merging"})
        removeLeftoverTemporaries(copy + QLatin1String(suffix));
    try {
        games::finishInterruptedMerge(fsPath(copy));
    } catch (const std::exception& e) {
        location.fault =
            QStringLiteral("Your own copy of the database, %1, was being merged with "
                           "a new one when the program stopped, and the merge cannot "
                           "be finished: %2\n\nThe database beside the program is "
                           "shown instead.")
                .arg(QDir::toNativeSeparators(userCopy), QString::fromLocal8Bit(e.what()));
        return location;
    }

    struct stat st {};
    if (::lstat(QFile::encodeName(copy).constData(), &st) != 0) {
        // The base first, then the copy made from it, so the two are the
        // same database; a base without its copy is a start cut short, and
        // is made again from the installed database as it is now.
        ::unlink(QFile::encodeName(baseDatabasePath(copy)).constData());
        QString fault = makeBase(location.installed, copy);
        if (fault.isEmpty())
            fault = copyFileWhole(baseDatabasePath(copy), copy);
        if (!fault.isEmpty()) {
            location.fault = QStringLiteral("Your own copy of the database, %1, could not be "
                                            "made: %2")
                                 .arg(QDir::toNativeSeparators(userCopy), fault);
            return location;
        }
        writeStamp(copy, installed);
    } else if (const std::optional<QByteArray> stamp = readStamp(copy); !stamp) {
        // A copy without a stamp was put there by hand; there is nothing to
        // compare it with, and from now on the installed one is the base.
        if (!present(baseDatabasePath(copy)))
            makeBase(location.installed, copy);
        writeStamp(copy, installed);
    } else if (*stamp != stampOf(installed)) {
        mergeInstalled(location, copy, installed, progress);
    } else if (!present(baseDatabasePath(copy))) {
        // An earlier version made the copy from this very database and kept
        // no base: this one is it.
        makeBase(location.installed, copy);
    }
    location.path = userCopy;
    return location;
}

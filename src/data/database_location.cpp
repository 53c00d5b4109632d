#include "database_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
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
    QSaveFile stamp(stampPath(userCopy));
    if (!stamp.open(QIODevice::WriteOnly) || stamp.write(stampOf(installed)) < 0 || !stamp.commit())
        return stamp.errorString();
    return {};
}

// Copies `from` to `to` whole or not at all: into a temporary file beside
// `to`, flushed to the disk, then linked in under its name. A copy another
// start of the program made in the meantime is kept, not replaced: it may
// hold a comment already.
QString copyWhole(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    const QString temporary = to + QStringLiteral(".%1.copying").arg(::getpid());
    QFile target(temporary);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return target.errorString();
    auto cleanUp = [&] { QFile::remove(temporary); };
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError) {
            cleanUp();
            return source.errorString();
        }
        if (target.write(chunk) != chunk.size()) {
            const QString fault = target.errorString();
            cleanUp();
            return fault;
        }
    }
    if (!target.flush() || ::fsync(target.handle()) != 0) {
        const QString fault = QString::fromLocal8Bit(std::strerror(errno));
        cleanUp();
        return fault;
    }
    target.close();
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const QByteArray finalName = QFile::encodeName(to);
    const int linked = ::link(temporaryName.constData(), finalName.constData());
    const int error = errno;
    cleanUp();
    if (linked != 0 && error != EEXIST)
        return QString::fromLocal8Bit(std::strerror(error));
    return {};
}

} // namespace

QString userDatabasePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/zentorra/cheats.mdb");
}

DatabaseLocation locateDatabase(const QString& installedDatabase) {
    DatabaseLocation location;
    location.installed = installedDatabase;
    location.path = installedDatabase;
    const QFileInfo installed(location.installed);
    // A missing database is reported as ever, by the open that fails.
    if (!installed.exists() || mayWrite(location.installed))
        return location;

    const QString userCopy = userDatabasePath();
    if (!QFile::exists(userCopy)) {
        const QString directory = QFileInfo(userCopy).absolutePath();
        QString fault;
        if (!QDir().mkpath(directory))
            fault = QStringLiteral("cannot make the directory %1").arg(directory);
        else
            fault = copyWhole(location.installed, userCopy);
        if (!fault.isEmpty()) {
            location.fault = QStringLiteral("Your own copy of the database, %1, could not be "
                                            "made: %2")
                                 .arg(QDir::toNativeSeparators(userCopy), fault);
            return location;
        }
        writeStamp(userCopy, installed);
    } else {
        QFile stamp(stampPath(userCopy));
        // A copy without a stamp was put there by hand; there is nothing to
        // compare it with, and from now on the installed one is the base.
        if (!stamp.open(QIODevice::ReadOnly)) {
            writeStamp(userCopy, installed);
        } else if (stamp.readAll() != stampOf(installed)) {
            // Told once: the stamp now names the installed one.
            stamp.close();
            location.installedChanged = writeStamp(userCopy, installed).isEmpty();
        }
    }
    location.path = userCopy;
    return location;
}

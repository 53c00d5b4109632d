/*
 * Writes whole files so that the final name does not show a half-written one: bytes go to a
 * temporary file in the destination's folder, are synced, and then take the final name, by a
 * rename that replaces or a link that does not. Paths are first resolved through the trusted-link
 * check, and later steps on the destination work relative to one open folder handle. Faults travel
 * as text, with an empty string for success. Temporaries carry the writer's process number and a
 * lock, by which a later cleanup tells abandoned ones from those still in use.
 */
#include "file_writing.h"

#include "jet/base/error.h"
#include "jet/base/links.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A temporary file older than this process cannot be one it is writing.
const auto processStarted = std::chrono::system_clock::now();

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A descriptor closed when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Lends the descriptor, which stays owned here; release() instead hands over the duty to close
    // it, and leaves -1 so that the destructor does nothing.
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// The folder that holds `file` (a resolved path), opened: what is made,
// renamed and linked there goes through this handle, so it all lands in the
// folder we looked at, and the handle is what gets synced.
struct Folder {
    QString path;
    QByteArray name; // the file's own name in it
    Descriptor fd;
};

// `file` must already be resolved: O_NOFOLLOW refuses a folder whose last component is a link.
// `folder` holds a usable handle only when the returned text is empty.
QString openFolderOf(const QString& file, Folder& folder) {
    const QFileInfo info(file);
    folder.path = info.path();
    folder.name = QFile::encodeName(info.fileName());
    const int fd = ::open(QFile::encodeName(folder.path).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("cannot open the folder %1: %2").arg(folder.path, systemText(errno));
    folder.fd.reset(fd);
    return {};
}

// Syncing a file does not by itself make its directory entry durable, so the folder is synced
// after a rename or link.
QString syncFolder(const Folder& folder) {
    if (::fsync(folder.fd.get()) != 0)
        return QStringLiteral("cannot sync the folder %1: %2").arg(folder.path, systemText(errno));
    return {};
}

// For example, process 4711 writing `cheats.mdb.installed` uses
// `cheats.mdb.installed.4711.writing`. isLeftover() parses this form, so the two must change
// together.
QByteArray temporaryName(const QByteArray& name, int pid, const char* kind) {
    return name + '.' + QByteArray::number(pid) + '.' + kind;
}

// Whether `entry` in `folder` is a temporary file of a write to `name` that
// nobody will finish.
bool isLeftover(const Folder& folder, const QByteArray& entry, const QByteArray& name) {
    if (!entry.startsWith(name + '.'))
        return false;
    // With the name `cheats.mdb`, the entry `cheats.mdb.4711.copying` leaves `4711.copying`: dot
    // is 3, the number 4711 and the kind `copying`. The entry `cheats.mdb.installed.4711.writing`
    // leaves `installed` where the number should be, so it is not taken for a temporary of
    // `cheats.mdb`.
    const QByteArray rest = entry.mid(name.size() + 1);
    const qsizetype dot = rest.indexOf('.');
    const QByteArray kind = rest.mid(dot + 1);
    bool isNumber = false;
    const int pid = rest.left(dot).toInt(&isNumber);
    if (dot <= 0 || !isNumber || pid <= 0 || (kind != "copying" && kind != "writing"))
        return false;
    struct stat st {};
    if (::fstatat(folder.fd.get(), entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Signal 0 sends nothing and only probes the process; EPERM means that it exists but belongs
    // to another user.
    const bool running = ::kill(pid, 0) == 0 || errno == EPERM;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // Process numbers are reused, so a running process may not be the file's writer; it may even
    // be this one. Age alone does not settle it either, since another program may have begun its
    // write before we started; removeLeftovers() therefore also tries the lock.
    return !running || modified < processStarted;
}

void removeLeftovers(const Folder& folder) {
    // fdopendir() takes over the descriptor it is given and closedir() closes it, so it gets a
    // duplicate and the folder's own handle stays open. The duplicate shares the read position,
    // hence the rewind before listing.
    const int listed = ::dup(folder.fd.get());
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (dir == nullptr) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!isLeftover(folder, name, folder.name))
            continue;
        // A writer holds its file locked: one we can lock is abandoned.
        const Descriptor fd(::openat(folder.fd.get(), name.constData(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder.fd.get(), name.constData(), 0);
    }
    ::closedir(dir);
}

// A file being written under its temporary name in `folder`, removed again
// unless it was put in place.
class Temporary {
  public:
    // Keeps a reference to `folder`, which must outlive this object: declare the folder first. The
    // calls run in the order create(), write(), finish(), then renameInto() or linkInto().
    Temporary(const Folder& folder, const char* kind)
        : folder_(folder), name_(temporaryName(folder.name, ::getpid(), kind)) {}
    ~Temporary() {
        if (created_ && !placed_)
            ::unlinkat(folder_.fd.get(), name_.constData(), 0);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    QString create(mode_t mode) {
        const int fd = ::openat(folder_.fd.get(), name_.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0)
            return QStringLiteral("cannot create a file in %1: %2")
                .arg(folder_.path, systemText(errno));
        // Set only after O_EXCL has made the file, so a failed create() never leads the destructor
        // to delete a file that someone else made under this name.
        created_ = true;
        fd_.reset(fd);
        // Tells another start's removeLeftovers() that it is not abandoned.
        ::flock(fd, LOCK_EX | LOCK_NB);
        return {};
    }

    QString write(const char* bytes, qsizetype size) {
        // A write may take only part of the bytes: if 600,000 of 1,048,576 are taken, the next
        // round offers the remaining 448,576.
        while (size > 0) {
            const ssize_t n = ::write(fd_.get(), bytes, std::size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return QStringLiteral("cannot write it: %1")
                    .arg(systemText(n < 0 ? errno : ENOSPC));
            bytes += n;
            size -= n;
        }
        return {};
    }

    // Unlike the mode given to create(), this one is not reduced by the umask.
    QString setMode(mode_t mode) {
        if (::fchmod(fd_.get(), mode) != 0)
            return QStringLiteral("cannot set its permissions: %1").arg(systemText(errno));
        return {};
    }

    // Synced and closed, ready to be put in place.
    QString finish() {
        // The contents must reach the disk before the name does, or a power cut could leave the
        // final name on an incomplete file.
        if (::fsync(fd_.get()) != 0)
            return QStringLiteral("cannot sync it: %1").arg(systemText(errno));
        // Released before closing, so that the destructor cannot close the same number again after
        // it has been reused. Closing also gives up the lock.
        if (::close(fd_.release()) != 0)
            return QStringLiteral("cannot write it: %1").arg(systemText(errno));
        return {};
    }

    QString renameInto() {
        if (::renameat(folder_.fd.get(), name_.constData(), folder_.fd.get(),
                       folder_.name.constData()) != 0)
            return QStringLiteral("cannot put it in place: %1").arg(systemText(errno));
        // Set before the folder is synced: a fault from that sync is reported, but the new file is
        // already in place.
        placed_ = true;
        return syncFolder(folder_);
    }

    // Linked in under the file's name, unless something is there by now.
    QString linkInto() {
        // A link, unlike a rename, never replaces an existing file. EEXIST counts as success: the
        // file already there stays and our temporary is dropped.
        if (::linkat(folder_.fd.get(), name_.constData(), folder_.fd.get(),
                     folder_.name.constData(), 0) != 0 &&
            errno != EEXIST)
            return QStringLiteral("cannot put it in place: %1").arg(systemText(errno));
        if (::unlinkat(folder_.fd.get(), name_.constData(), 0) == 0)
            placed_ = true;
        return syncFolder(folder_);
    }

  private:
    const Folder& folder_;
    QByteArray name_;
    Descriptor fd_;
    bool created_ = false;
    bool placed_ = false;
};

} // namespace

// `fault` must not be null and should start out empty: it is written only on failure, and callers
// test it to tell the outcomes apart.
QString resolveTrustedPath(const QString& path, QString* fault) {
    try {
        return QFile::decodeName(
            jet::resolveTrustedLinks(QFile::encodeName(path).toStdString()).c_str());
    } catch (const jet::Error& e) {
        *fault = QString::fromLocal8Bit(e.what());
        return {};
    }
}

namespace {

// The folder `file` is in once its links are resolved, opened.
QString openFolderFor(const QString& file, Folder& folder) {
    QString fault;
    const QString resolved = resolveTrustedPath(file, &fault);
    return fault.isEmpty() ? openFolderOf(resolved, folder) : fault;
}

} // namespace

QString replaceFileWhole(const QString& path, const QByteArray& bytes) {
    Folder folder;
    if (QString fault = openFolderFor(path, folder); !fault.isEmpty())
        return fault;
    struct stat earlier {};
    // Looks at the entry itself without following a link, so a link that appeared after the path
    // was resolved is refused as not a regular file.
    const bool replacing =
        ::fstatat(folder.fd.get(), folder.name.constData(), &earlier, AT_SYMLINK_NOFOLLOW) == 0;
    if (replacing && S_ISDIR(earlier.st_mode))
        return QStringLiteral("it is a directory");
    if (replacing && !S_ISREG(earlier.st_mode))
        return QStringLiteral("it is not a regular file");
    // Must come before create(): a leftover from an earlier process with our number would have the
    // same name, and O_EXCL would fail on it.
    removeLeftovers(folder);
    Temporary file(folder, "writing");
    if (QString why = file.create(0666); !why.isEmpty())
        return why;
    if (QString why = file.write(bytes.constData(), bytes.size()); !why.isEmpty())
        return why;
    // The replacement is a new file, so it is given the old one's permission bits; the mask drops
    // the file type, turning 0100640 into 0640.
    if (replacing)
        if (QString why = file.setMode(earlier.st_mode & 07777); !why.isEmpty())
            return why;
    if (QString why = file.finish(); !why.isEmpty())
        return why;
    return file.renameInto();
}

QString copyFileWhole(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    Folder folder;
    if (QString fault = openFolderFor(to, folder); !fault.isEmpty())
        return fault;
    Temporary file(folder, "copying");
    // The source's permissions are not carried over, so a copy of a read-only database can still
    // be writable by its owner, as the umask allows.
    if (QString why = file.create(0666); !why.isEmpty())
        return why;
    for (;;) {
        const QByteArray chunk = source.read(1 << 20);
        // An empty chunk means either the end or a read error; without the check below, a failed
        // read would put a truncated copy in place.
        if (chunk.isEmpty()) {
            if (source.error() != QFileDevice::NoError)
                return source.errorString();
            break;
        }
        if (QString why = file.write(chunk.constData(), chunk.size()); !why.isEmpty())
            return why;
    }
    if (QString why = file.finish(); !why.isEmpty())
        return why;
    return file.linkInto();
}

void removeLeftoverTemporaries(const QString& file) {
    Folder folder;
    // Cleanup is best effort: when the folder cannot be resolved or opened, nothing is removed and
    // no fault is told.
    if (openFolderFor(file, folder).isEmpty())
        removeLeftovers(folder);
}

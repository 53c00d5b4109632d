#include "file_identity.h"

#include <QFile>
#include <chrono>

#ifdef Q_OS_WIN
#include <QDateTime>
#include <QFileInfo>
#else
#include <sys/stat.h>
#endif

namespace {

// Coarser than any file system's time stamps that we expect to meet.
constexpr std::int64_t untrustedWindowNs = 2'000'000'000;

} // namespace

std::optional<FileIdentity> FileIdentity::of(const QString& path) {
#ifdef Q_OS_WIN
    // No inode here; a replaced file still shows in its time or size.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    FileIdentity id;
    id.size = info.size();
    id.modifiedNs = info.lastModified(QTimeZone::UTC).toMSecsSinceEpoch() * 1'000'000;
    return id;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileIdentity id;
    id.device = std::uint64_t(st.st_dev);
    id.inode = std::uint64_t(st.st_ino);
    id.size = std::int64_t(st.st_size);
    id.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return id;
#endif
}

bool FileIdentity::isRecentAt(std::int64_t now) const {
    // A time in the future (a clock set back, a network server ahead of us)
    // is as untrustworthy as a recent one.
    return modifiedNs > now - untrustedWindowNs;
}

std::int64_t FileIdentity::nowNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

#include "file_identity.h"

#include <QFile>
#include <chrono>
#include <filesystem>

#ifdef Q_OS_WIN
#include <QDateTime>
#include <QFileInfo>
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
    const std::optional<jet::FileStamp> stamp =
        jet::fileStamp(std::filesystem::path(QFile::encodeName(path).toStdString()));
    if (!stamp)
        return std::nullopt;
    return of(*stamp);
#endif
}

FileIdentity FileIdentity::of(const jet::FileStamp& stamp) {
    FileIdentity id;
    id.device = stamp.device;
    id.inode = stamp.inode;
    id.size = stamp.size;
    id.modifiedNs = stamp.modifiedNs;
    return id;
}

bool FileIdentity::isRecentAt(std::int64_t now) const {
    // A time in the future (a clock set back, a network server ahead of us)
    // is as untrustworthy as a recent one.
    return now < trustedFromNs();
}

std::int64_t FileIdentity::trustedFromNs() const {
    return modifiedNs + untrustedWindowNs;
}

std::int64_t FileIdentity::nowNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

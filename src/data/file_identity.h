#pragma once

#include "jet/save/updater.h"

#include <QString>
#include <cstdint>
#include <optional>

// What tells one state of a file from another without reading it: the
// device and inode it lives on, its size and its modification time to the
// nanosecond. A file rewritten in place keeps its inode but changes its time
// or size; a file replaced by another (a copy, a rename over it) gets a new
// inode.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // since the epoch

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;

    // The file's identity now, or nothing when it cannot be looked at (then
    // nothing read from it may be reused).
    static std::optional<FileIdentity> of(const QString& path);
    // The identity a save saw while it held the file's lock.
    static FileIdentity of(const jet::FileStamp& stamp);

    // Whether the modification time is too close to `nowNs` to be trusted: a
    // file system keeps times only to its clock's tick (a few milliseconds,
    // two seconds on FAT), so a write in the same tick as our look leaves the
    // identity unchanged. What is read from such a file is looked at again
    // once its time can tell a later write apart.
    bool isRecentAt(std::int64_t nowNs) const;
    // The moment from which any later write shows in the identity.
    std::int64_t trustedFromNs() const;
    static std::int64_t nowNs();
};

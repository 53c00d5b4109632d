/*
 * Opens a database file for reading and brings it to a settled state before its size and first
 * bytes are taken. openDatabaseFile loops over lock, journal check and rollback, then probes the
 * header; readDatabaseFile builds on it, reusing the probed bytes and reading just the remainder.
 * The lock travels inside the returned LockedDatabaseFile, so it covers that second read too.
 */
#include "jet/file/database_file.h"

#include "jet/base/error.h"
#include "jet/base/file_lock.h"
#include "jet/file/journal.h"
#include "jet/format/database_header.h"
#include "jet/format/format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>

namespace jet {

namespace {

constexpr std::size_t kProbeSize = 4096;
constexpr std::uint64_t kJet3Largest = std::uint64_t{1} << 30;
constexpr std::uint64_t kJet4Largest = std::uint64_t{1} << 31;

// A large file read whole costs more in page faults than in copying: where
// the system allows it, back the buffer's aligned interior with huge pages.
void adviseHugePages(std::uint8_t* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    // Rounds the start up and the end down to 2 MiB: a buffer from 3 to 9 MiB is advised from 4 to
    // 8.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
    // A small buffer may hold no whole 2 MiB block; end can then lie below begin, and the unsigned
    // length would wrap.
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

} // namespace

void refuseOversizedDatabase(const std::string& name, std::span<const std::uint8_t> head,
                             std::uint64_t size) {
    // Any version but Jet3, or none at all, gets the 2 GiB limit.
    const std::uint64_t largest =
        format::headerVersion(head) == format::kVersionJet3 ? kJet3Largest : kJet4Largest;
    // A file of exactly the limit still passes.
    if (size > largest)
        throw Error(name + ": the file has " + std::to_string(size) + " bytes, more than a " +
                    (largest == kJet3Largest ? "Jet3 database (1 GiB)" : "Jet database (2 GiB)") +
                    " can have");
}

LockedDatabaseFile openDatabaseFile(const std::filesystem::path& path, FileCalls& calls) {
    const std::string name = messageName(path);
    const std::filesystem::path resolved = resolveDatabasePath(path);
    const std::filesystem::path journal = Journal::journalPath(resolved);
    for (int attempt = 0;; ++attempt) {
        {
            auto file = std::make_unique<LockedFile>(resolved, O_RDONLY, LockedFile::Mode::Shared,
                                                     name, calls);
            // Under the shared lock no save is running, so a journal is one
            // an interrupted save left: its pages must go back first.
            const bool hotJournal = journalToPlayBack(journal, file->fd());
            // Attempts 0 and 1 may each roll back; a journal still there on the third look ends
            // the loop.
            if (hotJournal && attempt == 2)
                throw BusyError(name + ": an interrupted save's journal keeps coming back; "
                                       "try again in a moment");
            if (!hotJournal) {
                // The size is taken only after the journal check, since a rollback can truncate
                // the file.
                struct stat st {};
                if (::fstat(file->fd(), &st) != 0)
                    throw Error(name + ": cannot read the file: " + errnoText(errno));
                const auto size = std::uint64_t(st.st_size);
                std::vector<std::uint8_t> probe(
                    std::size_t(std::min<std::uint64_t>(size, kProbeSize)));
                if (const auto why = readAll(calls, file->fd(), probe, 0))
                    throw Error(name + ": cannot read the file: " + *why);
                const bool jet = format::isDatabaseHeader(probe);
                if (jet)
                    refuseOversizedDatabase(name, probe, size);
                return LockedDatabaseFile{std::move(file), size, jet, std::move(probe)};
            }
        } // the shared lock goes before the rollback takes the exclusive one
        // Another save may start and be cut off before the lock is taken again, so the loop looks
        // afresh instead of using the result.
        recoverInterruptedUpdate(path, calls);
    }
}

DatabaseFile readDatabaseFile(const std::filesystem::path& path, FileCalls& calls) {
    // Stays alive to the end of the function, which keeps the lock through the last read.
    const LockedDatabaseFile file = openDatabaseFile(path, calls);
    const std::size_t probed = file.probe.size();
    const std::size_t wanted = file.jet ? std::size_t(file.size) : probed;
    DatabaseFile out{std::make_unique_for_overwrite<std::uint8_t[]>(wanted), wanted};
    // Must precede the copy, because memory gets its backing pages when first written.
    adviseHugePages(out.bytes.get(), wanted);
    std::copy(file.probe.begin(), file.probe.end(), out.bytes.get());
    // A 10000-byte database has 4096 bytes copied from the probe and 5904 read from offset 4096;
    // together they fill the uninitialised buffer.
    if (wanted > probed)
        if (const auto why = readAll(calls, file.file->fd(),
                                     {out.bytes.get() + probed, wanted - probed}, off_t(probed)))
            throw Error(messageName(path) + ": cannot read the file: " + *why);
    return out;
}

} // namespace jet

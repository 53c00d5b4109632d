#pragma once

// Reading a database file, whole or page by page, as every reader does (the
// Database, the checker): under the file's shared lock, so that no save is
// half done while the bytes are read, after an interrupted save is rolled
// back, and only once the header says the file is a Jet database of a size
// one can have.

#include "jet/base/file_lock.h"
#include "jet/base/journal_files.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace jet {

struct DatabaseFile {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

// The file open for reading under its shared lock, held until this goes.
struct LockedDatabaseFile {
    std::unique_ptr<LockedFile> file;
    std::uint64_t size = 0;
    // Whether the header says it is a Jet (or ACE) database: only then are
    // its bytes past the first page worth reading.
    bool jet = false;
    // The file's first bytes, as many as the first page may need.
    std::vector<std::uint8_t> probe;
};

// The file's bytes. Anything but a regular file is refused, and so is a file
// larger than its version allows. A file without a Jet header is not read
// past its first page: those bytes come back, for the caller to say what
// they are not. Throws Error naming the file (BusyError while another
// program keeps saving to it).
DatabaseFile readDatabaseFile(const std::filesystem::path& path,
                              FileCalls& calls = FileCalls::system());

// Throws Error naming the file when a database whose header is `head` is
// larger than its version allows.
void refuseOversizedDatabase(const std::string& name, std::span<const std::uint8_t> head,
                             std::uint64_t size);

// The same checks and waits, with the file left open and locked instead of
// read, for a reader that goes through it page by page.
LockedDatabaseFile openDatabaseFile(const std::filesystem::path& path,
                                    FileCalls& calls = FileCalls::system());

} // namespace jet

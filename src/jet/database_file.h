#pragma once

// Reading a whole database file, as every reader does (the Database, the
// checker): under the file's shared lock, so that no save is half done while
// the bytes are copied, after an interrupted save is rolled back, and only
// once the header says the file is a Jet database of a size one can have.

#include "journal_files.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace jet {

struct DatabaseFile {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

// The file's bytes. Anything but a regular file is refused, and so is a file
// larger than its version allows. A file without a Jet header is not read
// past its first page: those bytes come back, for the caller to say what
// they are not. Throws Error naming the file (BusyError while another
// program keeps saving to it).
DatabaseFile readDatabaseFile(const std::filesystem::path& path,
                              FileCalls& calls = FileCalls::system());

} // namespace jet

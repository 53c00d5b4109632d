#pragma once

// What the tests of this folder share: a scratch directory per test (the
// tests' one temporary directory), and running cheatsdb through the shell.

#include "support/reference_readers.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <string>

namespace journaltest {

using ScratchDir = testsupport::TempDir;

inline std::string q(const std::filesystem::path& p) {
    return testsupport::shellQuote(p.string());
}

// Runs `cheatsdb ARGS` (after `environment`, e.g. "NAME=value "), with
// standard error folded into the output it returns.
inline std::string cheatsdb(const std::string& args, int* status = nullptr,
                            const std::string& environment = {}) {
    const testsupport::CommandResult r =
        testsupport::run(environment + std::string(ZENTORRA_CHEATSDB) + " " + args + " 2>&1");
    if (status)
        *status = r.status;
    return r.out;
}

} // namespace journaltest

#pragma once

// What the tests of this folder share: a scratch directory per test, and
// running cheatsdb through the shell.

#include "jet/corpus.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace journaltest {

class ScratchDir {
  public:
    ScratchDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("journal_test_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string q(const std::filesystem::path& p) {
    return jettest::shellQuote(p.string());
}

// Runs `cheatsdb ARGS` (after `environment`, e.g. "NAME=value "), with
// standard error folded into the output it returns.
inline std::string cheatsdb(const std::string& args, int* status = nullptr,
                            const std::string& environment = {}) {
    const jettest::CommandResult r =
        jettest::run(environment + std::string(ZENTORRA_CHEATSDB) + " " + args + " 2>&1");
    if (status)
        *status = r.status;
    return r.out;
}

} // namespace journaltest

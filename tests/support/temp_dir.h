#pragma once

// A fresh directory under the system's temporary directory for one test,
// removed with everything in it when it goes. Shared by the engine's, the
// builder's, the journal's and the updater's tests.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace testsupport {

class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        for (;;) {
            path_ =
                std::filesystem::temp_directory_path() / ("zentorra-test-" + std::to_string(rd()));
            if (std::filesystem::create_directory(path_))
                break;
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

} // namespace testsupport

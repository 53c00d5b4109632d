/*
 * Opening throws an Error carrying the path's last component, without its directories.
 */
#include "database.h"

namespace jet {

Database Database::open(const std::filesystem::path& path) {
    throw Error(path.filename().string() + ": reading is not available yet");
}

} // namespace jet

#pragma once

// Access compares object and column names without regard to letter case.

#include <string>
#include <string_view>

namespace jet {

// `name` (UTF-8) with letters folded to lower case: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic, which covers the names Access users type.
std::string foldCase(std::string_view name);

inline bool sameName(std::string_view a, std::string_view b) {
    return foldCase(a) == foldCase(b);
}

} // namespace jet

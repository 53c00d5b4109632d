#pragma once

// A structural check of a whole Jet file: every page is accounted for, and
// what each table's definition, usage maps, data pages, rows and long values
// say about each other agrees. It trusts nothing it reads and never throws
// for a fault in the file; faults are collected as messages that name the
// page (and row) and what is wrong.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace jet {

struct CheckReport {
    bool supported = true;           // false: a format the check does not walk (ACE, encrypted)
    std::vector<std::string> faults; // empty when the file is sound
    std::string summary;             // one line: version, pages, tables, rows
};

// Throws Error only when the file cannot be read at all.
CheckReport checkDatabase(const std::filesystem::path& path);

} // namespace jet

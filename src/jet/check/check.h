#pragma once

// A structural check of a whole Jet file: every page is accounted for, and
// what each table's definition, usage maps, data pages, rows and long values
// say about each other agrees. It trusts nothing it reads and never throws
// for a fault in the file; faults are collected as messages that name the
// page (and row) and what is wrong.
//
// Access keeps what it dropped in use until the file is compacted: pages of
// dropped tables and indexes, and pages a rebuilt table no longer lists. A
// page no live structure owns is left over, not a fault, only when the page
// or its table says so (check_leftover.h).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace jet {

// A page in use that nothing live owns, and what it was left over from.
struct LeftOverPage {
    std::uint32_t page = 0;
    std::string what;
};

struct CheckReport {
    bool supported = true;           // false: a format the check does not walk (ACE, encrypted)
    std::vector<std::string> faults; // empty when the file is sound
    // What Access itself leaves wrong and corrects at a compact, such as a
    // table's stale row count: the file is sound with them.
    std::vector<std::string> notes;
    std::vector<LeftOverPage> leftOver; // by page number
    std::string summary;                // one line: version, pages, tables, rows
};

// Throws Error only when the file cannot be read at all.
CheckReport checkDatabase(const std::filesystem::path& path);

} // namespace jet

#include "commands.h"

#include <cstdio>
#include <jet/read/database.h>
#include <jet/save/updater.h>
#include <string>

// `cheatsdb delete FILE TABLE ROW [--password PASSWORD|-]`: the ROWth row
// (from 1, in the order export lists rows) deleted, with its long values.
int deleteCommand(std::span<const std::string_view> args) {
    const ChangeArguments a = changeArguments(args);
    if (a.positional.size() != 3) {
        return usageError("delete");
    }
    const std::filesystem::path file(a.positional[0]);
    const std::optional<std::uint64_t> row = rowNumber("delete", a.positional[2]);
    if (!row)
        return 2;
    return runChange(a.password, [&] {
        jet::checkChangeable(file, a.password);
        const FoundRow found = findRow(file, a.positional[1], *row);
        jet::deleteRow(file, found.ref, found.held, jet::FileCalls::system(), a.password);
    });
}

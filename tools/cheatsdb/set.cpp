#include "commands.h"

#include <cstdio>
#include <jet/read/database.h>
#include <jet/save/updater.h>
#include <string>

// `cheatsdb set FILE TABLE ROW COLUMN VALUE [--password PASSWORD|-]`: one text
// or memo value of the ROWth row (from 1, in the order export lists rows),
// changed in place. A file with a database password is changed only with it.
int setCommand(std::span<const std::string_view> args) {
    const ChangeArguments a = changeArguments(args);
    if (a.positional.size() != 5) {
        return usageError("set");
    }
    const std::filesystem::path file(a.positional[0]);
    const std::optional<std::uint64_t> row = rowNumber("set", a.positional[2]);
    if (!row)
        return 2;
    return runChange(a.password, [&] {
        // A file that cannot be changed at all says so before its rows are
        // counted.
        jet::checkChangeable(file, a.password);
        const FoundRow found = findRow(file, a.positional[1], *row);
        jet::updateField(file, found.ref, a.positional[3], std::string(a.positional[4]), found.held,
                         jet::FileCalls::system(), a.password);
    });
}

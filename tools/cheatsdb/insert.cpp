#include "commands.h"

#include <cstdio>
#include <jet/save/updater.h>
#include <string>
#include <vector>

// `cheatsdb insert FILE TABLE COLUMN=VALUE... [--password PASSWORD|-]`: a new
// row of text and memo values, every column not named NULL. The name ends at
// the first `=`, so a value may hold any.
int insertCommand(std::span<const std::string_view> args) {
    const ChangeArguments a = changeArguments(args);
    if (a.positional.size() < 3) {
        return usageError("insert");
    }
    const std::filesystem::path file(a.positional[0]);
    std::vector<jet::FieldValue> values;
    for (std::size_t i = 2; i < a.positional.size(); ++i) {
        const std::string_view pair = a.positional[i];
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            std::fprintf(stderr, "cheatsdb: insert: '%s' is not COLUMN=VALUE\n",
                         oneLine(std::string(pair)).c_str());
            return 2;
        }
        values.push_back({std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1))});
    }
    return runChange(a.password, [&] {
        jet::insertRow(file, a.positional[1], values, jet::FileCalls::system(), a.password);
    });
}

#include "commands.h"

#include <cstdio>
#include <exception>
#include <jet/read/database.h>
#include <string>

// `cheatsdb tables FILE [--system]`: the names of the file's user tables, one
// a line in catalog order, as export and set take them; --system adds the
// system tables after them. Only the catalog is read.
int tablesCommand(std::span<const std::string_view> args) {
    bool system = false;
    std::vector<std::string_view> files;
    for (const std::string_view arg : args) {
        if (arg == "--system")
            system = true;
        else
            files.push_back(arg);
    }
    if (files.size() != 1)
        return usageError("tables");
    try {
        const jet::Database db =
            jet::Database::open(std::filesystem::path(files[0]), jet::Reading::OnDemand);
        warnOfIgnoredJournal(db.path());
        std::vector<std::string> names = db.tableNames();
        if (system)
            for (std::string& name : db.systemTableNames())
                names.push_back(std::move(name));
        for (const std::string& name : names)
            std::printf("%s\n", oneLine(name).c_str());
        std::fflush(stdout);
        if (std::ferror(stdout)) {
            std::fputs("cheatsdb: tables: cannot write the output\n", stderr);
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        return reportFailure(e);
    }
}

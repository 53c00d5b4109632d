#include "commands.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <jet/database.h>
#include <jet/updater.h>
#include <string>

// `cheatsdb set FILE TABLE ROW COLUMN VALUE`: one text or memo value of the
// ROWth row (from 1, in the order export lists rows), changed in place.
int setCommand(std::span<const std::string_view> args) {
    if (args.size() != 5) {
        std::fputs("usage: cheatsdb set FILE TABLE ROW COLUMN VALUE\n", stderr);
        return 1;
    }
    const std::filesystem::path file(args[0]);
    std::uint64_t row = 0;
    const auto [end, ec] = std::from_chars(args[2].data(), args[2].data() + args[2].size(), row);
    if (ec != std::errc() || end != args[2].data() + args[2].size() || row == 0) {
        std::fprintf(stderr, "cheatsdb: set: ROW must be a whole number from 1, not '%s'\n",
                     oneLine(std::string(args[2])).c_str());
        return 1;
    }
    try {
        // A file that cannot be changed at all says so before its rows are
        // counted.
        jet::checkChangeable(file);
        // Rows are counted in the file as it stands once an interrupted
        // update is rolled back, which opening it does.
        const jet::Database db = jet::Database::open(file);
        const jet::RowRef ref = jet::rowInTableOrder(db, args[1], row);
        jet::updateField(file, ref, args[3], std::string(args[4]));
        return 0;
    } catch (const std::exception& e) {
        return reportFailure(e);
    }
}

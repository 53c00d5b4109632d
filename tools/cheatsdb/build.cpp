/*
 * Turns the command's arguments into one call of games::buildGamesFromFile: an optional format and
 * two file names, the input first and the output second. Progress is reported while the build
 * runs, and a summary goes to stdout after it. Wrong arguments end the command before anything is
 * built.
 */
#include "commands.h"
#include "games/build_games.h"
#include "progress.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A command given wrongly: its message, and the status of a misuse.
int misuse(const std::string& message) {
    // The status reportFailure returns is dropped, since a misuse has to end in 2.
    reportFailure(std::runtime_error(message));
    return 2;
}

} // namespace

int buildCommand(std::span<const std::string_view> args) {
    std::vector<std::string_view> files;
    jet::Version version = jet::Version::Jet4;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--format") {
            if (i + 1 >= args.size())
                return misuse("build: --format needs jet4 or jet3");
            // Stepping i here keeps the format's name out of files; when --format is repeated, the
            // last one counts.
            const std::string_view f = args[++i];
            if (f == "jet4")
                version = jet::Version::Jet4;
            else if (f == "jet3")
                version = jet::Version::Jet3;
            else
                return misuse("build: unknown format '" + std::string(f) + "' (jet4 or jet3)");
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2)
        return usageError("build");
    try {
        const std::string out(files[1]);
        games::GamesBuild done;
        {
            Progress progress("build");
            done = games::buildGamesFromFile(
                std::string(files[0]), out, version,
                [&progress](std::uint64_t rows, std::size_t read, std::size_t total) {
                    // With a total of 0 there is no share to compute, so -1.0 is passed instead of
                    // dividing.
                    progress.rows(rows, total ? double(read) / double(total) : -1.0);
                });
        }
        std::printf("%s: %llu games, %u pages\n", oneLine(out).c_str(),
                    static_cast<unsigned long long>(done.games), done.pages);
        return 0;
    } catch (const jet::Error& e) {
        return reportFailure(e);
    }
}

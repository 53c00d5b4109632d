// Build time of a Games database and its size against the CSV it came from.
// usage: bench_build_games [GAMES] [jet4|jet3] [DIR]
// Writes DIR/bench_games.csv (default DIR: the system's temporary directory),
// builds DIR/bench_games.mdb from it the way `cheatsdb build` does, and
// prints one line per measure.

#include "games/build_games.h"

#include "games/game_field.h"
#include "jet/check/check.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Games shaped like the sample's: a name, eight short codes and their
// descriptions, and a comment of a few hundred characters on most rows.
std::string gamesCsv(std::size_t games) {
    std::string csv;
    for (const std::string_view name : gameFieldNames)
        (csv += csv.empty() ? "" : ",") += name;
    csv += '\n';
    for (std::size_t g = 0; g < games; ++g) {
        csv += "\"Game " + std::to_string(g) + ": The \"\"Sequel\"\"\"";
        for (int i = 1; i <= 8; ++i)
            csv +=
                ",\"IDKFA" + std::to_string((g * 8 + static_cast<std::size_t>(i)) % 99991) + "\"";
        for (int i = 1; i <= 8; ++i)
            csv += ",\"Gives every weapon, full ammo and armour (" + std::to_string(i) + ")\"";
        if (g % 4 == 0)
            csv += ",\n";
        else
            csv += ",\"Type the codes during play; " + std::string(g % 300, 'x') + "\"\n";
    }
    return csv;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t games = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const std::string format = argc > 2 ? argv[2] : "jet4";
    const std::filesystem::path dir = argc > 3 ? argv[3] : std::filesystem::temp_directory_path();
    const jet::Version version = format == "jet3" ? jet::Version::Jet3 : jet::Version::Jet4;
    const auto csvPath = dir / "bench_games.csv";
    const auto mdbPath = dir / "bench_games.mdb";
    {
        const std::string csv = gamesCsv(games);
        std::ofstream(csvPath, std::ios::binary)
            .write(csv.data(), static_cast<std::streamsize>(csv.size()));
    }
    try {
        const auto t0 = std::chrono::steady_clock::now();
        const games::GamesBuild built = games::buildGamesFromFile(csvPath, mdbPath, version);
        const auto t1 = std::chrono::steady_clock::now();
        const jet::CheckReport report = jet::checkDatabase(mdbPath);
        const auto t2 = std::chrono::steady_clock::now();
        const double buildSec = std::chrono::duration<double>(t1 - t0).count();
        const double checkSec = std::chrono::duration<double>(t2 - t1).count();
        const auto csvBytes = std::filesystem::file_size(csvPath);
        const auto mdbBytes = std::filesystem::file_size(mdbPath);
        std::printf("format            %s\n", format.c_str());
        std::printf("games             %llu\n", static_cast<unsigned long long>(built.games));
        std::printf("build seconds     %.3f\n", buildSec);
        std::printf("games per second  %.0f\n", static_cast<double>(built.games) / buildSec);
        std::printf("csv bytes         %llu\n", static_cast<unsigned long long>(csvBytes));
        std::printf("mdb bytes         %llu (%u pages)\n",
                    static_cast<unsigned long long>(mdbBytes), built.pages);
        std::printf("mdb / csv         %.2f\n",
                    static_cast<double>(mdbBytes) / static_cast<double>(csvBytes));
        std::printf("check seconds     %.3f (%s)\n", checkSec,
                    report.faults.empty() ? "sound" : report.faults.front().c_str());
    } catch (const jet::Error& e) {
        std::fprintf(stderr, "bench_build_games: %s\n", e.what());
        return 1;
    }
    std::filesystem::remove(csvPath);
    std::filesystem::remove(mdbPath);
    return 0;
}

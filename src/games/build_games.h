#pragma once

// The program's own database: table Games filled from a CSV file
// in mdb-export's dialect, so that an export of a Games table builds it again.

#include "jet/write/create_database.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace games {

// The fields of game_field.h in their order: Comments as Memo, the others as
// Text(255).
std::vector<jet::NewColumn> gamesColumns();

struct GamesBuild {
    std::uint64_t games = 0;
    std::uint32_t pages = 0;
};

// Told after every row: the rows added so far, the bytes of CSV read and the
// CSV's size.
using BuildProgress =
    std::function<void(std::uint64_t rows, std::size_t bytesRead, std::size_t bytesTotal)>;

// Builds `out` from CSV text: the header names fields in any order (letter
// case aside), a field it leaves out is NULL in every row. Throws Error
// naming `csvName`, the line and the field of the first fault; `out` is then
// left as it was.
GamesBuild buildGames(std::string_view csvText, const std::string& csvName,
                      const std::filesystem::path& out, jet::Version version,
                      const BuildProgress& progress = {});

// The same, reading the CSV file first.
GamesBuild buildGamesFromFile(const std::filesystem::path& csv, const std::filesystem::path& out,
                              jet::Version version, const BuildProgress& progress = {});

} // namespace games

#pragma once

// A Games database built from CSV text in the test's own process, through the
// same buildGames that `cheatsdb build` runs. Tests that exercise the command
// line itself run cheatsdb instead.

#include "games/build_games.h"
#include "jet/base/error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// Builds `out`; returns an empty string, or what went wrong.
inline std::string buildGamesFile(std::string_view csv, const std::filesystem::path& out,
                                  jet::Version version = jet::Version::Jet4) {
    try {
        games::buildGames(csv, "games.csv", out, version);
    } catch (const jet::Error& e) {
        return std::string("building the Games table failed: ") + e.what();
    }
    return {};
}

} // namespace testsupport

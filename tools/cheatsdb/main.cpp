#include "commands.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* usage =
    "usage: cheatsdb export FILE [TABLE]\n"
    "       cheatsdb build GAMES.csv OUT.mdb [--format jet4|jet3]\n"
    "       cheatsdb check FILE\n"
    "       cheatsdb set FILE TABLE ROW COLUMN VALUE [--password PASSWORD]\n";

} // namespace

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

int reportFailure(const std::exception& e) {
    std::fprintf(stderr, "cheatsdb: %s\n", oneLine(e.what()).c_str());
    return 1;
}

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(usage, stderr);
        return 1;
    }
    const std::string_view command = args.front();
    const std::span<const std::string_view> rest(args.data() + 1, args.size() - 1);
    if (command == "export")
        return exportCommand(rest);
    if (command == "build")
        return buildCommand(rest);
    if (command == "check")
        return checkCommand(rest);
    if (command == "set")
        return setCommand(rest);
    std::fputs(usage, stderr);
    return 1;
}

#include "commands.h"
#include "jet/file/journal.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* usage =
    "usage: cheatsdb export FILE [TABLE]\n"
    "       cheatsdb build GAMES.csv OUT.mdb [--format jet4|jet3]\n"
    "       cheatsdb check FILE\n"
    "       cheatsdb set FILE TABLE ROW COLUMN VALUE [--password PASSWORD|-]\n"
    "       cheatsdb insert FILE TABLE COLUMN=VALUE... [--password PASSWORD|-]\n"
    "       cheatsdb delete FILE TABLE ROW [--password PASSWORD|-]\n"
    "       cheatsdb find FILE WORDS...\n"
    "       cheatsdb --help | --version\n";

} // namespace

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

void warnOfIgnoredJournal(const std::filesystem::path& file) {
    if (const auto why = jet::ignoredJournal(file))
        std::fprintf(stderr, "cheatsdb: warning: %s\n", oneLine(*why).c_str());
}

int reportFailure(const std::exception& e) {
    std::fprintf(stderr, "cheatsdb: %s\n", oneLine(e.what()).c_str());
    return 1;
}

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    // Asked for, the usage is the answer: standard output, success. Given a
    // command it does not know, the tool says how it is used on standard
    // error and fails as command-line tools do on a misuse, with 2.
    if (args.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string_view command = args.front();
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(usage, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("cheatsdb %s\n", ZENTORRA_VERSION);
        return 0;
    }
    const std::span<const std::string_view> rest(args.data() + 1, args.size() - 1);
    if (command == "export")
        return exportCommand(rest);
    if (command == "build")
        return buildCommand(rest);
    if (command == "check")
        return checkCommand(rest);
    if (command == "set")
        return setCommand(rest);
    if (command == "insert")
        return insertCommand(rest);
    if (command == "delete")
        return deleteCommand(rest);
    if (command == "find")
        return findCommand(rest);
    std::fprintf(stderr, "cheatsdb: unknown command '%s'\n", oneLine(std::string(command)).c_str());
    std::fputs(usage, stderr);
    return 2;
}

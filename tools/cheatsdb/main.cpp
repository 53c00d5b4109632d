#include "commands.h"
#include "jet/file/journal.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each command by its name, with what it is run by and how it is used. The
// names are looked up in this table, never compared one by one, so each is
// one string in the binary.
struct Command {
    const char* name;
    int (*run)(std::span<const std::string_view>);
    const char* usage; // after "cheatsdb "
};

constexpr Command kCommands[] = {
    {"export", exportCommand, "export FILE [TABLE]"},
    {"tables", tablesCommand, "tables FILE [--system]"},
    {"build", buildCommand, "build GAMES.csv OUT.mdb [--format jet4|jet3]"},
    {"check", checkCommand, "check FILE"},
    {"set", setCommand, "set FILE TABLE ROW COLUMN VALUE [--password PASSWORD|-]"},
    {"insert", insertCommand, "insert FILE TABLE COLUMN=VALUE... [--password PASSWORD|-]"},
    {"delete", deleteCommand, "delete FILE TABLE ROW [--password PASSWORD|-]"},
    {"merge", mergeCommand,
     "merge BASE THEIRS NEW OUT\n       cheatsdb merge --no-base THEIRS NEW OUT"},
#ifdef ZENTORRA_CHEATSDB_FINDS
    {"find", findCommand, "find FILE WORDS..."},
#endif
};

const Command* commandNamed(std::string_view name) {
    for (const Command& c : kCommands)
        if (name == c.name)
            return &c;
    return nullptr;
}

void printUsage(std::FILE* to) {
    const char* lead = "usage: ";
    for (const Command& c : kCommands) {
        std::fprintf(to, "%scheatsdb %s\n", lead, c.usage);
        lead = "       ";
    }
    std::fprintf(to, "%scheatsdb COMMAND --help | --help | --version\n", lead);
}

bool asksForHelp(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

} // namespace

int usageError(std::string_view command) {
    if (const Command* c = commandNamed(command))
        std::fprintf(stderr, "usage: cheatsdb %s\n", c->usage);
    else
        printUsage(stderr);
    return 2;
}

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
    // command it does not know, or a command given wrongly, the tool says
    // how it is used on standard error and fails as command-line tools do on
    // a misuse, with 2.
    if (args.empty()) {
        printUsage(stderr);
        return 2;
    }
    const std::string_view name = args.front();
    if (asksForHelp(name) || name == "help") {
        printUsage(stdout);
        return 0;
    }
    if (name == "--version") {
        std::printf("cheatsdb %s\n", ZENTORRA_VERSION);
        return 0;
    }
    const Command* command = commandNamed(name);
    if (!command) {
        std::fprintf(stderr, "cheatsdb: unknown command '%s'\n",
                     oneLine(std::string(name)).c_str());
        printUsage(stderr);
        return 2;
    }
    // `cheatsdb COMMAND --help`: only as the command's first argument, where
    // no file or value can stand, so that a VALUE of "--help" is still set.
    if (args.size() > 1 && asksForHelp(args[1])) {
        std::printf("usage: cheatsdb %s\n", command->usage);
        return 0;
    }
    return command->run(std::span<const std::string_view>(args.data() + 1, args.size() - 1));
}

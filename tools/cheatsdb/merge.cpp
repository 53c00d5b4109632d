#include "commands.h"
#include "games/merge_database.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A field of the report: a tab or a line break inside a value would start
// another field or line for the script that reads it, so they are written
// as \t, \n and \r, a backslash as \\, and NULL as \N (an empty field is the
// empty text).
std::string field(const games::Value& value) {
    if (!value)
        return "\\N";
    std::string out;
    for (const char c : *value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

const char* kindName(games::MergeNote::Kind kind) {
    switch (kind) {
    case games::MergeNote::Kind::Conflict:
        return "conflict";
    case games::MergeNote::Kind::KeptRemoved:
        return "kept";
    case games::MergeNote::Kind::ReturnedDeleted:
        return "returned";
    case games::MergeNote::Kind::NotCarried:
        return "not-carried";
    }
    return "note";
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

// `cheatsdb merge BASE THEIRS NEW OUT`: the user's copy THEIRS carried into
// the maker's NEW against BASE, the database THEIRS was made from (or
// two-way with --no-base), written to OUT. Standard output gets one line a
// note, tab-separated: kind, game, its place among the games of its name
// (from 1), column, the user's value, the maker's value.
int mergeCommand(std::span<const std::string_view> args) {
    std::vector<std::string_view> files;
    bool noBase = false;
    for (const std::string_view a : args) {
        if (a == "--no-base")
            noBase = true;
        else
            files.push_back(a);
    }
    if (files.size() != (noBase ? 3u : 4u))
        return usageError("merge");
    std::optional<std::filesystem::path> base;
    if (!noBase)
        base = std::filesystem::path(files[0]);
    const std::size_t first = noBase ? 0 : 1;
    const std::filesystem::path theirs(files[first]);
    const std::filesystem::path fresh(files[first + 1]);
    const std::filesystem::path out(files[first + 2]);
    try {
        const games::MergeReport report = games::mergeDatabases(base, theirs, fresh, out);
        std::size_t conflicts = 0;
        for (const games::MergeNote& n : report.notes) {
            conflicts += n.kind == games::MergeNote::Kind::Conflict;
            std::printf("%s\t%s\t%zu\t%s\t%s\t%s\n", kindName(n.kind), field(n.game).c_str(),
                        n.ordinal + 1, field(n.column).c_str(),
                        n.kind == games::MergeNote::Kind::Conflict ||
                                n.kind == games::MergeNote::Kind::NotCarried
                            ? field(n.yours).c_str()
                            : "",
                        n.kind == games::MergeNote::Kind::Conflict ? field(n.makers).c_str() : "");
        }
        std::fprintf(stderr, "cheatsdb: merge: %s: %s carried, %s kept, %s new, %s%s\n",
                     oneLine(out.string()).c_str(),
                     plural(report.fieldsCarried, "field", "fields").c_str(),
                     plural(report.gamesAdded, "game of theirs", "games of theirs").c_str(),
                     plural(report.gamesNew, "game", "games").c_str(),
                     plural(conflicts, "conflict", "conflicts").c_str(),
                     report.withoutBase ? " (without a base)" : "");
        return 0;
    } catch (const std::exception& e) {
        return reportFailure(e);
    }
}

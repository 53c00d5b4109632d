#include "commands.h"

#include <cstdio>

int buildCommand(std::span<const std::string_view>) {
    std::fputs("cheatsdb: 'build' is not available yet\n", stderr);
    return 1;
}

#include "commands.h"

#include <cstdio>

int exportCommand(std::span<const std::string_view>) {
    std::fputs("cheatsdb: 'export' is not available yet\n", stderr);
    return 1;
}

#include "commands.h"

#include <cstdio>

int checkCommand(std::span<const std::string_view>) {
    std::fputs("cheatsdb: 'check' is not available yet\n", stderr);
    return 1;
}

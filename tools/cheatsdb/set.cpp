#include "commands.h"

#include <cstdio>

int setCommand(std::span<const std::string_view>) {
    std::fputs("cheatsdb: 'set' is not available yet\n", stderr);
    return 1;
}

#include "jet/format/names.h"

#include "jet/format/text.h"

namespace jet {

namespace {

char32_t foldCodePoint(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x17F) {
        // Latin Extended-A pairs upper/lower case on even/odd code points,
        // except in 0x139-0x148 and 0x179-0x17E, where the pairs start odd.
        const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddPairs ? (c % 2 == 1) : (c % 2 == 0))
            return c + 1;
    }
    return c;
}

} // namespace

std::string foldCase(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size()) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 0x20 : b));
            ++i;
            continue;
        }
        const std::size_t start = i;
        if (const std::optional<char32_t> cp = nextCodePoint(name, i))
            appendUtf8(out, foldCodePoint(*cp));
        else
            out.push_back(static_cast<char>(name[start])); // stray byte: keep as is
    }
    return out;
}

} // namespace jet

#include "database_header.h"

#include "jet/endian.h"
#include "jet/format.h"
#include "jet/page_gate.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace jet::format {

namespace {

constexpr std::string_view kJetMagic("Standard Jet DB\0", kMagicLength);
constexpr std::string_view kAceMagic("Standard ACE DB\0", kMagicLength);

void requireHeaderLength(std::span<const std::uint8_t> page0) {
    if (page0.size() < kObscuredOffset + kJet4Format.obscuredLength)
        throw HeaderFault("too short to be an Access database");
}

} // namespace

bool DatabaseHeader::hasPassword() const {
    return std::any_of(password.begin(), password.end(), [](std::uint8_t b) { return b != 0; });
}

DatabaseHeader readDatabaseHeader(std::span<const std::uint8_t> page0) {
    requireHeaderLength(page0);
    const bool named =
        headerMagic(page0) != HeaderMagic::None && page0[kMagicOffset + kMagicLength - 1] == 0;
    if (page0[0] != kPageDbHeader || !named)
        throw HeaderFault("not an Access database (no Jet header)");
    return decodeDatabaseHeader(page0);
}

void maskPassword(std::span<std::uint8_t> password, double creationDate) {
    // A date the conversion cannot hold (damage) masks with nothing.
    const bool whole = creationDate > -2147483648.0 && creationDate < 2147483648.0;
    const auto days =
        whole ? static_cast<std::uint32_t>(static_cast<std::int32_t>(creationDate)) : 0u;
    for (std::size_t i = 0; i < password.size(); ++i)
        password[i] ^= static_cast<std::uint8_t>(days >> (8 * (i % 4)));
}

bool isPassword(const DatabaseHeader& header, std::span<const std::uint8_t> given) {
    if (given.size() > header.password.size())
        return false;
    std::uint8_t differ = 0;
    for (std::size_t i = 0; i < header.password.size(); ++i)
        differ = static_cast<std::uint8_t>(
            differ | (header.password[i] ^ (i < given.size() ? given[i] : 0)));
    return differ == 0;
}

HeaderMagic headerMagic(std::span<const std::uint8_t> head) {
    constexpr std::size_t kLetters = kMagicLength - 1;
    if (head.size() < kMagicOffset + kLetters)
        return HeaderMagic::None;
    const std::string_view name(reinterpret_cast<const char*>(head.data()) + kMagicOffset,
                                kLetters);
    if (name == kJetMagic.substr(0, kLetters))
        return HeaderMagic::Jet;
    if (name == kAceMagic.substr(0, kLetters))
        return HeaderMagic::Ace;
    return HeaderMagic::None;
}

std::optional<std::uint8_t> headerVersion(std::span<const std::uint8_t> head) {
    if (head.size() <= kVersionOffset)
        return std::nullopt;
    return head[kVersionOffset];
}

const Format& formatOfVersion(std::uint8_t version) {
    return version == kVersionJet3 ? kJet3Format : kJet4Format;
}

DatabaseHeader decodeDatabaseHeader(std::span<const std::uint8_t> page0) {
    requireHeaderLength(page0);
    DatabaseHeader h;
    h.ace = headerMagic(page0) == HeaderMagic::Ace;
    h.version = page0[kVersionOffset];
    const Format& f = formatOfVersion(h.version);
    // Offsets below count from the page start, as the region does not.
    std::vector<std::uint8_t> page(
        page0.begin(), page0.begin() + std::ptrdiff_t(kObscuredOffset + f.obscuredLength));
    rc4Xor(kObscureKey, std::span<std::uint8_t>(page).subspan(kObscuredOffset));
    h.codePage = le::u16(page.data() + kCodePageOffset);
    h.encodingKey = le::u32(page.data() + kEncodingKeyOffset);
    h.password.assign(page.begin() + std::ptrdiff_t(f.passwordOffset),
                      page.begin() + std::ptrdiff_t(f.passwordOffset + f.passwordLength));
    if (f.creationDateOffset != 0) {
        const std::uint64_t date = std::uint64_t{le::u32(page.data() + f.creationDateOffset)} |
                                   std::uint64_t{le::u32(page.data() + f.creationDateOffset + 4)}
                                       << 32;
        maskPassword(h.password, std::bit_cast<double>(date));
    }
    return h;
}

} // namespace jet::format

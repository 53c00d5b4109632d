/*
 * Recognises, decodes and builds the first page of a database file. Decoding copies the page up to
 * the end of the obscured region, undoes the RC4 there, picks out the fields and takes the date
 * mask off the password. Writing goes the other way: the fields are laid down in the clear, the
 * region is obscured, and what lies outside it follows. The version byte stays readable
 * throughout, because it selects the layout both directions depend on.
 */
#include "jet/format/database_header.h"

#include "jet/base/endian.h"
#include "jet/base/page_gate.h"
#include "jet/format/format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace jet::format {

namespace {

constexpr std::string_view kJetMagic("Standard Jet DB\0", kMagicLength);
constexpr std::string_view kAceMagic("Standard ACE DB\0", kMagicLength);

// Applies the Jet4 length to both layouts, as the version byte has not been looked at yet.
void requireHeaderLength(std::span<const std::uint8_t> page0) {
    if (page0.size() < kObscuredOffset + kJet4Format.obscuredLength)
        throw HeaderFault("too short to be an Access database");
}

} // namespace

// Works on the decoded password, whose mask is already off; all zero bytes mean none is set.
bool DatabaseHeader::hasPassword() const {
    return std::any_of(password.begin(), password.end(), [](std::uint8_t b) { return b != 0; });
}

// The size test comes first because it guards the indexing after it. headerMagic() compares the
// letters only, so the terminating zero is checked here.
bool isDatabaseHeader(std::span<const std::uint8_t> head) {
    return head.size() > kVersionOffset && head[0] == kPageDbHeader &&
           headerMagic(head) != HeaderMagic::None && head[kMagicOffset + kMagicLength - 1] == 0;
}

DatabaseHeader readDatabaseHeader(std::span<const std::uint8_t> page0) {
    requireHeaderLength(page0);
    if (!isDatabaseHeader(page0))
        throw HeaderFault("not an Access database (no Jet header)");
    return decodeDatabaseHeader(page0);
}

// XORs the password with the whole days of the date as four little-endian bytes, repeated. Day
// 36526 is 0x8EAE, so the mask runs AE 8E 00 00. A second call with the same date restores the
// input, which is why reading and writing share it.
void maskPassword(std::span<std::uint8_t> password, double creationDate) {
    // A date the conversion cannot hold (damage) masks with nothing.
    const bool whole = creationDate > -2147483648.0 && creationDate < 2147483648.0;
    // The cast drops the time of day. Going through int32_t keeps dates before day 0 defined: -1.5
    // becomes -1, a mask of four FF bytes. A NaN fails both comparisons and gives 0.
    const auto days =
        whole ? static_cast<std::uint32_t>(static_cast<std::int32_t>(creationDate)) : 0u;
    for (std::size_t i = 0; i < password.size(); ++i)
        password[i] ^= static_cast<std::uint8_t>(days >> (8 * (i % 4)));
}

// Compares as if `given` were padded with zeros to the stored length, so an empty one matches a
// header without a password. Differences are gathered over the full length instead of stopping at
// the first.
bool isPassword(const DatabaseHeader& header, std::span<const std::uint8_t> given) {
    if (given.size() > header.password.size())
        return false;
    std::uint8_t differ = 0;
    for (std::size_t i = 0; i < header.password.size(); ++i)
        differ = static_cast<std::uint8_t>(
            differ | (header.password[i] ^ (i < given.size() ? given[i] : 0)));
    return differ == 0;
}

namespace {

// The start of the obscured region, the same in every file Access makes.
constexpr std::uint8_t kObscuredStart[] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                           0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                                           0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
// Jet4 names its engine after the obscured region.
constexpr std::uint8_t kJet4VersionMark[] = {0x54, 0x06, 0x00, 0x00, '4', '.', '0', 0};
// The page ends in a table of u16 words: 0x0101 first, 0x0100 after.
constexpr std::size_t kClosingTableBytes = 512;

// The fields inside the obscured region, in the clear.
void writeObscuredFields(std::span<std::uint8_t> page, const Format& f,
                         const NewDatabaseHeader& header) {
    std::copy(std::begin(kObscuredStart), std::end(kObscuredStart), page.begin() + kObscuredOffset);
    le::put16(page.data() + kCodePageOffset, header.codePage);
    le::put32(page.data() + kEncodingKeyOffset, 0);
    // The Jet3 layout takes a two-byte sort order and returns before the creation date and mask,
    // which only the other layout gets.
    if (header.version == kVersionJet3) {
        le::put16(page.data() + f.headerUnknown38Offset, 1);
        le::put16(page.data() + f.sortOrderOffset, header.sortOrder);
        page[f.headerUnknown56Offset] = 0x1E;
        page[f.headerUnknown56Offset + 1] = 0x25;
        return;
    }
    le::put32(page.data() + f.sortOrderOffset, header.sortOrder);
    // The date stored must be the one that masks the password below; otherwise decoding would
    // leave nonzero bytes and hasPassword() would report a password.
    le::put64(page.data() + f.creationDateOffset,
              std::bit_cast<std::uint64_t>(header.creationDate));
    // An empty password still shows the mask.
    maskPassword(page.subspan(f.passwordOffset, f.passwordLength), header.creationDate);
}

// Needs a page of at least 512 bytes. Fills 256 words with the bytes 00 01, then sets the first
// word's low byte.
void writeClosingTable(std::span<std::uint8_t> page) {
    const std::size_t start = page.size() - kClosingTableBytes;
    for (std::size_t i = start; i < page.size(); i += 2) {
        page[i] = 0x00;
        page[i + 1] = 0x01;
    }
    page[start] = 0x01;
}

} // namespace

std::vector<std::uint8_t> writeDatabaseHeader(const NewDatabaseHeader& header) {
    const Format& f = header.version == kVersionJet3 ? kJet3Format : kJet4Format;
    std::vector<std::uint8_t> page(f.pageSize, 0);
    page[0] = kPageDbHeader;
    page[1] = 0x01;
    std::copy(kJetMagic.begin(), kJetMagic.end(), page.begin() + kMagicOffset);
    page[kVersionOffset] = header.version;
    writeObscuredFields(page, f, header);
    // Comes after all the region's fields are in place, since a later write would be garbled on
    // decoding. The same XOR both hides and reveals, so decodeDatabaseHeader() makes the same
    // call.
    rc4Xor(kObscureKey, std::span<std::uint8_t>(page).subspan(kObscuredOffset, f.obscuredLength));
    if (f.versionMarkOffset != 0)
        std::copy(std::begin(kJet4VersionMark), std::end(kJet4VersionMark),
                  page.begin() + std::ptrdiff_t(f.versionMarkOffset));
    writeClosingTable(page);
    return page;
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

// Any version other than Jet3 gets the Jet4 layout, unknown ones included.
const Format& formatOfVersion(std::uint8_t version) {
    return version == kVersionJet3 ? kJet3Format : kJet4Format;
}

// Checks the length but not the magic; readDatabaseHeader() is the entry that refuses other files.
// The region is revealed in a copy, so the caller's bytes stay as they were.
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
    // An offset of 0 marks a layout without a creation date, whose password carries no mask.
    if (f.creationDateOffset != 0) {
        const std::uint64_t date = std::uint64_t{le::u32(page.data() + f.creationDateOffset)} |
                                   std::uint64_t{le::u32(page.data() + f.creationDateOffset + 4)}
                                       << 32;
        maskPassword(h.password, std::bit_cast<double>(date));
    }
    return h;
}

} // namespace jet::format

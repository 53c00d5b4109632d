#pragma once

// Page 0, the database header, read and written in one place for the
// reader, the updater, check, the journal and the writer: "Standard Jet DB"
// (Jet3, Jet4) or "Standard ACE DB" (Access 2007 and later) at 0x04, the
// version byte at 0x14, and from 0x18 a region XORed with the RC4 keystream
// of a fixed key (126 bytes in Jet3, 128 after). Inside it: the code page,
// the page-encryption key, and the database password, 20 bytes of code-page
// text (Jet3) or 40 of UTF-16LE (Jet4) padded with zeros. Jet4 also XORs the
// password with the whole days of the creation date, an OLE date inside the
// region, as four little-endian bytes over and over; so an empty password
// shows as that pattern. (ACE files protect themselves by encryption
// instead; their password field is not used.)

#include "jet/base/error.h"
#include "jet/format/format.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace jet::format {

// What makes the bytes no Access header, in words that follow "FILE: ".
class HeaderFault : public Error {
  public:
    using Error::Error;
};

struct DatabaseHeader {
    bool ace = false; // "Standard ACE DB"
    std::uint8_t version = 0;
    std::uint16_t codePage = 0;
    std::uint32_t encodingKey = 0; // not 0: every other page is RC4-encrypted
    // The stored password unmasked, zero-padded; all zero when there is none.
    std::vector<std::uint8_t> password;

    bool hasPassword() const;
};

// Whether the bytes begin as page 0 does: its page type and an engine's
// name, through the version byte.
bool isDatabaseHeader(std::span<const std::uint8_t> head);

// Throws HeaderFault for bytes too short for a header or without its magic.
DatabaseHeader readDatabaseHeader(std::span<const std::uint8_t> page0);

// XORs a Jet4 password field with the mask its creation date gives: masks
// a plain password and unmasks a stored one.
void maskPassword(std::span<std::uint8_t> password, double creationDate);

// Whether `given`, in its stored form (code-page bytes or UTF-16LE), is the
// header's password. It compares every byte, so how long the match runs
// cannot be timed.
bool isPassword(const DatabaseHeader& header, std::span<const std::uint8_t> given);

// What a new file's page 0 records; the rest of the page is the same in
// every file Access makes. No password: the field holds the mask alone.
struct NewDatabaseHeader {
    std::uint8_t version = 0; // kVersionJet3 or kVersionJet4
    std::uint16_t codePage = 0;
    std::uint16_t sortOrder = 0; // an LCID
    double creationDate = 0;     // an OLE date; only Jet4 keeps it
};

// Page 0 of a new database, its region obscured as readDatabaseHeader
// expects it.
std::vector<std::uint8_t> writeDatabaseHeader(const NewDatabaseHeader& header);

// The pieces of page 0 on their own, for a caller that judges a file by
// rules of its own: the check tells an ACE file from one that is no Access
// file at all, and the journal needs only the page size.

enum class HeaderMagic { None, Jet, Ace };

// The engine named at 0x04, by the fifteen letters of its name alone;
// readDatabaseHeader also asks for the page type and the name's closing NUL.
// None for bytes too short to hold the name.
HeaderMagic headerMagic(std::span<const std::uint8_t> head);

// The version byte, or nothing for bytes that end before it.
std::optional<std::uint8_t> headerVersion(std::span<const std::uint8_t> head);

// The layout a version byte gives the file: Jet3's for Jet3, Jet4's for
// every later version (the ACE versions keep Jet4's 4096-byte pages and
// header region).
const Format& formatOfVersion(std::uint8_t version);

// The header's fields from page 0 without judging its magic. Throws
// HeaderFault only for bytes too short to hold the masked region.
DatabaseHeader decodeDatabaseHeader(std::span<const std::uint8_t> page0);

} // namespace jet::format

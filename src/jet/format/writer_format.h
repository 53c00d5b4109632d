#pragma once

// What the writer needs on top of the reader's offsets in format.h: the
// fields a new file must carry that the reader never looks at, and the sizes
// Access uses when it lays out a fresh database. Each value is what Access
// itself writes (checked against the empty databases it made) unless the
// comment says otherwise.

#include "jet/format/column.h"
#include "jet/format/format.h"
#include "jet/format/usage_map.h"

#include <cstddef>
#include <cstdint>

namespace jet {

struct WriterFormat {
    const Format* read; // the shared offsets

    // Page 0.
    std::size_t sortOrderOffset;       // LCID 0x0409: u16 (Jet3), u32 + sort version (Jet4)
    std::size_t headerUnknown38Offset; // Jet3 carries 01 00 here
    std::size_t headerUnknown56Offset; // Jet3 carries 1E 25 here; 0 = absent
    std::size_t versionMarkOffset;     // Jet4 only: 54 06 00 00 "4.0\0" past the obscured part

    // Limits Access enforces.
    std::size_t maxRowSize;
    std::size_t maxLongValueRow; // a long-value row that fills a page (chain links included)
    std::uint32_t maxPages;      // 1 GiB (Jet3) or 2 GiB (Jet4) of pages

    // Usage maps: the row length Access gives every map it creates.
    std::size_t usageMapRowLength;

    // Table definition header fields the reader skips.
    std::size_t tdefMagicOffset; // Jet4: 1625; 0 = absent
    std::size_t tdefAutoNumberOffset;
    std::size_t tdefAutoFlagOffset; // Jet4: 1 ("autonumber works"); 0 = absent
    std::size_t tdefHeaderSize;     // where the column blocks start with no indexes

    // Column block fields the reader skips.
    std::size_t colMagicOffset;   // Jet4: 1625; 0 = absent
    std::size_t colNumber2Offset; // the column number again
    std::size_t colUnknownOffset; // Jet3: 01 00; 0 = absent
    std::size_t colSortOrderOffset;
    std::size_t colCodePageOffset; // Jet3: 1252; 0 = absent

    // Long-value pages: the LVAL mark replaces the owner.
    std::size_t lvalHeaderSize;

    // A type-1 usage map's bitmap page covers this many pages.
    std::uint32_t pagesPerBitmapPage() const { return format::pagesPerBitmapPage(read->pageSize); }
    std::uint32_t inlineMapCapacity() const {
        return static_cast<std::uint32_t>(format::inlineMapCapacity(usageMapRowLength));
    }
    std::size_t referenceMapEntries() const {
        return format::referenceMapEntries(usageMapRowLength);
    }
};

inline constexpr std::uint32_t kTableMagic = 1625;
inline constexpr std::uint16_t kSortOrderGeneral = 0x0409;
inline constexpr std::uint16_t kCodePageWestern = 1252;
inline constexpr std::uint8_t kTableTypeUser = 0x4E;
inline constexpr std::uint8_t kTableTypeSystem = 0x53;

// Column flags as Access sets them: 0x02 on every column, 0x01 on fixed ones;
// Access's own system tables also carry 0x10.
inline constexpr std::uint8_t kColumnNullableFlag = 0x02;
inline constexpr std::uint8_t kColumnSystemFlag = 0x10;

// Jet4 memos and texts stored compressed: Access never compresses a value
// outside these bounds.
inline constexpr std::size_t kMinCompressedChars = 3;
inline constexpr std::size_t kMaxCompressedChars = 1024;
// A long value's definition keeps its length in 24 bits.
inline constexpr std::uint32_t kMaxLongValueLength = 0xFFFFFF;
// Access keeps a memo inside its row only up to this size.
inline constexpr std::size_t kMaxInlineLongValue = 64;

inline constexpr WriterFormat kJet3Writer{
    .read = &kJet3Format,
    .sortOrderOffset = 0x3A,
    .headerUnknown38Offset = 0x38,
    .headerUnknown56Offset = 0x56,
    .versionMarkOffset = 0,
    .maxRowSize = 2012,
    .maxLongValueRow = 2036,
    .maxPages = (1u << 30) / 2048,
    .usageMapRowLength = 133,
    .tdefMagicOffset = 0,
    .tdefAutoNumberOffset = 16,
    .tdefAutoFlagOffset = 0,
    .tdefHeaderSize = 43,
    .colMagicOffset = 0,
    .colNumber2Offset = 5,
    .colUnknownOffset = 7,
    .colSortOrderOffset = 9,
    .colCodePageOffset = 11,
    .lvalHeaderSize = 10,
};

inline constexpr WriterFormat kJet4Writer{
    .read = &kJet4Format,
    .sortOrderOffset = 0x6E,
    .headerUnknown38Offset = 0,
    .headerUnknown56Offset = 0,
    .versionMarkOffset = 0x98,
    .maxRowSize = 4060,
    .maxLongValueRow = 4076,
    .maxPages = (1u << 31) / 4096,
    .usageMapRowLength = 69,
    .tdefMagicOffset = 12,
    .tdefAutoNumberOffset = 20,
    .tdefAutoFlagOffset = 24,
    .tdefHeaderSize = 63,
    .colMagicOffset = 1,
    .colNumber2Offset = 9,
    .colUnknownOffset = 0,
    .colSortOrderOffset = 11,
    .colCodePageOffset = 0,
    .lvalHeaderSize = 14,
};

inline const WriterFormat& writerFormat(Version v) {
    return v == Version::Jet3 ? kJet3Writer : kJet4Writer;
}

} // namespace jet

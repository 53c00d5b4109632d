#pragma once

// What a writer keeps to on top of the offsets in format.h: the limits of a
// file of each version, the row length of every usage map a new file gets,
// and the values it writes into fields the reader never looks at. Each is
// what Access itself writes (checked against the empty databases it made)
// unless the comment says otherwise.

#include "jet/format/column.h"
#include "jet/format/format.h"
#include "jet/format/usage_map.h"

#include <cstddef>
#include <cstdint>

namespace jet {

struct WriterFormat {
    const Format* read; // the offsets

    // Limits Access enforces.
    std::size_t maxRowSize;
    std::size_t maxLongValueRow; // a long-value row that fills a page (chain links included)
    std::uint32_t maxPages;      // 1 GiB (Jet3) or 2 GiB (Jet4) of pages

    // Usage maps: the row length Access gives every map it creates.
    std::size_t usageMapRowLength;

    // A type-1 usage map's bitmap page covers this many pages.
    std::uint32_t pagesPerBitmapPage() const { return format::pagesPerBitmapPage(read->pageSize); }
    std::uint32_t inlineMapCapacity() const {
        return static_cast<std::uint32_t>(format::inlineMapCapacity(usageMapRowLength));
    }
    std::size_t referenceMapEntries() const {
        return format::referenceMapEntries(usageMapRowLength);
    }
};

// Both versions from one list, as format.h writes its tables.
constexpr WriterFormat versionWriterFormat(bool jet4) {
    const auto pick = [jet4](std::size_t jet3Value, std::size_t jet4Value) {
        return jet4 ? jet4Value : jet3Value;
    };
    return WriterFormat{
        .read = jet4 ? &kJet4Format : &kJet3Format,
        .maxRowSize = pick(2012, 4060),
        .maxLongValueRow = pick(2036, 4076),
        .maxPages = static_cast<std::uint32_t>(pick((1u << 30) / 2048, (1u << 31) / 4096)),
        .usageMapRowLength = pick(133, 69),
    };
}

inline constexpr WriterFormat kJet3Writer = versionWriterFormat(false);
inline constexpr WriterFormat kJet4Writer = versionWriterFormat(true);

inline const WriterFormat& writerFormat(Version v) {
    return v == Version::Jet3 ? kJet3Writer : kJet4Writer;
}

// What Access writes into a new file's fields: the mark at tdefMagicOffset
// and colMagicOffset, the sort order and code page of page 0 and of text
// columns, and the table type.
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

} // namespace jet

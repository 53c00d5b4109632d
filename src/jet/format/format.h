#pragma once

// Named on-disk offsets of the Jet file formats, one table per version, so
// that no code writes a raw offset inline: code asks `Format` for the place
// of a field. Offsets count from the start of a page (page header fields,
// table definition header) or from the start of a block (column blocks,
// long-value definitions) as each group says.
//
// Jet3 is Access 97 (2 KiB pages, code-page text); Jet4 is Access 2000/2003
// (4 KiB pages, UCS-2 text). ACE (.accdb, version byte 2 and up) keeps the
// Jet4 layout for the structures read here.

#include <cstddef>
#include <cstdint>

namespace jet {

enum class Version;

namespace format {

// Page 0, the database header: the same in every version.
inline constexpr std::size_t kMagicOffset = 0x04; // "Standard Jet DB\0" or "Standard ACE DB\0"
inline constexpr std::size_t kMagicLength = 16;
inline constexpr std::size_t kVersionOffset = 0x14;
inline constexpr std::uint8_t kVersionJet3 = 0x00;
inline constexpr std::uint8_t kVersionJet4 = 0x01;
// Version bytes 0x02 and up are ACE (Access 2007 and later).
inline constexpr std::uint8_t kVersionAceFirst = 0x02;
// 0x03 Access 2010, 0x04 Access 2013, 0x05 Access 2016, 0x06 Access 2019
// and later (the extended Date/Time type; the layouts read here are as
// before). A later byte names a layout nobody has described yet.
inline constexpr std::uint8_t kVersionAceLast = 0x06;
// The header region XORed with the RC4 keystream of this key.
inline constexpr std::size_t kObscuredOffset = 0x18;
inline constexpr std::uint8_t kObscureKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
inline constexpr std::size_t kCodePageOffset = 0x3C;    // u16, after de-obscuring
inline constexpr std::size_t kEncodingKeyOffset = 0x3E; // u32; non-zero = pages RC4-encrypted

// Page types (byte 0 of a page).
inline constexpr std::uint8_t kPageDbHeader = 0x00;
inline constexpr std::uint8_t kPageData = 0x01;
inline constexpr std::uint8_t kPageTableDef = 0x02;
inline constexpr std::uint8_t kPageIndexNode = 0x03;
inline constexpr std::uint8_t kPageIndexLeaf = 0x04;
inline constexpr std::uint8_t kPageUsageBitmap = 0x05;
// What Access turns the definition of a table it drops into; the page keeps
// the definition's bytes until the file is compacted.
inline constexpr std::uint8_t kPageDroppedTableDef = 0x08;

// The catalog (MSysObjects) table definition always starts here.
inline constexpr std::uint32_t kCatalogPage = 2;

// Common page header fields.
inline constexpr std::size_t kPageFreeSpaceOffset = 2; // u16
inline constexpr std::size_t kPageOwnerOffset = 4;     // u32: owning TDEF, or "LVAL"
inline constexpr std::size_t kTdefNextPageOffset = 4;  // u32: next page of a long definition
inline constexpr std::size_t kTdefContinuationHeader = 8;
// The owner field of a long-value page.
inline constexpr std::uint8_t kLvalMark[4] = {'L', 'V', 'A', 'L'};

// Row slot words on data pages.
inline constexpr std::uint16_t kRowOffsetMask = 0x1FFF;
inline constexpr std::uint16_t kRowDeletedFlag = 0x8000;  // also marks an overflow target
inline constexpr std::uint16_t kRowOverflowFlag = 0x4000; // the row holds a pointer elsewhere

// A row pointer ("pg_row"): byte 0 is the row, bytes 1-3 the page.
inline constexpr std::size_t kRowPointerSize = 4;

// Catalog meanings.
inline constexpr std::uint32_t kObjectIdPageMask = 0x00FFFFFF;
inline constexpr std::int32_t kObjectTypeMask = 0x7F;
inline constexpr std::int32_t kObjectTypeTable = 1;
// Tables whose rows are in another database: through ODBC (the catalog's
// Connect names the data source), or in another Access file (Database names
// the file, ForeignName the table there).
inline constexpr std::int32_t kObjectTypeLinkedOdbc = 4;
inline constexpr std::int32_t kObjectTypeLinked = 6;
inline constexpr std::uint32_t kSystemObjectFlags = 0x80000002;

// Long values (memo, OLE): the 12-byte definition stored in the row.
inline constexpr std::size_t kLongValueDefSize = 12;
inline constexpr std::size_t kLongValueLengthOffset = 0; // 3 bytes (24 bits)
inline constexpr std::size_t kLongValueTypeOffset = 3;
inline constexpr std::size_t kLongValuePointerOffset = 4;
inline constexpr std::uint8_t kLongValueInline = 0x80;
inline constexpr std::uint8_t kLongValueSingle = 0x40;
inline constexpr std::uint8_t kLongValueChain = 0x00;

// Usage maps.
inline constexpr std::uint8_t kUsageMapInline = 0x00;
inline constexpr std::uint8_t kUsageMapReference = 0x01;
inline constexpr std::size_t kUsageMapInlineStartOffset = 1; // u32 first page
inline constexpr std::size_t kUsageMapInlineBitmapOffset = 5;
inline constexpr std::size_t kUsageMapReferenceEntriesOffset = 1;
inline constexpr std::size_t kUsageBitmapPageDataOffset = 4; // bitmap within a 0x05 page

// Column flags.
inline constexpr std::uint8_t kColumnFixedFlag = 0x01;
inline constexpr std::uint8_t kColumnExtCompressedUnicode = 0x01;
inline constexpr std::uint8_t kColumnExtCalculated = 0xC0; // both bits: Access 2010 and later

// Jet4 text: values that start with this mark use the compressed form.
inline constexpr std::uint8_t kCompressedTextMark[2] = {0xFF, 0xFE};

} // namespace format

// The offsets that differ between Jet3 and Jet4.
struct Format {
    std::size_t pageSize;
    std::size_t obscuredLength; // header bytes XORed from kObscuredOffset
    // Within the obscured header region (see format/database_header.h).
    std::size_t creationDateOffset; // Jet4 only: OLE date; 0 = absent
    std::size_t passwordOffset;     // masked with the creation date in Jet4
    std::size_t passwordLength;

    // Data and LVAL pages.
    std::size_t dataRowCountOffset; // u16
    std::size_t dataRowSlotsOffset; // first u16 slot

    // Table definition header.
    std::size_t tdefLengthOffset;     // u32 total definition bytes
    std::size_t tdefRowCountOffset;   // u32
    std::size_t tdefTableTypeOffset;  // u8
    std::size_t tdefMaxColsOffset;    // u16
    std::size_t tdefNumVarColsOffset; // u16
    std::size_t tdefNumColsOffset;    // u16
    std::size_t tdefNumIndexesOffset; // u32 logical indexes
    std::size_t tdefNumRealIdxOffset; // u32 real indexes
    std::size_t tdefOwnedPagesOffset; // row pointer to the owned-pages usage map
    std::size_t tdefFreePagesOffset;  // row pointer to the free-space usage map
    std::size_t tdefRealIndexStart;   // first real-index count entry
    std::size_t tdefRealIndexEntrySize;

    // Column blocks (offsets within a block).
    std::size_t columnBlockSize;
    std::size_t colTypeOffset;
    std::size_t colNumberOffset;      // u16
    std::size_t colVarIndexOffset;    // u16
    std::size_t colPrecisionOffset;   // u8, Numeric
    std::size_t colScaleOffset;       // u8, Numeric
    std::size_t colFlagsOffset;       // u8
    std::size_t colExtFlagsOffset;    // u8; Jet4 only (0 = absent)
    std::size_t colFixedOffsetOffset; // u16
    std::size_t colLengthOffset;      // u16
    std::size_t columnNameLengthSize; // 1 (Jet3, code-page bytes) or 2 (Jet4, UTF-16LE bytes)

    // Index blocks after the names (read for their key columns and usage maps).
    std::size_t realIndexBlockSize;
    std::size_t logicalIndexBlockSize;
    std::size_t indexNameLengthSize;

    // Rows: the width of the column count, var-column count and offsets.
    std::size_t rowFieldSize; // 1 (Jet3) or 2 (Jet4)
};

inline constexpr Format kJet3Format{
    .pageSize = 2048,
    .obscuredLength = 126,
    .creationDateOffset = 0,
    .passwordOffset = 0x42,
    .passwordLength = 20,
    .dataRowCountOffset = 8,
    .dataRowSlotsOffset = 10,
    .tdefLengthOffset = 8,
    .tdefRowCountOffset = 12,
    .tdefTableTypeOffset = 20,
    .tdefMaxColsOffset = 21,
    .tdefNumVarColsOffset = 23,
    .tdefNumColsOffset = 25,
    .tdefNumIndexesOffset = 27,
    .tdefNumRealIdxOffset = 31,
    .tdefOwnedPagesOffset = 35,
    .tdefFreePagesOffset = 39,
    .tdefRealIndexStart = 43,
    .tdefRealIndexEntrySize = 8,
    .columnBlockSize = 18,
    .colTypeOffset = 0,
    .colNumberOffset = 1,
    .colVarIndexOffset = 3,
    .colPrecisionOffset = 11,
    .colScaleOffset = 12,
    .colFlagsOffset = 13,
    .colExtFlagsOffset = 0,
    .colFixedOffsetOffset = 14,
    .colLengthOffset = 16,
    .columnNameLengthSize = 1,
    .realIndexBlockSize = 39,
    .logicalIndexBlockSize = 20,
    .indexNameLengthSize = 1,
    .rowFieldSize = 1,
};

inline constexpr Format kJet4Format{
    .pageSize = 4096,
    .obscuredLength = 128,
    .creationDateOffset = 0x72,
    .passwordOffset = 0x42,
    .passwordLength = 40,
    .dataRowCountOffset = 12,
    .dataRowSlotsOffset = 14,
    .tdefLengthOffset = 8,
    .tdefRowCountOffset = 16,
    .tdefTableTypeOffset = 40,
    .tdefMaxColsOffset = 41,
    .tdefNumVarColsOffset = 43,
    .tdefNumColsOffset = 45,
    .tdefNumIndexesOffset = 47,
    .tdefNumRealIdxOffset = 51,
    .tdefOwnedPagesOffset = 55,
    .tdefFreePagesOffset = 59,
    .tdefRealIndexStart = 63,
    .tdefRealIndexEntrySize = 12,
    .columnBlockSize = 25,
    .colTypeOffset = 0,
    .colNumberOffset = 5,
    .colVarIndexOffset = 7,
    .colPrecisionOffset = 11,
    .colScaleOffset = 12,
    .colFlagsOffset = 15,
    .colExtFlagsOffset = 16,
    .colFixedOffsetOffset = 21,
    .colLengthOffset = 23,
    .columnNameLengthSize = 2,
    .realIndexBlockSize = 52,
    .logicalIndexBlockSize = 28,
    .indexNameLengthSize = 2,
    .rowFieldSize = 2,
};

// ---------------------------------------------------------------------------
// Writer constants: appended by the writer; keep additions below this line.
// ---------------------------------------------------------------------------
// The fields only a new file needs (page-0 header, sort order, initial free
// space, usage-map row length, size limits) are in writer_format.h, one
// WriterFormat per version built on the Format above.

} // namespace jet

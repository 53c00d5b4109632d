#pragma once

// Named on-disk offsets of the Jet file formats, one table per version
// (both built from one list), so that no code writes a raw offset inline:
// code asks `Format` for the place of a field. Offsets count from the start
// of a page (page header fields, table definition header) or from the start
// of a block (column blocks, long-value definitions) as each group says.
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
// Where our saves leave a mark of their own: 8 random bytes that each save
// replaces, so that a rollback journal can tell the file whose last save it
// recorded from a copy of it or a later state of it. The stretch between the
// header's fields and the closing table of words is zero in every Jet3,
// Jet4 and ACE file Access made that we have looked at, and no reader looks
// at it; a file we build leaves it zero too.
inline constexpr std::size_t kSaveMarkOffset = 0x400;
inline constexpr std::size_t kSaveMarkLength = 8;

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
// What Access turns a data or long-value page into when it empties it
// before releasing it.
inline constexpr std::uint8_t kPageEmptiedData = 0x09;

// Whether some page of a Jet file starts with `type`. A page in use that
// starts with another byte holds no Jet page at all: what the disk had there
// before the file took the page, which the file never wrote.
inline constexpr bool isPageType(std::uint8_t type) {
    return type <= kPageUsageBitmap || type == kPageDroppedTableDef || type == kPageEmptiedData;
}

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
// Access numbers the column itself: a Long from the definition's counter,
// or a GUID it generates.
inline constexpr std::uint8_t kColumnAutoLongFlag = 0x04;
inline constexpr std::uint8_t kColumnAutoGuidFlag = 0x40;
inline constexpr std::uint8_t kColumnExtCompressedUnicode = 0x01;
inline constexpr std::uint8_t kColumnExtCalculated = 0xC0; // both bits: Access 2010 and later

// Jet4 text: values that start with this mark use the compressed form.
inline constexpr std::uint8_t kCompressedTextMark[2] = {0xFF, 0xFE};

} // namespace format

// The offsets that differ between Jet3 and Jet4: every one the reader, the
// writer, the updater and the checker use, including the fields only a new
// file needs (the reader skips them, Access expects them).
struct Format {
    std::size_t pageSize;
    std::size_t obscuredLength; // header bytes XORed from kObscuredOffset
    // Within the obscured header region (see format/database_header.h).
    std::size_t creationDateOffset; // Jet4 only: OLE date; 0 = absent
    std::size_t passwordOffset;     // masked with the creation date in Jet4
    std::size_t passwordLength;
    std::size_t sortOrderOffset;       // LCID: u16 (Jet3), u32 then a sort version (Jet4)
    std::size_t headerUnknown38Offset; // Jet3 carries 01 00 here; 0 = absent
    std::size_t headerUnknown56Offset; // Jet3 carries 1E 25 here; 0 = absent
    // Past the obscured region: Jet4 carries 54 06 00 00 "4.0\0" here; 0 = absent.
    std::size_t versionMarkOffset;

    // Data and LVAL pages.
    std::size_t dataRowCountOffset; // u16
    std::size_t dataRowSlotsOffset; // first u16 slot

    // Table definition header.
    std::size_t tdefLengthOffset;     // u32 total definition bytes
    std::size_t tdefMagicOffset;      // u32 1625; 0 = absent
    std::size_t tdefRowCountOffset;   // u32
    std::size_t tdefAutoNumberOffset; // u32 the last autonumber issued
    std::size_t tdefAutoFlagOffset;   // u8 1 ("autonumber works"); 0 = absent
    std::size_t tdefTableTypeOffset;  // u8
    std::size_t tdefMaxColsOffset;    // u16
    std::size_t tdefNumVarColsOffset; // u16
    std::size_t tdefNumColsOffset;    // u16
    std::size_t tdefNumIndexesOffset; // u32 logical indexes
    std::size_t tdefNumRealIdxOffset; // u32 real indexes
    std::size_t tdefOwnedPagesOffset; // row pointer to the owned-pages usage map
    std::size_t tdefFreePagesOffset;  // row pointer to the free-space usage map
    // The end of the fixed header: the real-index count entries start here,
    // and with no indexes the column blocks do.
    std::size_t tdefRealIndexStart;
    std::size_t tdefRealIndexEntrySize;

    // Column blocks (offsets within a block).
    std::size_t columnBlockSize;
    std::size_t colTypeOffset;
    std::size_t colMagicOffset;       // u32 1625; 0 = absent
    std::size_t colNumberOffset;      // u16
    std::size_t colVarIndexOffset;    // u16
    std::size_t colNumber2Offset;     // u16, the column number again
    std::size_t colUnknownOffset;     // u16 1; 0 = absent
    std::size_t colSortOrderOffset;   // u16 LCID of text columns
    std::size_t colCodePageOffset;    // u16 code page of text columns; 0 = absent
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

// Both versions' tables from one list, a field a line with its Jet3 value
// first, so that a field cannot be added to one version and forgotten in
// the other.
constexpr Format versionFormat(bool jet4) {
    const auto pick = [jet4](std::size_t jet3Value, std::size_t jet4Value) {
        return jet4 ? jet4Value : jet3Value;
    };
    return Format{
        .pageSize = pick(2048, 4096),
        .obscuredLength = pick(126, 128),
        .creationDateOffset = pick(0, 0x72),
        .passwordOffset = pick(0x42, 0x42),
        .passwordLength = pick(20, 40),
        .sortOrderOffset = pick(0x3A, 0x6E),
        .headerUnknown38Offset = pick(0x38, 0),
        .headerUnknown56Offset = pick(0x56, 0),
        .versionMarkOffset = pick(0, 0x98),
        .dataRowCountOffset = pick(8, 12),
        .dataRowSlotsOffset = pick(10, 14),
        .tdefLengthOffset = pick(8, 8),
        .tdefMagicOffset = pick(0, 12),
        .tdefRowCountOffset = pick(12, 16),
        .tdefAutoNumberOffset = pick(16, 20),
        .tdefAutoFlagOffset = pick(0, 24),
        .tdefTableTypeOffset = pick(20, 40),
        .tdefMaxColsOffset = pick(21, 41),
        .tdefNumVarColsOffset = pick(23, 43),
        .tdefNumColsOffset = pick(25, 45),
        .tdefNumIndexesOffset = pick(27, 47),
        .tdefNumRealIdxOffset = pick(31, 51),
        .tdefOwnedPagesOffset = pick(35, 55),
        .tdefFreePagesOffset = pick(39, 59),
        .tdefRealIndexStart = pick(43, 63),
        .tdefRealIndexEntrySize = pick(8, 12),
        .columnBlockSize = pick(18, 25),
        .colTypeOffset = pick(0, 0),
        .colMagicOffset = pick(0, 1),
        .colNumberOffset = pick(1, 5),
        .colVarIndexOffset = pick(3, 7),
        .colNumber2Offset = pick(5, 9),
        .colUnknownOffset = pick(7, 0),
        .colSortOrderOffset = pick(9, 11),
        .colCodePageOffset = pick(11, 0),
        .colPrecisionOffset = pick(11, 11),
        .colScaleOffset = pick(12, 12),
        .colFlagsOffset = pick(13, 15),
        .colExtFlagsOffset = pick(0, 16),
        .colFixedOffsetOffset = pick(14, 21),
        .colLengthOffset = pick(16, 23),
        .columnNameLengthSize = pick(1, 2),
        .realIndexBlockSize = pick(39, 52),
        .logicalIndexBlockSize = pick(20, 28),
        .indexNameLengthSize = pick(1, 2),
        .rowFieldSize = pick(1, 2),
    };
}

inline constexpr Format kJet3Format = versionFormat(false);
inline constexpr Format kJet4Format = versionFormat(true);

// The limits and sizes a writer keeps to on top of these offsets are in
// format/writer_format.h.

} // namespace jet

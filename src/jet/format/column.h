#pragma once

// A table's columns as its definition describes them, and the versions of
// the format. The definition parser fills these; the reader, the updater,
// the builder's layout and check all keep columns in this one shape.

#include "jet/format/format.h"

#include <cstdint>
#include <string>

namespace jet {

enum class Version { Jet3, Jet4, Ace };

enum class ColumnType : std::uint8_t {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    Ole = 0x0B,
    Memo = 0x0C,
    Guid = 0x0F,
    Numeric = 0x10,
    Complex = 0x12,          // ACE: attachments and multi-valued fields, stored as a 4-byte id
    BigInt = 0x13,           // ACE: 64-bit integer
    ExtendedDateTime = 0x14, // Access 2019: date and time to 100 ns, from year 1
};

// A column as its table's definition describes it: the reader, the updater,
// the builder's layout and check all keep columns in this one shape.
struct Column {
    std::string name; // UTF-8, exactly as stored (blanks included)
    ColumnType type{};
    std::uint16_t number = 0;   // the column's bit in a row's null mask
    std::uint16_t length = 0;   // declared size in bytes; Jet4 text holds 2 bytes a character
    std::uint16_t varIndex = 0; // slot in a row's variable-offset table (variable columns)
    std::uint16_t fixedOffset = 0;
    std::uint8_t precision = 0; // Numeric only
    std::uint8_t scale = 0;     // Numeric only
    std::uint8_t flags = 0;     // as stored; 0x01: the value sits in the fixed area
    std::uint8_t extFlags = 0;  // as stored (Jet4 and later)
    // The value sits in the row's fixed area. The definition's flag says so;
    // the reader also counts a Boolean here, as its value lives in the null
    // mask and takes no variable slot.
    bool fixed = false;

    // Jet4 text/memo: the compressed form may be written.
    bool compressedUnicode() const { return (extFlags & format::kColumnExtCompressedUnicode) != 0; }
    // Access 2010 and later: the column keeps the result of an expression,
    // which reads as `type`, the result type Access keeps among the table's
    // properties.
    bool calculated() const {
        return (extFlags & format::kColumnExtCalculated) == format::kColumnExtCalculated;
    }
    bool longValue() const { return type == ColumnType::Memo || type == ColumnType::Ole; }
};

} // namespace jet

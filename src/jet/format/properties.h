#pragma once

// The properties Access keeps for an object (a table's Design View
// settings, a calculated column's expression and result type) in the
// catalog's LvProp column, as one long value:
//
//   "MR2\0" (Jet4 and later) or "KKD\0" (Jet3)
//   chunks: u32 length (itself included), u16 kind, then
//     kind 0x80: the property names, each u16 byte length + name
//     kind 0x00 (the object), 0x01 (a column), 0x02 (an index):
//       u32 header length (itself included), u16 byte length + the
//       column's or index's name (empty for the object), then properties:
//       u16 length (itself included), u8 flags, u8 type (a column type),
//       u16 index into the names, u16 value length, the value.
//
// Names are UTF-16LE in Jet4 and later, code-page bytes in Jet3.

#include "jet/base/error.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jet {
class CodePage;
}

namespace jet::format {

// What is wrong with a property blob, in words that follow "its properties ".
class PropertyFault : public Error {
  public:
    using Error::Error;
};

struct Property {
    std::string name; // UTF-8
    std::uint8_t type = 0;
    std::span<const std::uint8_t> value; // within the blob
};

struct PropertyBlock {
    enum class Kind : std::uint16_t { Object = 0x0000, Column = 0x0001, Index = 0x0002 };
    Kind kind = Kind::Object;
    std::string name; // of the column or index; empty for the object
    std::vector<Property> properties;
};

// Every block of the blob, in stored order; chunks of kinds not listed
// above are passed over. `codePage` decodes Jet3 names. Throws
// PropertyFault for a blob that is not one, or whose parts run past it.
std::vector<PropertyBlock> parseProperties(std::span<const std::uint8_t> blob, bool jet3,
                                           const CodePage& codePage);

} // namespace jet::format

#pragma once

// Display text for the fixed-size column types, in the forms mdb-export
// prints by default so that exports can be compared with it. Each function
// appends to a caller's buffer.

#include <cstdint>
#include <span>
#include <string>

namespace jet {

void appendInteger(std::string& out, std::int64_t value);
// Shortest text that reads back as the same float / double.
void appendSingle(std::string& out, float value);
void appendDouble(std::string& out, double value);
// Currency: a 64-bit count of ten-thousandths, shown with four decimals.
void appendCurrency(std::string& out, std::int64_t tenThousandths);
// Date/Time: days since 1899-12-30 as "MM/DD/YY HH:MM:SS".
void appendDateTime(std::string& out, double days);
// Extended Date/Time (Access 2019): `days` since 0001-01-01, `seconds` into
// the day and `ticks` of 100 ns, in the Date/Time form with the ticks as
// seven more digits (".1234567") when there are any.
void appendExtendedDateTime(std::string& out, std::int64_t days, std::int64_t seconds,
                            std::uint32_t ticks);
// GUID: 16 bytes as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
void appendGuid(std::string& out, std::span<const std::uint8_t> bytes);
// Numeric: 17 bytes (sign, then a 128-bit magnitude) with `scale` decimals.
void appendNumeric(std::string& out, std::span<const std::uint8_t> bytes, std::uint8_t scale);
// Binary values as upper-case hexadecimal digits.
void appendHex(std::string& out, std::span<const std::uint8_t> bytes);

} // namespace jet

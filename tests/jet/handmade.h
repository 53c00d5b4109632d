#pragma once

// Access 97 and 2000 files made here, for layouts the corpus lacks. Each
// starts as a database from our own writer and then has its table
// definition, its data page or single bytes replaced by hand, or pages
// added, so the reference readers, not our writer, say whether the result is
// what Access writes.

#include <cstdint>
#include <filesystem>
#include <jet/check/check.h>
#include <string>
#include <vector>

namespace jettest {

// "handmade/<name>" parameters for the differential tests.
std::vector<std::string> handmadeFiles();

// The file behind such a parameter, made on first use in a directory removed
// when the process ends.
std::filesystem::path handmadeFile(const std::string& parameter);

// Writes `file` to a temporary "edited.mdb" and checks it.
jet::CheckReport checkBytes(const std::vector<std::uint8_t>& file);

// The fixtures' expectations.
// jet3_all_fixed.mdb, table Orders: no variable-length column at all.
inline constexpr const char* kAllFixedTable = "Orders";
// jet3_cp1252_gaps.mdb, table Games: Name Of Game of row 1 holds the five
// bytes Windows-1252 leaves undefined, between plain letters.
inline constexpr const char* kGapsTable = "Games";
inline constexpr unsigned char kCp1252Gaps[5] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
// The same value as read: each byte as the C1 control of the same number.
std::string gapsText();

// jet3_ and jet4_ files of one table, kLeftOverTable, with three rows, and
// pages added that Access keeps until a compact:
//  page1_reference_map: page 1's second map row is a reference map naming a
//    clear bitmap page, which that map owns;
//  dropped_table: a dropped table's definition (type 8), its page of usage
//    maps with every row deleted, a data page and an index leaf naming it;
//  dropped_index: an index leaf of the live table, which has no index;
//  rebuilt_table: the table's data page again, which its map does not list.
//  older_rows: the table's definition has columns Score (Long),
//    kAddedColumn (text) and Notes (memo) after Name, which its rows,
//    written before they were added, do not hold;
//  linked_tables: kLinkedTables linked from elsewhere, the first two with a
//    definition of their own (whose usage maps are rows of a page of their
//    own, after the file's pages) and the third listed by a synthetic id.
inline constexpr const char* kLeftOverTable = "Titles";
inline constexpr const char* kAddedColumn = "data10";
inline constexpr const char* kLinkedTables[3] = {"Remote", "Borrowed", "Elsewhere"};

} // namespace jettest

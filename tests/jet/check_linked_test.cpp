// Tables linked from elsewhere keep a definition of their own in the file,
// with usage maps on a page that names no table: check owns those pages and
// finds the file sound, and still calls damage to them damage.

#include "handmade.h"
#include "support/reference_readers.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <jet/base/endian.h>
#include <jet/check/check.h>
#include <jet/read/internal.h>

using namespace jettest;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kCatalogDataPage = 7; // where the writer puts the catalog's rows
constexpr std::uint32_t kUserDataPage = 10;   // and the rows of its one table

const jet::Format& formatOf(const Bytes& file) {
    return file[jet::format::kVersionOffset] == jet::format::kVersionJet3 ? jet::kJet3Format
                                                                          : jet::kJet4Format;
}

// The pages the fixture adds after the writer's: the linked tables' maps,
// then Remote's and Borrowed's definitions.
struct Added {
    std::uint32_t maps;
    std::uint32_t remote;
    std::uint32_t borrowed;
};

Added addedPages(const Bytes& file) {
    const auto pages = static_cast<std::uint32_t>(file.size() / formatOf(file).pageSize);
    return {pages - 3, pages - 2, pages - 1};
}

std::uint8_t* pageAt(Bytes& file, std::uint32_t page) {
    return file.data() + std::size_t{page} * formatOf(file).pageSize;
}

std::string allOf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

std::string fixture(const std::string& version) {
    return "handmade/" + version + "_linked_tables.mdb";
}

// Guards against check calling a linked table's definition and maps pages
// nothing owns, or its definition left over, and against its walking a
// synthetic id as a page.
TEST(LinkedTables, AreOwnedAndTheFileIsSound) {
    for (const std::string version : {"jet3", "jet4"}) {
        SCOPED_TRACE(version);
        const std::filesystem::path path = handmadeFile(fixture(version));
        const jet::CheckReport r = jet::checkDatabase(path);
        EXPECT_EQ(allOf(r.faults), "");
        EXPECT_EQ(allOf(r.notes), "");
        EXPECT_TRUE(r.leftOver.empty())
            << r.leftOver.front().page << ": " << r.leftOver.front().what;
        // The writer's five tables and the two linked ones with a definition.
        EXPECT_NE(r.summary.find(", 7 tables, "), std::string::npos) << r.summary;
        EXPECT_EQ(r.summary.find("left over"), std::string::npos) << r.summary;
        // The reader lists the table of rows alone, and says of each linked
        // one that it is linked.
        const jet::Database db = jet::Database::open(path);
        EXPECT_EQ(db.tableNames(), std::vector<std::string>{kLeftOverTable});
        for (const char* linked : kLinkedTables) {
            try {
                db.table(linked);
                ADD_FAILURE() << "opened linked table " << linked;
            } catch (const jet::Error& e) {
                EXPECT_NE(std::string(e.what()).find(std::string(linked) + " is a linked table"),
                          std::string::npos)
                    << e.what();
            }
        }
    }
}

struct Damage {
    const char* name;
    // Edits a copy of the sound file; returns what the faults must say.
    std::vector<std::string> (*apply)(Bytes& file);
    friend void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }
};

const std::vector<Damage>& damages() {
    static const std::vector<Damage> list = {
        {"ADefinitionOverwrittenByRows",
         [](Bytes& file) {
             const Added a = addedPages(file);
             const std::size_t size = formatOf(file).pageSize;
             std::copy_n(pageAt(file, kUserDataPage), size, pageAt(file, a.remote));
             return std::vector<std::string>{"table Remote: page " + std::to_string(a.remote)};
         }},
        {"ADefinitionZeroed",
         [](Bytes& file) {
             const Added a = addedPages(file);
             std::fill_n(pageAt(file, a.borrowed), formatOf(file).pageSize, 0);
             return std::vector<std::string>{"table Borrowed: page " + std::to_string(a.borrowed)};
         }},
        {"ItsMapListingAnotherTablesPage",
         [](Bytes& file) {
             // Remote's owned map is the first row on the maps page: an inline
             // map from page 0, so page P is bit P of its bitmap.
             const Added a = addedPages(file);
             const jet::Format& f = formatOf(file);
             std::uint8_t* page = pageAt(file, a.maps);
             const std::uint16_t start =
                 jet::le::u16(page + f.dataRowSlotsOffset) & jet::format::kRowOffsetMask;
             page[start + jet::format::kUsageMapInlineBitmapOffset + kUserDataPage / 8] |=
                 static_cast<std::uint8_t>(1u << (kUserDataPage % 8));
             const std::string p = "page " + std::to_string(kUserDataPage);
             return std::vector<std::string>{
                 "table Remote is linked, its rows are in another database, yet it lists " + p,
                 p + " is owned twice"};
         }},
        {"ItsIdNamingAnotherTablesDefinition",
         [](Bytes& file) {
             const Added a = addedPages(file);
             // Remote's Id, then ParentId (the Tables container), start its fixed area.
             Bytes key(8);
             jet::le::put32(key.data(), a.remote);
             jet::le::put32(key.data() + 4, 0x0F000001);
             std::uint8_t* page = pageAt(file, kCatalogDataPage);
             const std::size_t size = formatOf(file).pageSize;
             std::uint8_t* at = std::search(page, page + size, key.begin(), key.end());
             EXPECT_NE(at, page + size) << "Remote's catalog row";
             jet::le::put32(at, 8);
             return std::vector<std::string>{
                 "page 8 is owned twice: by table Titles (definition) and by table Remote"};
         }},
    };
    return list;
}

class LinkedTableDamage : public testing::TestWithParam<std::tuple<std::string, Damage>> {};

// Guards against owning linked tables hiding damage to them: each edit is a
// fault that names the page and the table.
TEST_P(LinkedTableDamage, IsAFault) {
    const auto& [version, damage] = GetParam();
    Bytes file = testsupport::readFile(handmadeFile(fixture(version)));
    const std::vector<std::string> expected = damage.apply(file);
    const jet::CheckReport r = checkBytes(file);
    for (const std::string& e : expected)
        EXPECT_NE(allOf(r.faults).find(e), std::string::npos) << "expected: " << e << "\ngot:\n"
                                                              << allOf(r.faults);
}

INSTANTIATE_TEST_SUITE_P(HandMade, LinkedTableDamage,
                         testing::Combine(testing::Values("jet3", "jet4"),
                                          testing::ValuesIn(damages())),
                         [](const auto& p) {
                             return std::get<0>(p.param) + "_" + std::get<1>(p.param).name;
                         });

} // namespace

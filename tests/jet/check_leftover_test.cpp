// What Access keeps until a compact is left over, not a fault: check finds the
// hand-made files of dropped tables, dropped indexes, rebuilt tables and
// page 1's reference map sound and names what each page was left from. The
// same pages with the evidence taken away (a count that claims their rows, a
// map row that is still live, an index that still links to them) are faults.

#include "handmade.h"
#include "support/reference_readers.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <jet/base/endian.h>
#include <jet/check/check.h>
#include <jet/format/index_page.h>
#include <jet/format/slot_table.h>
#include <jet/read/internal.h>

using namespace jettest;
using namespace testsupport;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kUserTdefPage = 8; // where the writer puts the table's definition

const jet::Format& formatOf(const Bytes& file) {
    return file[jet::format::kVersionOffset] == jet::format::kVersionJet3 ? jet::kJet3Format
                                                                          : jet::kJet4Format;
}

std::uint8_t* pageAt(Bytes& file, std::uint32_t page) {
    return file.data() + std::size_t{page} * formatOf(file).pageSize;
}

std::string allFaults(const jet::CheckReport& r) {
    std::string out;
    for (const std::string& f : r.faults)
        out += f + "\n";
    return out;
}

// The page the sound file calls left over for `what`.
std::uint32_t leftOverPage(const jet::CheckReport& report, const std::string& what) {
    for (const jet::LeftOverPage& l : report.leftOver) {
        if (l.what.starts_with(what))
            return l.page;
    }
    ADD_FAILURE() << "nothing left over for " << what;
    return 0;
}

std::string unowned(std::uint32_t page, int type) {
    return "page " + std::to_string(page) + " (type " + std::to_string(type) +
           ") is in use by the global map, but nothing owns it";
}

struct Fixture {
    const char* name;                  // after "jet3_" or "jet4_"
    std::vector<std::string> leftOver; // what each left-over page starts with, by page
};

// Guards against check calling Access's leftovers damage, and against a
// leftover it cannot name.
TEST(LeftOver, HandMadeFilesAreSoundAndNameWhatWasLeft) {
    const std::vector<Fixture> fixtures = {
        {"page1_reference_map", {}},
        {"dropped_table",
         {"the definition of a table the catalog no longer lists",
          "the usage maps of a dropped table", "rows of a dropped table (definition page ",
          "an index of a dropped table (definition page "}},
        {"dropped_index", {std::string("an index table ") + kLeftOverTable + " no longer has"}},
        {"rebuilt_table", {std::string("rows table ") + kLeftOverTable + " no longer lists"}},
    };
    for (const char* version : {"jet3_", "jet4_"}) {
        for (const Fixture& f : fixtures) {
            const std::string name = std::string(version) + f.name + ".mdb";
            const jet::CheckReport r = jet::checkDatabase(handmadeFile("handmade/" + name));
            EXPECT_EQ(allFaults(r), "") << name;
            ASSERT_EQ(r.leftOver.size(), f.leftOver.size()) << name;
            for (std::size_t i = 0; i < f.leftOver.size(); ++i)
                EXPECT_TRUE(r.leftOver[i].what.starts_with(f.leftOver[i]))
                    << name << ": " << r.leftOver[i].what;
            if (f.leftOver.empty())
                continue;
            EXPECT_NE(r.summary.find(std::to_string(f.leftOver.size()) + " left over"),
                      std::string::npos)
                << r.summary;
            // The dropped table's pages name its definition, the first page left.
            for (const jet::LeftOverPage& l : r.leftOver) {
                if (l.what.find("(definition page") != std::string::npos) {
                    EXPECT_TRUE(l.what.ends_with(" " + std::to_string(r.leftOver[0].page) + ")"))
                        << l.what;
                }
            }
        }
    }
}

struct Damage {
    const char* fixture;
    const char* name;
    // Edits a copy of the sound file; returns the fault check must report.
    std::string (*apply)(Bytes& file, const jet::CheckReport& sound);
    friend void PrintTo(const Damage& d, std::ostream* os) { *os << d.fixture << "/" << d.name; }
};

const std::vector<Damage>& damages() {
    static const std::vector<Damage> list = {
        {"rebuilt_table", "ATableCountingTheRowsOfAPageItsMapLost",
         [](Bytes& file, const jet::CheckReport& sound) {
             const jet::Format& f = formatOf(file);
             std::uint8_t* count = pageAt(file, kUserTdefPage) + f.tdefRowCountOffset;
             jet::le::put32(count, jet::le::u32(count) * 2);
             return unowned(leftOverPage(sound, "rows table"), jet::format::kPageData);
         }},
        {"dropped_table", "AMapPageWithALiveRowThatNothingNames",
         [](Bytes& file, const jet::CheckReport& sound) {
             const std::uint32_t maps = leftOverPage(sound, "the usage maps");
             const jet::Format& f = formatOf(file);
             std::uint8_t* slot = pageAt(file, maps) + f.dataRowSlotsOffset;
             jet::le::put16(slot, jet::le::u16(slot) & jet::format::kRowOffsetMask);
             return unowned(maps, jet::format::kPageData);
         }},
        {"dropped_table", "RowsNamingNoTable",
         [](Bytes& file, const jet::CheckReport& sound) {
             const std::uint32_t rows = leftOverPage(sound, "rows of a dropped table");
             jet::le::put32(pageAt(file, rows) + jet::format::kPageOwnerOffset, 0);
             return unowned(rows, jet::format::kPageData);
         }},
        {"dropped_table", "AnIndexLeafNamingAPagePastTheEnd",
         [](Bytes& file, const jet::CheckReport& sound) {
             const std::uint32_t leaf = leftOverPage(sound, "an index of a dropped table");
             jet::le::put32(pageAt(file, leaf) + jet::format::kPageOwnerOffset, 0x00FFFFFF);
             return unowned(leaf, jet::format::kPageIndexLeaf);
         }},
        {"page1_reference_map", "ABitmapPageOfTheWrongType",
         [](Bytes& file, const jet::CheckReport&) {
             const std::uint32_t bitmap =
                 static_cast<std::uint32_t>(file.size() / formatOf(file).pageSize - 1);
             pageAt(file, bitmap)[0] = jet::format::kPageData;
             return std::string("should be a usage bitmap page (type 5), is type 1");
         }},
    };
    return list;
}

class LeftOverDamage : public testing::TestWithParam<std::tuple<std::string, Damage>> {};

// Guards against "left over" swallowing damage that looks like it: each edit
// takes away the evidence a page was left over.
TEST_P(LeftOverDamage, IsAFault) {
    const auto& [version, damage] = GetParam();
    const std::string name = version + "_" + damage.fixture + ".mdb";
    const std::filesystem::path source = handmadeFile("handmade/" + name);
    const jet::CheckReport sound = jet::checkDatabase(source);
    ASSERT_EQ(allFaults(sound), "");
    Bytes file = readFile(source);
    const std::string expected = damage.apply(file, sound);
    const jet::CheckReport r = checkBytes(file);
    EXPECT_NE(allFaults(r).find(expected), std::string::npos)
        << "expected: " << expected << "\ngot:\n"
        << allFaults(r);
}

INSTANTIATE_TEST_SUITE_P(HandMade, LeftOverDamage,
                         testing::Combine(testing::Values("jet3", "jet4"),
                                          testing::ValuesIn(damages())),
                         [](const auto& p) {
                             return std::get<0>(p.param) + "_" + std::get<1>(p.param).name;
                         });

// Where the inline map that lists `page` keeps its bit: the byte's offset in
// the file and the bit's mask. Maps are rows of pages that name no table.
std::pair<std::size_t, std::uint8_t> inlineMapBit(const Bytes& file, std::uint32_t page) {
    const jet::Format& f = formatOf(file);
    for (std::size_t at = f.pageSize; at < file.size(); at += f.pageSize) {
        const std::span<const std::uint8_t> holder(file.data() + at, f.pageSize);
        if (holder[0] != jet::format::kPageData ||
            jet::le::u32(holder.data() + jet::format::kPageOwnerOffset) != 0)
            continue;
        const jet::format::SlotTable slots(holder, f);
        for (std::uint16_t r = 0; slots.fits() && r < slots.rowCount(); ++r) {
            if (slots.slot(r).deleted() || !slots.placed(r))
                continue;
            const std::span<const std::uint8_t> row =
                holder.subspan(slots.rowStart(r), slots.rowEnd(r) - slots.rowStart(r));
            if (row.size() <= jet::format::kUsageMapInlineBitmapOffset ||
                row[0] != jet::format::kUsageMapInline)
                continue;
            const std::uint32_t first =
                jet::le::u32(row.data() + jet::format::kUsageMapInlineStartOffset);
            const std::uint64_t bit = std::uint64_t{page} - first;
            const std::size_t byte = jet::format::kUsageMapInlineBitmapOffset + bit / 8;
            const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
            if (page >= first && byte < row.size() && (row[byte] & mask) != 0)
                return {at + slots.rowStart(r) + byte, mask};
        }
    }
    return {0, 0};
}

// Guards against an index page that its index still links to being called
// left over when its map loses it: a real index of several linked leaves.
TEST(LeftOver, AnIndexPageItsIndexLinksToIsAFaultWhenItsMapLosesIt) {
    if (!corpusDir())
        GTEST_SKIP() << "no corpus";
    for (const char* name :
         {"jet3/V1997_compIndexTestV1997.mdb", "jet4/V2000_compIndexTestV2000.mdb"}) {
        Bytes file = readFile(*corpusDir() / name);
        const jet::Format& f = formatOf(file);
        const jet::format::IndexPageLayout& l = jet::format::indexPageLayout(f);
        // A leaf after the first: only its neighbours and the node above it name it.
        std::uint32_t leaf = 0;
        for (std::uint32_t p = 1; p < file.size() / f.pageSize && leaf == 0; ++p) {
            const std::uint8_t* page = pageAt(file, p);
            if (page[0] == jet::format::kPageIndexLeaf && jet::le::u32(page + l.previous) != 0)
                leaf = p;
        }
        ASSERT_NE(leaf, 0u) << name << ": no linked leaf";
        ASSERT_TRUE(jet::checkDatabase(*corpusDir() / name).faults.empty()) << name;
        const auto [at, mask] = inlineMapBit(file, leaf);
        ASSERT_NE(mask, 0) << name << ": no map lists page " << leaf;
        file[at] = static_cast<std::uint8_t>(file[at] & ~mask);
        const jet::CheckReport r = checkBytes(file);
        EXPECT_NE(allFaults(r).find(unowned(leaf, jet::format::kPageIndexLeaf)), std::string::npos)
            << name << ":\n"
            << allFaults(r);
    }
}

} // namespace

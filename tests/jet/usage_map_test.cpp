// Usage maps on bytes alone: the layouts the builder writes, what a map
// lists, and the changes an update makes, a bit at a time or by laying an
// inline map out again when a page falls outside its window.

#include <gtest/gtest.h>
#include <jet/base/endian.h>
#include <jet/format/format.h>
#include <jet/format/usage_map.h>
#include <map>
#include <set>
#include <vector>

namespace {

using jet::format::UsageMap;
using Change = UsageMap::Change;
using Pages = std::set<std::uint32_t>;

constexpr std::size_t kPageSize = 4096;   // Jet4
constexpr std::size_t kRowLength = 69;    // what Access gives a Jet4 map
constexpr std::uint32_t kWindow = 64 * 8; // pages an inline row of that length covers
constexpr std::uint32_t kPerBitmap = 4092 * 8;

// Bitmap pages kept in memory; numbers start past any page a case lists.
class MemoryBitmaps : public jet::format::BitmapPages {
  public:
    std::span<const std::uint8_t> read(std::uint32_t n) override { return pages.at(n); }
    std::span<std::uint8_t> edit(std::uint32_t n) override { return pages.at(n); }
    std::uint32_t add(std::vector<std::uint8_t> page) override {
        pages[next] = std::move(page);
        return next++;
    }

    std::map<std::uint32_t, std::vector<std::uint8_t>> pages;
    std::uint32_t next = 900000;
};

jet::format::PageBit among(const Pages& pages) {
    return [pages](std::uint32_t p) { return pages.contains(p); };
}

std::vector<std::uint8_t> inlineRow(std::uint32_t start, const Pages& pages) {
    return UsageMap::inlineRow(kRowLength, start, among(pages));
}

TEST(UsageMapTest, ListsThePagesItsLayoutWasGiven) {
    MemoryBitmaps bitmaps;
    const Pages inlinePages = {16, 17, 23, 200, 16 + kWindow - 1};
    EXPECT_EQ(UsageMap(inlineRow(16, inlinePages), kPageSize).pages(bitmaps), inlinePages);

    // A page below the window or past it is not laid out at all.
    EXPECT_EQ(UsageMap(inlineRow(16, {3, 16 + kWindow}), kPageSize).pages(bitmaps), Pages{});

    const Pages farPages = {5, kPerBitmap - 1, 2 * kPerBitmap + 7};
    const std::uint32_t first = bitmaps.add(UsageMap::bitmapPage(kPageSize, 0, among(farPages)));
    const std::uint32_t third =
        bitmaps.add(UsageMap::bitmapPage(kPageSize, 2 * kPerBitmap, among(farPages)));
    const std::vector<std::uint32_t> entries = {first, 0, third};
    const UsageMap reference(UsageMap::referenceRow(kRowLength, entries), kPageSize);
    EXPECT_EQ(reference.pages(bitmaps), farPages);
    for (const std::uint32_t p : {5u, kPerBitmap - 1, 2 * kPerBitmap + 7})
        EXPECT_TRUE(reference.has(p, bitmaps)) << p;
    for (const std::uint32_t p : {6u, kPerBitmap, kPerBitmap + 5, 40 * kPerBitmap})
        EXPECT_FALSE(reference.has(p, bitmaps)) << p;
}

// Guards against a map row of the wrong kind or length being read as bits.
TEST(UsageMapTest, RowsThatAreNoMapAreRefused) {
    const std::vector<std::vector<std::uint8_t>> rows = {
        {}, {0x00, 1, 0, 0}, {0x02, 0, 0, 0, 0, 0xFF}};
    for (const auto& row : rows)
        EXPECT_THROW(UsageMap(row, kPageSize), jet::format::UsageMapFault) << row.size();
}

// Guards against a bit set on the wrong page, or a change reported where the
// row or its bitmap page was left as it was.
TEST(UsageMapTest, SetChangesOneBitWhereTheMapReachesThePage) {
    MemoryBitmaps bitmaps;
    UsageMap map(inlineRow(8, {9}), kPageSize);
    EXPECT_EQ(map.set(12, true, false, bitmaps), Change::Row);
    EXPECT_EQ(map.set(9, false, false, bitmaps), Change::Row);
    EXPECT_EQ(map.pages(bitmaps), Pages{12});
    EXPECT_TRUE(map.has(12, bitmaps));
    EXPECT_FALSE(map.has(9, bitmaps));

    // Outside the window, a map that may not grow stays as it is.
    const std::vector<std::uint8_t> before(map.row().begin(), map.row().end());
    EXPECT_EQ(map.set(8 + kWindow, true, false, bitmaps), Change::None);
    EXPECT_EQ(map.set(3, true, false, bitmaps), Change::None);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), map.row().begin(), map.row().end()));

    const std::uint32_t bitmap = bitmaps.add(UsageMap::bitmapPage(kPageSize, 0, among({})));
    const std::vector<std::uint32_t> entries = {bitmap};
    UsageMap reference(UsageMap::referenceRow(kRowLength, entries), kPageSize);
    EXPECT_EQ(reference.set(700, true, false, bitmaps), Change::BitmapPage);
    EXPECT_EQ(reference.pages(bitmaps), Pages{700});
    // An entry of 0 has no bitmap page to take the bit.
    EXPECT_EQ(reference.set(kPerBitmap + 1, true, false, bitmaps), Change::None);
    EXPECT_EQ(bitmaps.pages.size(), 1u);
}

// Guards against a page lost or invented when a map grows: the bits already
// set must survive a new window, a new layout and a new bitmap page.
TEST(UsageMapTest, AMapThatMayGrowTakesInAPageOutsideIt) {
    struct Case {
        const char* name;
        std::uint32_t startBefore; // of the inline window
        Pages before;
        std::uint32_t page;
        bool inlineAfter; // else reference
        std::uint32_t startAfter;
        std::size_t bitmapPagesAdded;
    };
    const std::vector<Case> cases = {
        {"a window further on", 0, {}, 5000, true, 5000, 0},
        {"a window that keeps the old pages", 500, {900}, 1100, true, 896, 0},
        {"a window further back", 1000, {1000}, 700, true, 696, 0},
        {"the reference form", 0, {3}, 1000, false, 0, 1},
        {"the reference form, two bitmap pages", 0, {3, 40}, kPerBitmap + 9, false, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryBitmaps bitmaps;
        UsageMap map(inlineRow(c.startBefore, c.before), kPageSize);
        EXPECT_EQ(map.set(c.page, true, true, bitmaps), Change::Row);
        Pages after = c.before;
        after.insert(c.page);
        EXPECT_EQ(map.pages(bitmaps), after);
        EXPECT_EQ(map.row().size(), kRowLength);
        EXPECT_EQ(map.row()[0],
                  c.inlineAfter ? jet::format::kUsageMapInline : jet::format::kUsageMapReference);
        if (c.inlineAfter) {
            EXPECT_EQ(jet::le::u32(map.row().data() + jet::format::kUsageMapInlineStartOffset),
                      c.startAfter);
        }
        EXPECT_EQ(bitmaps.pages.size(), c.bitmapPagesAdded);
        for (const auto& [n, page] : bitmaps.pages)
            EXPECT_TRUE(jet::format::isUsageBitmapPage(page)) << n;
    }
}

// Guards against clearing a page outside an inline window writing over the
// row: the pages it lists stay, in a window that holds them.
TEST(UsageMapTest, ClearingAPageOutsideTheWindowKeepsTheRest) {
    MemoryBitmaps bitmaps;
    UsageMap map(inlineRow(1000, {1000, 1001}), kPageSize);
    EXPECT_EQ(map.set(20, false, true, bitmaps), Change::Row);
    EXPECT_EQ(map.pages(bitmaps), (Pages{1000, 1001}));
}

// Guards against a reference map writing past its last entry: a page it
// cannot reach is refused, named, and the row stays as it was.
TEST(UsageMapTest, APagePastAReferenceMapsLastEntryIsOutOfReach) {
    MemoryBitmaps bitmaps;
    const std::size_t shortRow = 1 + 4 * 2; // two entries
    UsageMap map(UsageMap::referenceRow(shortRow, {}), kPageSize);
    EXPECT_EQ(map.set(2 * kPerBitmap, true, false, bitmaps), Change::None);
    try {
        map.set(2 * kPerBitmap, true, true, bitmaps);
        ADD_FAILURE() << "the page was taken in";
    } catch (const jet::format::UsageMapOutOfReach& e) {
        EXPECT_EQ(e.page, 2 * kPerBitmap);
    }
    EXPECT_TRUE(bitmaps.pages.empty());

    // An inline map that must become a reference map it cannot be.
    const std::size_t tinyInline = jet::format::kUsageMapInlineBitmapOffset + 1;
    UsageMap tiny(UsageMap::inlineRow(tinyInline, 0, among({1})), kPageSize);
    try {
        tiny.set(3 * kPerBitmap, true, true, bitmaps);
        ADD_FAILURE() << "the page was taken in";
    } catch (const jet::format::UsageMapOutOfReach& e) {
        EXPECT_EQ(e.page, 3 * kPerBitmap);
    }
}

// Guards against reading or setting a bit past the end of a bitmap page the
// holder handed over short.
TEST(UsageMapTest, ABitmapPageTooShortForTheBitIsRefused) {
    MemoryBitmaps bitmaps;
    const std::uint32_t shortPage = bitmaps.add({jet::format::kPageUsageBitmap, 1, 0, 0, 0xFF});
    const std::vector<std::uint32_t> entries = {shortPage};
    UsageMap map(UsageMap::referenceRow(kRowLength, entries), kPageSize);
    EXPECT_TRUE(map.has(7, bitmaps));
    EXPECT_THROW(map.has(8, bitmaps), jet::format::UsageMapFault);
    EXPECT_THROW(map.set(100, true, false, bitmaps), jet::format::UsageMapFault);
}

} // namespace

/*
 * Applies the bitmap logic of format::UsageMap to the pages of an update in progress. Each
 * operation first checks the page its row pointer names, then hands the map's row and a checked
 * source of bitmap pages to format::UsageMap. Changed bitmap pages are edited in place in Pages,
 * while a changed row comes back and is stored here. Map faults become failures that name the
 * holding page.
 */
#include "jet/save/stored_usage_map.h"

#include "jet/format/usage_map.h"

namespace jet::update {

namespace {

// A reference map's bitmap pages, each refused unless it is one; a new one
// is marked in use in the global map as it is added.
class CheckedBitmapPages : public format::BitmapPages {
  public:
    explicit CheckedBitmapPages(Pages& pages) : pages_(pages) {}

    std::span<const std::uint8_t> read(std::uint32_t n) override {
        return pageAs(pages_, n, "a usage map's bitmap page", format::isUsageBitmapPage);
    }
    std::span<std::uint8_t> edit(std::uint32_t n) override {
        // Checks the kind before Pages::edit marks the page for writing back, so a page of another
        // kind is refused with its bytes untouched.
        read(n);
        return pages_.edit(n);
    }
    std::uint32_t add(std::vector<std::uint8_t> page) override {
        const std::uint32_t n = pages_.append(std::move(page));
        // In the global map a set bit means free, so the new page's bit is cleared; left set, the
        // page would still count as free.
        StoredUsageMap::markInUse(pages_, n);
        return n;
    }

  private:
    Pages& pages_;
};

} // namespace

std::set<std::uint32_t> StoredUsageMap::members() {
    const RowPage holder = holderPage();
    CheckedBitmapPages bitmaps(pages_);
    try {
        return format::UsageMap(holder.row(rowOf(pointer_)), pages_.fmt().pageSize).pages(bitmaps);
    } catch (const format::UsageMapFault& e) {
        fault(holder, e);
    }
}

bool StoredUsageMap::set(std::uint32_t page, bool on, bool mayGrow) {
    RowPage holder = holderPage();
    const std::uint16_t row = rowOf(pointer_);
    CheckedBitmapPages bitmaps(pages_);
    format::UsageMap::Change change = format::UsageMap::Change::None;
    std::optional<format::UsageMap> map;
    try {
        map.emplace(holder.row(row), pages_.fmt().pageSize);
        change = map->set(page, on, mayGrow, bitmaps);
    } catch (const format::UsageMapOutOfReach& e) {
        holder.fail("its usage map cannot reach page " + std::to_string(e.page));
    } catch (const format::UsageMapFault& e) {
        fault(holder, e);
    }
    // Only a change to the row itself is stored here, with the row's flags kept; bitmap pages were
    // already changed through edit.
    if (change == format::UsageMap::Change::Row)
        holder.replace(row, map->row(), holder.flags(row));
    return change != format::UsageMap::Change::None;
}

bool StoredUsageMap::has(std::uint32_t page) {
    const RowPage holder = holderPage();
    CheckedBitmapPages bitmaps(pages_);
    try {
        return format::UsageMap(holder.row(rowOf(pointer_)), pages_.fmt().pageSize)
            .has(page, bitmaps);
    } catch (const format::UsageMapFault& e) {
        fault(holder, e);
    }
}

void StoredUsageMap::markInUse(Pages& pages, std::uint32_t page) {
    // Growth is off and the result is dropped: a page past the global map's range has no bit to
    // clear, which is no error.
    StoredUsageMap(pages, kGlobalMapPointer).set(page, false, false);
}

// A pointer to another kind of row, on the catalog's pages say, would have
// that row rewritten bit by bit.
RowPage StoredUsageMap::holderPage() const {
    const std::uint32_t n = RowPointer::from(pointer_).page;
    pageAs(pages_, n, "the page of a usage map", [&](std::span<const std::uint8_t> p) {
        return format::mayHoldUsageMap(p, n, pointer_ == kGlobalMapPointer);
    });
    return RowPage(pages_, n);
}

void StoredUsageMap::fault(const RowPage& holder, const format::UsageMapFault& e) const {
    holder.fail("row " + std::to_string(rowOf(pointer_)) + " holding a usage map " + e.what());
}

} // namespace jet::update

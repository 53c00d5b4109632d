#pragma once

// A usage map where it lies in the file an update changes: its row, found
// through a row pointer and checked to lie where a map may, and its bitmap
// pages, each checked to be one before it is read or changed. The map's own
// rules are format::UsageMap's; this gives it pages and names the page in
// every fault.

#include "jet/format/data_page.h"
#include "jet/save/row_page.h"
#include "jet/save/update_pages.h"

#include <cstdint>
#include <set>

namespace jet::update {

class StoredUsageMap {
  public:
    StoredUsageMap(Pages& pages, std::uint32_t pointer) : pages_(pages), pointer_(pointer) {}

    // Every page the map lists, as its bits say; past the end of the file too.
    std::set<std::uint32_t> members();

    // Sets or clears the bit of `page`. Returns false when the map cannot
    // reach that page and `mayGrow` is off: the global map covers a fixed
    // range, and a page past it is one the file does not track at all,
    // which files written by Access show too.
    bool set(std::uint32_t page, bool on, bool mayGrow);

    // Whether the map lists `page`, from its one bit.
    bool has(std::uint32_t page);

    // The global map: the page is now in use.
    static void markInUse(Pages& pages, std::uint32_t page);

  private:
    RowPage holderPage() const;
    [[noreturn]] void fault(const RowPage& holder, const format::UsageMapFault& e) const;

    Pages& pages_;
    std::uint32_t pointer_;
};

// The pointer of the global map's row.
inline constexpr std::uint32_t kGlobalMapPointer = kGlobalMapRow.raw();

} // namespace jet::update

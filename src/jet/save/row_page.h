#pragma once

// Rows on a data or long-value page an update changes in place. Every change
// keeps the slot table's rules (format/slot_table.h): rows packed downward in
// slot order, and the free-space count equal to the gap above the table.

#include "jet/format/slot_table.h"
#include "jet/save/update_pages.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace jet::update {

class RowPage {
  public:
    // Refuses a page that is not a data page or whose slot table breaks
    // those rules: a change to it would move rows that are not there.
    RowPage(Pages& pages, std::uint32_t number);

    std::uint32_t number() const { return n_; }
    std::uint16_t rowCount() const { return count_; }
    std::uint32_t owner() const { return format::pageOwner(p_); }
    bool isLongValuePage() const { return format::isLongValuePage(p_); }
    std::uint16_t freeSpace() const { return table().freeSpace(); }
    std::uint16_t flags(std::uint16_t i) const { return table().slot(i).flags(); }
    bool empty() const { return count_ == 0; }

    std::span<const std::uint8_t> row(std::uint16_t i) const;

    // Whether add() finds room for a row of `length` bytes.
    bool fits(std::size_t length) const;

    // Gives row i new bytes and flags; the rows after it in slot order move
    // to keep the page packed.
    void replace(std::uint16_t i, std::span<const std::uint8_t> bytes, std::uint16_t newFlags);

    // Drops row i: flags 0xC000, no bytes, its space returned. Dropped slots
    // at the end of the table go too, and give back their two bytes, so a
    // page whose rows are all dropped is as empty as a new one.
    void drop(std::uint16_t i);

    // Adds a row and returns its number. It takes the slot of a dropped row
    // where there is one: nothing points at a dropped row, and the slot
    // table does not grow.
    std::uint16_t add(std::span<const std::uint8_t> bytes, std::uint16_t newFlags);

    // Refuses the save, naming this page.
    [[noreturn]] void fail(const std::string& what) const { pages_.fail(n_, what); }

  private:
    format::SlotTable table() const { return format::SlotTable(p_, pages_.fmt()); }
    bool isDropped(std::uint16_t i) const;
    std::optional<std::uint16_t> reusableSlot() const;
    std::size_t start(std::uint16_t i) const { return table().rowStart(i); }
    std::size_t end(std::uint16_t i) const { return table().rowEnd(i); }
    void checkRow(std::uint16_t i) const;

    Pages& pages_;
    std::uint32_t n_;
    Page& p_;
    std::uint16_t count_ = 0;
};

} // namespace jet::update

/*
 * Edits the rows of one data page in place. Slots grow up from the front of the page and row bytes
 * grow down from its end, each row ending where the one before it starts, with a single free gap
 * between. The constructor refuses a page that breaks this layout, and replace(), drop() and add()
 * rely on it and keep it. A row's number is its slot index, so rows may move but are not
 * renumbered.
 */
#include "jet/save/row_page.h"

#include <cstring>

namespace jet::update {

RowPage::RowPage(Pages& pages, std::uint32_t number)
    : pages_(pages), n_(number), p_(pages.get(number)) {
    if (p_[0] != format::kPageData)
        fail("is not a data page");
    const format::SlotTable t = table();
    count_ = t.rowCount();
    if (count_ > format::kMaxRowsPerPage || !t.fits())
        fail("claims more rows than a page holds");
    for (std::uint16_t i = 0; i < count_; ++i)
        if (!t.placed(i))
            fail("row " + std::to_string(i) + " is not where the rows before it end");
    // Later code finds the lowest row byte as the slot table's end plus the free space, which is
    // right only while these two agree.
    if (t.gap() != t.freeSpace())
        fail("its free-space count disagrees with its rows; nothing was changed");
}

std::span<const std::uint8_t> RowPage::row(std::uint16_t i) const {
    checkRow(i);
    return std::span<const std::uint8_t>(p_).subspan(start(i), end(i) - start(i));
}

// A reused slot costs only the row's bytes, a new one 2 more: with 100 bytes free, a new slot
// leaves room for 98. The row limit applies only to new slots.
bool RowPage::fits(std::size_t length) const {
    if (reusableSlot())
        return std::size_t(freeSpace()) >= length;
    return count_ < format::kMaxRowsWritten && std::size_t(freeSpace()) >= length + 2;
}

// Resizes row i by sliding all later rows, which lie below it. If a row at 3900 to 4000 shrinks to
// 60 bytes, delta is 40: the rows from 3700 to 3900 move up to 3740, the new bytes start at 3940
// and the free space grows by 40. `bytes` must not point into this page, as the slide happens
// before the copy.
void RowPage::replace(std::uint16_t i, std::span<const std::uint8_t> bytes,
                      std::uint16_t newFlags) {
    checkRow(i);
    pages_.edit(n_);
    const std::size_t s = start(i);
    const std::size_t e = end(i);
    const std::size_t lowest = table().end() + freeSpace();
    const std::ptrdiff_t delta = std::ptrdiff_t(e - s) - std::ptrdiff_t(bytes.size());
    if (delta < 0 && std::size_t(-delta) > freeSpace())
        fail("internal error: row " + std::to_string(i) + " does not fit");
    std::memmove(p_.data() + std::ptrdiff_t(lowest) + delta, p_.data() + lowest, s - lowest);
    if (delta > 0)
        std::memset(p_.data() + lowest, 0, std::size_t(delta));
    // Slot i is left for last; the later rows keep their flags and shift by the same delta.
    for (std::uint16_t j = std::uint16_t(i + 1); j < count_; ++j)
        format::writeSlot(p_, pages_.fmt(), j, std::size_t(std::ptrdiff_t(start(j)) + delta),
                          flags(j));
    const std::size_t newStart = e - bytes.size();
    if (!bytes.empty()) // a dropped row has no bytes, and memcpy takes no null source
        std::memcpy(p_.data() + newStart, bytes.data(), bytes.size());
    format::writeSlot(p_, pages_.fmt(), i, newStart, newFlags);
    format::writeFreeSpace(p_, std::uint16_t(std::ptrdiff_t(freeSpace()) + delta));
}

void RowPage::drop(std::uint16_t i) {
    replace(i, {}, format::kRowFlagsMask);
    // Only slots at the end can go, at 2 bytes each, since removing one in the middle would
    // renumber the rows after it. Of three rows, dropping row 1 keeps its slot; dropping row 2
    // then removes both.
    while (count_ > 0 && isDropped(std::uint16_t(count_ - 1))) {
        format::writeRowCount(p_, pages_.fmt(), --count_);
        format::writeFreeSpace(p_, std::uint16_t(freeSpace() + 2));
    }
}

std::uint16_t RowPage::add(std::span<const std::uint8_t> bytes, std::uint16_t newFlags) {
    if (!fits(bytes.size()))
        fail("internal error: no room for a new row");
    if (const std::optional<std::uint16_t> reuse = reusableSlot()) {
        replace(*reuse, bytes, newFlags);
        return *reuse;
    }
    pages_.edit(n_);
    // Taken before the count changes, as the slot table's end moves with it. With the table ending
    // at 20 and 100 bytes free, a 30-byte row starts at 90; afterwards the table ends at 22 with
    // 68 free, again meeting at 90.
    const std::size_t s = table().end() + freeSpace() - bytes.size();
    std::memcpy(p_.data() + s, bytes.data(), bytes.size());
    const std::uint16_t i = count_++;
    format::writeRowCount(p_, pages_.fmt(), count_);
    format::writeSlot(p_, pages_.fmt(), i, s, newFlags);
    format::writeFreeSpace(p_, std::uint16_t(freeSpace() - bytes.size() - 2));
    return i;
}

bool RowPage::isDropped(std::uint16_t i) const {
    // Both tests are needed: an empty row with other flags is still in use, and a row with these
    // flags that has bytes still takes up space.
    return flags(i) == format::kRowFlagsMask && start(i) == end(i);
}

std::optional<std::uint16_t> RowPage::reusableSlot() const {
    for (std::uint16_t i = 0; i < count_; ++i)
        if (isDropped(i))
            return i;
    return std::nullopt;
}

void RowPage::checkRow(std::uint16_t i) const {
    if (i >= count_)
        fail("row " + std::to_string(i) + " does not exist");
}

} // namespace jet::update

#pragma once

// The pages one update reads and changes: read through the journal, changed
// in memory, and handed back to it only when everything is decided, so a
// refused change writes nothing.

#include "jet/format/data_page.h"
#include "jet/format/format.h"
#include "jet/format/writer_format.h"

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace jet {

class Journal;

namespace update {

using Page = std::vector<std::uint8_t>;

// A row pointer's parts, and one made of them.
inline std::uint32_t pointerTo(std::uint32_t page, std::uint16_t row) {
    return RowPointer{page, row}.raw();
}
inline std::uint32_t pageOf(std::uint32_t pointer) {
    return RowPointer::from(pointer).page;
}
inline std::uint16_t rowOf(std::uint32_t pointer) {
    return RowPointer::from(pointer).row;
}

class Pages {
  public:
    Pages(Journal& journal, const WriterFormat& wf, std::string name);

    const Format& fmt() const { return fmt_; }
    const WriterFormat& wf() const { return wf_; }
    std::uint32_t count() const { return next_; }

    // Errors name the file, and the page where there is one.
    [[noreturn]] void fail(const std::string& what) const;
    [[noreturn]] void fail(std::uint32_t page, const std::string& what) const;

    // The page, to be read.
    Page& get(std::uint32_t n);
    // The page, to be changed: only such pages are written back.
    Page& edit(std::uint32_t n);
    // A new page at the end of the file; returns its number.
    std::uint32_t append(Page image);

    // Hands every changed page to the journal.
    void stageAll();
    std::size_t touched() const { return dirty_.size(); }

  private:
    Journal& journal_;
    const WriterFormat& wf_;
    const Format& fmt_;
    std::string name_;
    std::uint32_t next_;
    std::map<std::uint32_t, Page> pages_;
    std::set<std::uint32_t> dirty_; // ascending, so appended pages are staged in order
};

// What a page is, in words for a message about a map or pointer that names
// it where it does not belong.
std::string whatPageIs(std::uint32_t n, std::span<const std::uint8_t> p);

// Page n, when `is` finds it to be what `role` says; otherwise the save is
// refused, naming the page and what it really is.
template <typename Is>
const Page& pageAs(Pages& pages, std::uint32_t n, const std::string& role, Is&& is) {
    if (n >= pages.count())
        pages.fail(n, "is named as " + role + ", but lies past the end of the file");
    const Page& p = pages.get(n);
    if (!is(std::span<const std::uint8_t>(p)))
        pages.fail(n, "is named as " + role + ", but is " + whatPageIs(n, p));
    return p;
}

} // namespace update
} // namespace jet

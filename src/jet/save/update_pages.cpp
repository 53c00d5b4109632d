/*
 * Holds the pages of one update in memory. The first get() of a page reads it through the journal
 * and later calls share that copy; edit() also records its number in dirty_, and append() adds a
 * page after the last. stageAll() then moves the recorded pages to the journal.
 */
#include "jet/save/update_pages.h"

#include "jet/base/error.h"
#include "jet/file/journal.h"
#include "jet/format/data_page.h"
#include "jet/format/slot_table.h"

namespace jet::update {

Pages::Pages(Journal& journal, const WriterFormat& wf, std::string name)
    : journal_(journal), wf_(wf), fmt_(*wf.read), name_(std::move(name)),
      next_(journal.pageCount()) {}

void Pages::fail(const std::string& what) const {
    throw Error(name_ + ": " + what);
}

void Pages::fail(std::uint32_t page, const std::string& what) const {
    fail("page " + std::to_string(page) + ": " + what);
}

Page& Pages::get(std::uint32_t n) {
    if (const auto it = pages_.find(n); it != pages_.end())
        return it->second;
    if (n >= next_)
        fail("a pointer names page " + std::to_string(n) + ", past the end of the file");
    // A std::map leaves its elements in place as others are added, so a Page& handed out earlier,
    // such as a RowPage holds, stays valid.
    return pages_.emplace(n, journal_.readPage(n)).first->second;
}

Page& Pages::edit(std::uint32_t n) {
    // get() comes first so that a number past the end throws before it enters dirty_; stageAll()
    // needs each recorded number to be in pages_.
    Page& p = get(n);
    dirty_.insert(n);
    return p;
}

std::uint32_t Pages::append(Page image) {
    // Pages count from 0: with a limit of 100, the last page is number 99.
    if (next_ >= wf_.maxPages)
        fail("the file would grow past the size a Jet database may have");
    pages_.emplace(next_, std::move(image));
    dirty_.insert(next_);
    return next_++;
}

void Pages::stageAll() {
    // The images are moved out, so a changed page must not be read after this; dirty_ keeps its
    // numbers for touched().
    for (const std::uint32_t n : dirty_)
        journal_.stage(n, std::move(pages_.at(n)));
}

std::string whatPageIs(std::uint32_t n, std::span<const std::uint8_t> p) {
    if (n == 0)
        return "the file's header";
    if (n == kGlobalMapRow.page)
        return "the page of the global usage map";
    switch (p[0]) {
    case format::kPageTableDef:
        return n == format::kCatalogPage ? "the system catalog's table definition"
                                         : "a table definition";
    case format::kPageUsageBitmap:
        return "a usage map's bitmap page";
    case format::kPageIndexNode:
    case format::kPageIndexLeaf:
        return "an index page";
    case format::kPageData:
        if (format::isLongValuePage(p))
            return "a long-value page";
        if (format::pageOwner(p) == format::kCatalogPage)
            return "a page of the system catalog's rows";
        if (format::pageOwner(p) == 0)
            return "a page of usage maps";
        return "a page of the table defined on page " + std::to_string(format::pageOwner(p));
    default:
        return "a page of type " + std::to_string(p[0]);
    }
}

} // namespace jet::update

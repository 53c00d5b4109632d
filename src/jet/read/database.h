#pragma once

#include "jet/base/error.h"
#include "jet/format/column.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

// Where a row lives: its header slot, which stays valid when the row's data
// has moved to an overflow page.
struct RowRef {
    std::uint32_t page = 0;
    std::uint8_t row = 0;
    friend bool operator==(RowRef, RowRef) = default;
};

// One value while a row is visited: NULL, or display text in UTF-8. The view
// is valid only until the visitor returns. The forms are mdb-export's: text
// as stored; Boolean 1 or 0 (never NULL); integers in decimal; Currency with
// four decimals; Single and Double in their shortest exact form; Date/Time
// as MM/DD/YY HH:MM:SS, the extended Date/Time the same with its fraction of
// a second as seven more digits when it has one (MM/DD/YY HH:MM:SS.1234567);
// Numeric with its scale's decimals; GUID as
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; Binary and OLE as upper-case hex.
struct Cell {
    bool null = true;
    std::string_view text;
};

struct RowView {
    RowRef ref;
    std::span<const Cell> cells;
    // Where the row's bytes lie: `ref` itself, or the overflow row its data
    // moved to when it grew.
    RowRef data;
};

class Table {
  public:
    const std::string& name() const;
    const std::vector<Column>& columns() const;
    // Letter case is not significant, as in Access.
    std::optional<std::size_t> findColumn(std::string_view name) const;
    // The count kept in the table definition; a hint for reserving, never trusted.
    std::uint32_t storedRowCount() const;

    // Visits every live row in table order (a row moved to an overflow page
    // keeps the place of its header). With `only`, cells hold just those
    // columns, in that order, and nothing else is decoded. Throws Error on a
    // malformed file.
    using Visitor = std::function<void(const RowView&)>;
    void scan(const Visitor& visit) const;
    void scan(std::span<const std::size_t> only, const Visitor& visit) const;
    // The same scan with `only`, its data pages split into as many runs of
    // consecutive pages as there are visitors, each run read on a thread of
    // its own (the first on the calling thread): visitor p sees the rows of
    // run p, in table order, on that run's thread only, and every row of run
    // p comes before any row of run p + 1. Throws the fault a scan in one
    // piece would have met first; the visitors may have seen rows beyond it.
    void scan(std::span<const std::size_t> only, std::span<const Visitor> parts) const;
    // The data pages of the table, in table order, as the scans read them.
    std::vector<std::uint32_t> dataPages() const;
    // A piece of a scan in parts, for a reader that lets go of the file
    // between pieces so that a save need not wait for the whole table:
    // visitor p sees the rows of the pages `runs[p]` (data pages of this
    // table, as dataPages() listed them) on a thread of its own, the first
    // on the calling thread, all under one hold of the file's shared lock.
    // A page that a save since made no longer the table's is a fault.
    void scanRuns(std::span<const std::size_t> only,
                  std::span<const std::span<const std::uint32_t>> runs,
                  std::span<const Visitor> parts) const;
    // The same scan with `only`, read by as many threads as there are
    // workers (the first on the calling thread) for a caller that must pass
    // the rows on in table order: the data pages go out in batches of
    // consecutive pages, each to the next idle worker, whose visitor sees
    // the batch's rows on its own thread. Once a batch is read, `done(w)`
    // runs for its worker w, one batch at a time and in table order; only
    // then does the worker take another batch, so no more batches are held
    // than there are workers, however large the table. Throws the fault a
    // scan in one piece would have met first, once `done` has run for every
    // batch before the one that met it.
    using BatchDone = std::function<void(std::size_t worker)>;
    void scanInBatches(std::span<const std::size_t> only, std::span<const Visitor> workers,
                       const BatchDone& done) const;
    // Visits the one row whose header is `ref`, as a scan would. Throws Error
    // when no live row has its header there, or the row is malformed.
    void readRow(RowRef ref, std::span<const std::size_t> only, const Visitor& visit) const;

    struct Impl;
    explicit Table(std::shared_ptr<const Impl> impl);
    // The engine's own view of the table (declared in internal.h), for tools
    // that work below the public API.
    friend std::shared_ptr<const Impl> tableImpl(const Table& table);

  private:
    std::shared_ptr<const Impl> impl_;
};

// How an opened file is read: whole into memory at once, or page by page
// from the open file as tables and rows are read (then the handle keeps the
// file open, and memory holds only the pages in use and a few recent ones).
enum class Reading { Whole, OnDemand };

// A Jet database opened read-only. Opening reads the header and the catalog;
// rows are decoded only when a table is scanned.
class Database {
  public:
    // Reads the file under its shared lock: waits a moment while another
    // program saves to it (BusyError if the save does not end), and first
    // rolls back a save that was interrupted, so no uncommitted page is ever
    // shown. Anything but a regular file is refused. Read on demand, the
    // file stays open, and each read of its pages (opening a table, a scan,
    // a row) takes the shared lock for as long as it lasts, rolling back
    // first what a save interrupted since left.
    static Database open(const std::filesystem::path& path, Reading reading = Reading::Whole);
    // The same from bytes already in memory; `name` is what errors call the file.
    static Database openBytes(std::string name, std::vector<std::uint8_t> bytes);

    Version version() const;
    const std::filesystem::path& path() const;
    // The code page Jet3 text is stored in, as used for decoding (an unknown
    // one falls back to 1252). Jet4 and ACE text is Unicode; they report 1200.
    std::uint16_t codePage() const;
    std::vector<std::string> tableNames() const; // user tables, in catalog order
    // The system tables (MSysObjects, ...), in catalog order.
    std::vector<std::string> systemTableNames() const;
    // Letter case is not significant; throws Error naming the file when absent.
    Table table(std::string_view name) const;

    struct Impl;
    explicit Database(std::shared_ptr<Impl> impl);

  private:
    std::shared_ptr<Impl> impl_;
};

} // namespace jet

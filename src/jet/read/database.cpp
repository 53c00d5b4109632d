#include "jet/read/database.h"

#include "jet/base/file_lock.h"
#include "jet/file/database_file.h"
#include "jet/file/journal.h"
#include "jet/format/data_page.h"
#include "jet/format/database_header.h"
#include "jet/format/names.h"
#include "jet/format/properties.h"
#include "jet/read/internal.h"
#include "jet/read/row_decoder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace jet {

namespace {

// An overflow row points at its data; the data row could in principle point
// on again. Real files use one hop; a few more are tolerated, a loop is not.
constexpr int kMaxOverflowHops = 8;

void readHeader(Database::Impl& db) {
    const auto bytes = db.gate.headBytes();
    format::DatabaseHeader header;
    try {
        header = format::readDatabaseHeader(bytes);
    } catch (const format::HeaderFault& e) {
        db.fail(e.what());
    }
    // A file read whole was measured before it was read.
    if (db.gate.fd() >= 0)
        refuseOversizedDatabase(db.gate.name(), bytes, db.gate.fileSize());
    const std::uint8_t v = header.version;
    if (v == format::kVersionJet3) {
        db.version = Version::Jet3;
        db.fmt = &kJet3Format;
    } else if (v == format::kVersionJet4) {
        db.version = Version::Jet4;
        db.fmt = &kJet4Format;
    } else if (v <= format::kVersionAceLast) {
        db.version = Version::Ace;
        db.fmt = &kJet4Format;
    } else {
        db.fail("unsupported format: version byte " + std::to_string(v) +
                " is newer than Access 2019");
    }
    db.gate.setPageSize(db.fmt->pageSize);
    if (db.gate.pageCount() <= format::kCatalogPage)
        db.fail("too short to hold the catalog (" + std::to_string(db.gate.pageCount()) +
                " pages)");
    // A database password only guards opening in Access; the pages are
    // plain, and both reference readers read them without it.
    db.codePage = std::make_unique<CodePage>(header.codePage);
    if (header.encodingKey != 0) {
        if (db.version == Version::Ace)
            db.fail("unsupported format: the database is encrypted (Access 2007 or later)");
        db.gate.decryptPages(header.encodingKey);
    }
}

std::int64_t parseInteger(std::string_view text) {
    std::int64_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

void readCatalog(const std::shared_ptr<Database::Impl>& db) {
    auto catalog = std::make_shared<Table::Impl>();
    catalog->db = db;
    catalog->name = "MSysObjects";
    readTableDefinition(*db, format::kCatalogPage, *catalog);
    const Table table(catalog);
    std::vector<std::size_t> wanted;
    for (const char* name : {"Id", "Name", "Type", "Flags"}) {
        const auto index = table.findColumn(name);
        if (!index)
            db->fail("the catalog has no " + std::string(name) + " column");
        wanted.push_back(*index);
    }
    // Where a linked table points, from the columns the catalog has of these.
    enum LinkColumn { kDatabase, kForeignName, kConnect };
    std::optional<std::size_t> linkCell[3];
    for (const LinkColumn k : {kDatabase, kForeignName, kConnect}) {
        static constexpr const char* kNames[] = {"Database", "ForeignName", "Connect"};
        if (const auto index = table.findColumn(kNames[k])) {
            linkCell[k] = wanted.size();
            wanted.push_back(*index);
        }
    }
    std::vector<CatalogEntry> tables;
    std::vector<LinkedTable> linked;
    table.scan(wanted, [&](const RowView& row) {
        const auto& c = row.cells;
        if (c[0].null || c[1].null || c[2].null)
            return;
        const auto type = parseInteger(c[2].text) & format::kObjectTypeMask;
        if (type == format::kObjectTypeLinked || type == format::kObjectTypeLinkedOdbc) {
            const auto text = [&](LinkColumn k) {
                return linkCell[k] && !c[*linkCell[k]].null ? std::string(c[*linkCell[k]].text)
                                                            : std::string();
            };
            linked.push_back(LinkedTable{std::string(c[1].text), text(kForeignName),
                                         text(kDatabase), text(kConnect),
                                         type == format::kObjectTypeLinkedOdbc});
            return;
        }
        if (type != format::kObjectTypeTable)
            return;
        const auto id = static_cast<std::uint32_t>(parseInteger(c[0].text));
        const auto flags = c[3].null ? 0u : static_cast<std::uint32_t>(parseInteger(c[3].text));
        tables.push_back(CatalogEntry{std::string(c[1].text), id & format::kObjectIdPageMask,
                                      (flags & format::kSystemObjectFlags) == 0, row.ref});
    });
    db->tables = std::move(tables);
    db->linkedTables = std::move(linked);
}

} // namespace

std::string linkedSource(const LinkedTable& link) {
    std::string where = link.foreignName.empty() ? "a table" : "table " + link.foreignName;
    if (!link.odbc)
        return where + " of " + (link.database.empty() ? "another database" : link.database);
    // ODBC connections are "ODBC;KEY=value;...": only the data source is named.
    std::string_view rest = link.connect;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view part = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const std::size_t eq = part.find('=');
        if (eq != std::string_view::npos && foldCase(part.substr(0, eq)) == "dsn")
            return where + " of the ODBC data source " + std::string(part.substr(eq + 1));
    }
    return where + " of an ODBC data source";
}

SharedRead::SharedRead(const Database::Impl& db) {
    const int fd = db.gate.fd();
    if (fd < 0)
        return;
    if (db.sharedReads++ > 0) {
        db_ = &db;
        return;
    }
    try {
        const std::filesystem::path journal = Journal::journalPath(resolveDatabasePath(db.path));
        const auto deadline = std::chrono::steady_clock::now() + kLockWait;
        for (int attempt = 0;; ++attempt) {
            if (!waitForLock(FileCalls::system(), fd, LOCK_SH, deadline)) {
                if (errno == EWOULDBLOCK)
                    throw BusyError(db.gate.name() + ": another program is saving changes to it; "
                                                     "try again in a moment");
                throw Error(db.gate.name() + ": cannot lock the file: " + errnoText(errno));
            }
            if (!journalToPlayBack(journal, fd))
                break;
            // A journal seen under the shared lock is one an interrupted
            // save left; its rollback takes the exclusive lock.
            ::flock(fd, LOCK_UN);
            if (attempt == 2)
                throw BusyError(db.gate.name() + ": an interrupted save's journal keeps coming "
                                                 "back; try again in a moment");
            recoverInterruptedUpdate(db.path);
        }
        try {
            db.gate.refresh();
        } catch (...) {
            ::flock(fd, LOCK_UN);
            throw;
        }
    } catch (...) {
        --db.sharedReads;
        throw;
    }
    db_ = &db;
}

SharedRead::~SharedRead() {
    if (db_ != nullptr && --db_->sharedReads == 0)
        ::flock(db_->gate.fd(), LOCK_UN);
}

namespace {

// Loads the definition of the data page `number` and checks it belongs to `table`.
DataPage tablePage(const Table::Impl& table, std::uint32_t number, PageGate::Runs& runs) {
    const PageView page = table.db->gate.page(number, runs);
    if (page.u8(0) != format::kPageData)
        page.fail("holds rows of table " + table.name + " but is not a data page");
    const std::uint32_t owner = page.u32(format::kPageOwnerOffset);
    if (owner != table.tdefPage)
        page.fail("holds rows of table " + table.name + " but belongs to the table at page " +
                  std::to_string(owner));
    return DataPage(page, *table.db->fmt);
}

// The bytes of the live row whose header is `r` on `page`, following its
// overflow pointers; nullopt for a deleted row or one that holds another
// row's moved data (such a row is read through its header).
struct LiveRow {
    std::span<const std::uint8_t> bytes;
    PageView where; // the page the bytes lie on, kept alive while they are read
    std::uint16_t at = 0;
};

std::optional<LiveRow> liveRow(const Table::Impl& t, const DataPage& page, std::uint16_t r,
                               PageGate::Runs& runs) {
    const format::Slot slot = page.slot(r);
    if (slot.deleted())
        return std::nullopt;
    if (!slot.overflow())
        return LiveRow{page.row(r), page.page(), r};
    auto bytes = page.row(r);
    std::uint16_t at = r;
    PageView where = page.page();
    for (int hop = 0;; ++hop) {
        if (hop == kMaxOverflowHops)
            page.page().fail("row " + std::to_string(r) +
                             ": its overflow pointers go round in circles");
        if (bytes.size() < format::kRowPointerSize)
            where.fail("row " + std::to_string(at) + " is too short to hold its overflow pointer");
        const RowPointer target = RowPointer::from(le::u32(bytes.data()));
        const DataPage targetPage = tablePage(t, target.page, runs);
        bytes = targetPage.row(target.row);
        const format::Slot targetSlot = targetPage.slot(target.row);
        where = targetPage.page();
        at = target.row;
        const bool deleted = targetSlot.deleted();
        const bool overflow = targetSlot.overflow();
        if (deleted && overflow)
            page.page().fail("row " + std::to_string(r) + " points at a deleted row on page " +
                             std::to_string(target.page));
        if (!overflow)
            break;
    }
    return LiveRow{bytes, where, at};
}

void visitRow(RowDecoder& decoder, const LiveRow& row, RowRef ref, const Table::Visitor& visit) {
    const std::span<const Cell> cells = decoder.decode(row.bytes, row.where, row.at);
    visit(RowView{ref, cells, RowRef{row.where.number(), static_cast<std::uint8_t>(row.at)}});
}

// Visits the rows of `pages` (table order), reading them through `runs`.
// Stops early, having visited nothing more, once `stop` says so.
void scanPages(const Table::Impl& t, const std::span<const std::size_t>* only,
               std::span<const std::uint32_t> pages, PageGate::Runs& runs,
               const Table::Visitor& visit, const std::function<bool()>& stop = {}) {
    RowDecoder decoder(t, only, runs);
    for (const std::uint32_t number : pages) {
        if (stop && stop())
            return;
        const DataPage page = tablePage(t, number, runs);
        for (std::uint16_t r = 0; r < page.rowCount(); ++r)
            if (const std::optional<LiveRow> row = liveRow(t, page, r, runs))
                visitRow(decoder, *row, RowRef{number, static_cast<std::uint8_t>(r)}, visit);
    }
}

std::vector<std::uint32_t> tablePages(const Table::Impl& t) {
    return readUsageMap(*t.db, t.ownedPagesMap, "the page map of table " + t.name);
}

void scanTable(const Table::Impl& t, const std::span<const std::size_t>* only,
               const Table::Visitor& visit) {
    const SharedRead locked(*t.db);
    PageGate::Runs runs;
    scanPages(t, only, tablePages(t), runs, visit);
}

} // namespace

namespace {

// Visitor p reads the rows of `runs[p]`, each part on a thread of its own
// (the first on the calling thread), under the lock the caller holds.
void scanRunsLocked(const Table::Impl& t, std::span<const std::size_t> only,
                    std::span<const std::span<const std::uint32_t>> runs,
                    std::span<const Table::Visitor> parts) {
    const std::size_t count = std::min(parts.size(), runs.size());
    std::vector<std::exception_ptr> faults(count);
    // A part that fails makes every later one stop: only the earliest
    // fault is told, the one a scan in one piece would have met.
    std::atomic<std::size_t> firstFailed{count};
    const auto readPart = [&](std::size_t part) {
        try {
            PageGate::Runs pageRuns;
            scanPages(t, &only, runs[part], pageRuns, parts[part],
                      [&] { return firstFailed.load(std::memory_order_relaxed) < part; });
        } catch (...) {
            faults[part] = std::current_exception();
            std::size_t failed = firstFailed.load();
            while (part < failed && !firstFailed.compare_exchange_weak(failed, part)) {
            }
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (std::size_t part = 1; part < count; ++part)
            helpers.emplace_back(readPart, part);
    } catch (...) {
        // No thread to spare: the parts not started are read here.
        for (std::size_t part = helpers.size() + 1; part < count; ++part)
            readPart(part);
    }
    if (count > 0)
        readPart(0);
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& fault : faults)
        if (fault)
            std::rethrow_exception(fault);
}

} // namespace

void Table::scan(std::span<const std::size_t> only, std::span<const Visitor> parts) const {
    if (parts.size() <= 1) {
        if (!parts.empty())
            scan(only, parts.front());
        return;
    }
    const Impl& t = *impl_;
    // The lock is the calling thread's, held for every part: a save waits
    // until the last part is read.
    const SharedRead locked(*t.db);
    const std::vector<std::uint32_t> pages = tablePages(t);
    const std::size_t count = parts.size();
    std::vector<std::span<const std::uint32_t>> runs;
    for (std::size_t part = 0; part < count; ++part) {
        const std::size_t begin = pages.size() * part / count;
        const std::size_t end = pages.size() * (part + 1) / count;
        runs.push_back(std::span(pages).subspan(begin, end - begin));
    }
    scanRunsLocked(t, only, runs, parts);
}

std::vector<std::uint32_t> Table::dataPages() const {
    const SharedRead locked(*impl_->db);
    return tablePages(*impl_);
}

void Table::scanRuns(std::span<const std::size_t> only,
                     std::span<const std::span<const std::uint32_t>> runs,
                     std::span<const Visitor> parts) const {
    const Impl& t = *impl_;
    const SharedRead locked(*t.db);
    scanRunsLocked(t, only, runs, parts);
}

namespace {

// Pages in one batch of an ordered scan: a megabyte of Jet4 pages, enough
// that handing batches out costs nothing beside reading them, few enough
// that the rows a batch makes stay small.
constexpr std::size_t kBatchPages = 256;

// Hands out the batches of an ordered scan and lets each batch's `done` run
// only after every earlier batch's. The earliest batch that fails stops the
// batches after it; the ones before it still finish and are done, as in a
// scan in one piece.
class BatchTurns {
  public:
    explicit BatchTurns(std::size_t batches) : batches_(batches), failed_(batches) {}

    // The next batch to read, or nullopt when none is left to a worker.
    std::optional<std::size_t> take() {
        const std::lock_guard lock(mutex_);
        if (next_ >= std::min(batches_, failed_.load()))
            return std::nullopt;
        return next_++;
    }
    // Whether a batch after the failed one is being read.
    bool stopped(std::size_t batch) const {
        return failed_.load(std::memory_order_relaxed) < batch;
    }
    // Waits until `batch` is the next to be done; false when an earlier
    // batch failed instead.
    bool awaitTurn(std::size_t batch) {
        std::unique_lock lock(mutex_);
        turns_.wait(lock, [&] { return nextDone_ == batch || failed_.load() < batch; });
        return failed_.load() >= batch;
    }
    void finish() {
        const std::lock_guard lock(mutex_);
        ++nextDone_;
        turns_.notify_all();
    }
    void fail(std::size_t batch, std::exception_ptr error) {
        const std::lock_guard lock(mutex_);
        if (batch < failed_.load()) {
            failed_.store(batch);
            fault_ = std::move(error);
        }
        turns_.notify_all();
    }
    void rethrow() const {
        if (fault_)
            std::rethrow_exception(fault_);
    }

  private:
    const std::size_t batches_;
    std::mutex mutex_;
    std::condition_variable turns_;
    std::size_t next_ = 0;     // the batch the next idle worker takes
    std::size_t nextDone_ = 0; // the batch whose `done` runs next
    std::atomic<std::size_t> failed_;
    std::exception_ptr fault_;
};

} // namespace

void Table::scanInBatches(std::span<const std::size_t> only, std::span<const Visitor> workers,
                          const BatchDone& done) const {
    if (workers.empty())
        return;
    const Impl& t = *impl_;
    // As in the scan in parts, the calling thread's lock covers every batch.
    const SharedRead locked(*t.db);
    const std::vector<std::uint32_t> pages = tablePages(t);
    BatchTurns turns((pages.size() + kBatchPages - 1) / kBatchPages);
    const auto work = [&](std::size_t worker) {
        PageGate::Runs runs;
        while (const std::optional<std::size_t> batch = turns.take()) {
            const std::size_t first = *batch * kBatchPages;
            const auto part =
                std::span(pages).subspan(first, std::min(kBatchPages, pages.size() - first));
            try {
                scanPages(t, &only, part, runs, workers[worker],
                          [&] { return turns.stopped(*batch); });
            } catch (...) {
                turns.fail(*batch, std::current_exception());
                return;
            }
            if (!turns.awaitTurn(*batch))
                return;
            // The batches after this one wait for their turn, so `done` runs
            // alone without the lock, which idle workers need meanwhile.
            try {
                done(worker);
            } catch (...) {
                turns.fail(*batch, std::current_exception());
                return;
            }
            turns.finish();
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (std::size_t worker = 1; worker < workers.size(); ++worker)
            helpers.emplace_back(work, worker);
    } catch (...) {
        // No thread to spare: the workers started take every batch.
    }
    work(0);
    for (std::thread& helper : helpers)
        helper.join();
    turns.rethrow();
}

namespace {

// The name of the property holding a calculated column's result type.
constexpr std::string_view kResultTypeProperty = "ResultType";

bool knownResultType(std::uint8_t type) {
    switch (static_cast<ColumnType>(type)) {
    case ColumnType::Boolean:
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Currency:
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::Text:
    case ColumnType::Memo:
    case ColumnType::Guid:
    case ColumnType::Numeric:
    case ColumnType::BigInt:
    case ColumnType::ExtendedDateTime:
        return true;
    default:
        return false;
    }
}

// A calculated column's definition may name a type other than its result's
// (Access leaves it as it was when the expression changes); the result type
// Access reads it as is the column's ResultType property, in the table's
// catalog row. Without one the definition's type stands.
void applyResultTypes(const std::shared_ptr<const Database::Impl>& db, RowRef catalogRow,
                      Table::Impl& table) {
    auto catalog = std::make_shared<Table::Impl>();
    catalog->db = db;
    catalog->name = "MSysObjects";
    readTableDefinition(*db, format::kCatalogPage, *catalog);
    const std::optional<std::size_t> lvProp = Table(catalog).findColumn("LvProp");
    if (!lvProp)
        return;
    PageGate::Runs& runs = db->gate.ownRuns();
    const DataPage page = tablePage(*catalog, catalogRow.page, runs);
    const std::optional<LiveRow> row = liveRow(*catalog, page, catalogRow.row, runs);
    if (!row)
        page.page().fail("row " + std::to_string(catalogRow.row) + ", the catalog row of table " +
                         table.name + ", is gone");
    RowDecoder decoder(*catalog, nullptr, runs);
    const std::span<const std::uint8_t> blob =
        decoder.storedValue(row->bytes, row->where, row->at, *lvProp);
    if (blob.empty())
        return;
    std::vector<format::PropertyBlock> blocks;
    try {
        blocks = format::parseProperties(blob, db->version == Version::Jet3, *db->codePage);
    } catch (const format::PropertyFault& e) {
        db->fail("table " + table.name + ": its properties " + e.what());
    }
    for (Column& column : table.columns) {
        if (!column.calculated())
            continue;
        for (const format::PropertyBlock& block : blocks) {
            if (block.kind != format::PropertyBlock::Kind::Column ||
                !sameName(block.name, column.name))
                continue;
            for (const format::Property& p : block.properties)
                if (p.name == kResultTypeProperty && !p.value.empty() &&
                    knownResultType(p.value[0]))
                    column.type = static_cast<ColumnType>(p.value[0]);
        }
    }
}

} // namespace

Database::Database(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Database Database::openBytes(std::string name, std::vector<std::uint8_t> bytes) {
    auto impl = std::make_shared<Impl>(std::filesystem::path(name), name, std::move(bytes));
    readHeader(*impl);
    readCatalog(impl);
    return Database(std::move(impl));
}

Database Database::open(const std::filesystem::path& path, Reading reading) {
    const std::string name = messageName(path);
    if (reading == Reading::OnDemand) {
        const std::filesystem::path resolved = resolveDatabasePath(path);
        // A device or a FIFO is refused before it is opened.
        if (const std::string kind = notRegularFile(resolved); !kind.empty())
            throw Error(name + ": " + kind + ", not a database file");
        const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            throw Error(name + ": cannot open the file: " + errnoText(errno));
        auto impl = std::make_shared<Impl>(path, name, fd);
        const SharedRead locked(*impl);
        readHeader(*impl);
        readCatalog(impl);
        return Database(std::move(impl));
    }
    DatabaseFile file = readDatabaseFile(path);
    auto impl = std::make_shared<Impl>(path, name, std::move(file.bytes), file.size);
    readHeader(*impl);
    readCatalog(impl);
    return Database(std::move(impl));
}

Version Database::version() const {
    return impl_->version;
}
const std::filesystem::path& Database::path() const {
    return impl_->path;
}

std::uint16_t Database::codePage() const {
    return impl_->version == Version::Jet3 ? impl_->codePage->codePage() : 1200;
}

std::vector<std::string> Database::tableNames() const {
    std::vector<std::string> names;
    for (const CatalogEntry& e : impl_->tables)
        if (e.user)
            names.push_back(e.name);
    return names;
}

std::vector<std::string> Database::systemTableNames() const {
    std::vector<std::string> names;
    for (const CatalogEntry& e : impl_->tables)
        if (!e.user)
            names.push_back(e.name);
    return names;
}

Table Database::table(std::string_view name) const {
    const SharedRead locked(*impl_);
    const std::string folded = foldCase(name);
    const CatalogEntry* found = nullptr;
    for (const CatalogEntry& e : impl_->tables) {
        if (foldCase(e.name) != folded)
            continue;
        // A user table wins over a system object of the same name.
        if (found == nullptr || (e.user && !found->user))
            found = &e;
    }
    if (found == nullptr) {
        for (const LinkedTable& link : impl_->linkedTables)
            if (foldCase(link.name) == folded)
                impl_->fail(link.name + " is a linked table: its rows are in " +
                            linkedSource(link) + ", not in this file");
        // The names there are, so that a misspelt one is seen at once.
        const std::vector<std::string> names = tableNames();
        std::string there = names.empty() ? "; it has no tables of its own" : "; its tables are ";
        for (std::size_t i = 0; i < names.size(); ++i)
            there += (i ? ", " : "") + names[i];
        impl_->fail("no table named " + std::string(name) + there);
    }
    auto t = std::make_shared<Table::Impl>();
    t->db = impl_;
    t->name = found->name;
    readTableDefinition(*impl_, found->tdefPage, *t);
    if (std::any_of(t->columns.begin(), t->columns.end(),
                    [](const Column& c) { return c.calculated(); }))
        applyResultTypes(impl_, found->row, *t);
    return Table(std::move(t));
}

Table::Table(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

std::shared_ptr<const Table::Impl> tableImpl(const Table& table) {
    return table.impl_;
}

const std::string& Table::name() const {
    return impl_->name;
}
const std::vector<Column>& Table::columns() const {
    return impl_->columns;
}
std::uint32_t Table::storedRowCount() const {
    return impl_->rowCount;
}

std::optional<std::size_t> Table::findColumn(std::string_view name) const {
    const std::string folded = foldCase(name);
    for (std::size_t i = 0; i < impl_->columns.size(); ++i)
        if (foldCase(impl_->columns[i].name) == folded)
            return i;
    return std::nullopt;
}

void Table::scan(const Visitor& visit) const {
    scanTable(*impl_, nullptr, visit);
}

void Table::scan(std::span<const std::size_t> only, const Visitor& visit) const {
    scanTable(*impl_, &only, visit);
}

void Table::readRow(RowRef ref, std::span<const std::size_t> only, const Visitor& visit) const {
    const SharedRead locked(*impl_->db);
    PageGate::Runs& runs = impl_->db->gate.ownRuns();
    const DataPage page = tablePage(*impl_, ref.page, runs);
    const std::optional<LiveRow> row = liveRow(*impl_, page, ref.row, runs);
    if (!row)
        page.page().fail("row " + std::to_string(ref.row) + " is deleted or is not a row's header");
    RowDecoder decoder(*impl_, &only, runs);
    visitRow(decoder, *row, ref, visit);
}

} // namespace jet

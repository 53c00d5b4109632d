/*
 * Saves new values into one row, and answers what a caller asks around a save: which header a row
 * number means, whether the file can be changed, and how it looks now. The single-column calls
 * feed the multi-column one, which opens a Save, checks and encodes every value, takes the row
 * apart, swaps in the new cells and places the rebuilt row. The changes stay in the Save's pages
 * until the final commit, so an error before it writes none of them.
 */
#include "jet/save/updater.h"

#include "jet/base/error.h"
#include "jet/base/file_lock.h"
#include "jet/format/writer_format.h"
#include "jet/save/row_steps.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace jet {

RowRef rowInTableOrder(const Database& db, std::string_view table, std::uint64_t number) {
    const Table t = db.table(table);
    // The catalog and its companions describe the file itself: Access
    // keeps them, and a hand-made change can make every table unreadable.
    const std::vector<std::string> userTables = db.tableNames();
    if (std::find(userTables.begin(), userTables.end(), t.name()) == userTables.end())
        throw Error(messageName(db.path()) + ": " + t.name() +
                    " is a table of the system catalog; its rows are not changed by hand");
    // The scan ends at the row: the rows after it need not be read.
    struct Found {};
    // Raised before it is compared, so number 0 matches no row. For number 3, the third row brings
    // it to 3, is kept and ends the scan; for number 7 in a table of 5 rows the scan runs out, and
    // the message reports 5.
    std::uint64_t seen = 0;
    std::optional<RowRef> found;
    try {
        t.scan(std::span<const std::size_t>(), [&](const RowView& v) {
            if (++seen == number) {
                found = v.ref;
                throw Found();
            }
        });
    } catch (const Found&) {
    }
    if (number == 0 || !found)
        throw Error(messageName(db.path()) + ": table " + t.name() + " has no row " +
                    std::to_string(number) + " (it has " + std::to_string(seen) + ")");
    return *found;
}

std::optional<FileStamp> fileStamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // The exact field stays false: this only reads the time, and only a save that set it can vouch
    // for it.
    FileStamp stamp;
    stamp.device = std::uint64_t(st.st_dev);
    stamp.inode = std::uint64_t(st.st_ino);
    stamp.size = std::int64_t(st.st_size);
    stamp.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return stamp;
}

void checkChangeable(const std::filesystem::path& path, std::string_view password) {
    const std::string fileName = messageName(path);
    // Said as a read says it: a directory is not a short database.
    if (const std::string kind = notRegularFile(resolveDatabasePath(path)); !kind.empty())
        throw Error(fileName + ": " + kind + ", not a database file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error(fileName + ": cannot open the file: " + errnoText(errno));
    // The version is not known yet, so a whole Jet4 page is asked for. A shorter file gives fewer
    // bytes, and the buffer is then cut to those, so that its zero filling is not taken for header
    // content.
    update::Page page0(kJet4Writer.read->pageSize);
    in.read(reinterpret_cast<char*>(page0.data()), static_cast<std::streamsize>(page0.size()));
    page0.resize(static_cast<std::size_t>(in.gcount()));
    Version version{};
    update::changeableHeader(page0, fileName, password, version);
}

UpdateReport updateField(const std::filesystem::path& path, RowRef ref, std::string_view columnName,
                         const std::optional<std::string>& value, FileCalls& calls,
                         std::string_view password) {
    return updateFields(path, ref, {{std::string(columnName), value}}, {}, calls, password);
}

UpdateReport updateField(const std::filesystem::path& path, RowRef ref, std::string_view columnName,
                         const std::optional<std::string>& value,
                         const std::vector<FieldValue>& expected, FileCalls& calls,
                         std::string_view password) {
    return updateFields(path, ref, {{std::string(columnName), value}}, expected, calls, password);
}

UpdateReport updateFields(const std::filesystem::path& path, RowRef ref,
                          const std::vector<FieldValue>& changes,
                          const std::vector<FieldValue>& expected, FileCalls& calls,
                          std::string_view password) {
    using namespace update;
    Save save(path, calls, password);
    if (changes.empty())
        save.fail("no column to change was named");
    Pages& pages = save.pages();
    const RowPage header = expectedRowHeader(pages, ref, !expected.empty());
    FieldChange change{pages, save.fileName(), save.jet3(), ref,
                       readTableSpace(pages, header.owner(), save.codePage())};
    const std::vector<const Column*> readColumns = expectedColumns(change, expected);

    // Every value is checked against its column before anything changes.
    std::vector<std::pair<const Column*, std::optional<std::string>>> columns;
    std::vector<Page> stored;
    for (const FieldValue& v : changes) {
        change.column = &changeableColumn(change, v.column);
        // Compares the columns found, not the names given, so two spellings that lead to the same
        // column are caught too.
        for (const auto& [seen, value] : columns)
            if (seen == change.column)
                change.fail("column " + seen->name + " is named twice");
        columns.emplace_back(change.column, v.value);
        stored.push_back(encodeValue(change, v.value, save.codePage()));
    }
    change.data = locateData(change, header);

    // A row written before some of the table's columns were added is
    // written anew with every column, the ones it lacked NULL.
    RowEdit parts = widenedRow(change, readRowData(change));
    // Must come before the loop, while parts still holds the old values. The new ones go along
    // because a column that already has its new value is no conflict.
    checkExpected(change, parts, expected, readColumns, columns, save.codePage());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        change.column = columns[i].first;
        // The column is set in change first, since newCell is not told it otherwise. Cells made
        // earlier in the loop are already in parts by now.
        Page cell = newCell(change, parts, columns[i].second, stored[i]);
        parts.segments[change.column->varIndex] = std::move(cell);
        parts.setPresent(change.column->number, columns[i].second.has_value());
    }
    const Page row = parts.build();
    // The full length is known only once every new cell is in, so it is checked here, before the
    // row is placed.
    checkRowSize(change, row);
    placeRow(change, row);
    return save.commit();
}

} // namespace jet

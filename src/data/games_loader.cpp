#include "games_loader.h"

#include "jet/file/journal.h"
#include "jet/read/database.h"

#include <QFile>
#include <algorithm>
#include <initializer_list>
#include <thread>
#include <vector>

namespace {

// The stored count is only a hint; a damaged header must not make us reserve
// more than a sane table could need before a single row has been read.
constexpr std::uint32_t maxReservedRecords = 1u << 20;

// Fewer rows than this are read on one thread: starting others costs more.
constexpr std::size_t parallelReadRecords = 50'000;
constexpr std::size_t maxReadParts = 4;

} // namespace

GamesReader::GamesReader(std::filesystem::path path, const QString& recordSource)
    : path_(std::move(path)), tableName_(recordSource.toStdString()) {
    open();
}

void GamesReader::open() {
    const jet::Database database = jet::Database::open(path_, jet::Reading::OnDemand);
    jet::Table table = database.table(tableName_);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const std::optional<std::size_t> column = table.findColumn(gameFieldNames[i]);
        if (!column)
            throw jet::Error(path_.filename().string() + ": table " + table.name() +
                             " has no field \"" + std::string(gameFieldNames[i]) + "\"");
        columns_[i] = *column;
    }
    jet3_ = database.version() == jet::Version::Jet3;
    table_ = std::move(table);
}

void GamesReader::reopen() {
    table_.reset(); // lets go of the old file first
    open();
}

RecordReader::Fields GamesReader::read(jet::RowRef where) {
    if (!table_)
        open(); // a reopen that failed
    Fields fields;
    table_->readRow(where, columns_, [&fields](const jet::RowView& row) {
        for (std::size_t i = 0; i < fields.size() && i < row.cells.size(); ++i)
            if (!row.cells[i].null)
                fields[i] = std::string(row.cells[i].text);
    });
    return fields;
}

int GamesReader::fieldLimit(GameField field) const {
    const jet::Column& stored = table_->columns()[column(field)];
    if (stored.type != jet::ColumnType::Text)
        return 0;
    return stored.length / (jet3_ ? 1 : 2);
}

LoadedGames loadGames(const std::shared_ptr<GamesReader>& reader) {
    const jet::Table& table = reader->table();
    const std::size_t expected = std::min(table.storedRowCount(), maxReservedRecords);
    // A large table is read in parts at once, one a core, each into a
    // builder of its own; the parts are put back together in table order.
    const std::size_t parts =
        expected < parallelReadRecords
            ? 1
            : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, maxReadParts);
    std::vector<RecordSet::Builder> builders;
    std::vector<NameHeadsBuilder> heads(parts);
    builders.reserve(parts);
    for (std::size_t p = 0; p < parts; ++p) {
        builders.emplace_back(std::initializer_list<GameField>{GameField::NameOfGame}, reader);
        // The first builder takes the whole table in the end; the others
        // hold their part only until then.
        if (p == 0) {
            builders[p].reserveRecords(expected);
            heads[p].reserve(expected);
        } else {
            builders[p].reserveRecords(expected / parts + expected / 16, false);
            heads[p].reserve(expected / parts + expected / 16);
        }
    }
    std::vector<jet::Table::Visitor> visitors;
    for (std::size_t p = 0; p < parts; ++p)
        visitors.emplace_back([&builder = builders[p], &names = heads[p]](const jet::RowView& row) {
            builder.addLocation(row.ref);
            const bool null = row.cells.empty() || row.cells[0].null;
            const std::string_view name = null ? std::string_view() : row.cells[0].text;
            builder.addCell(null, name);
            names.add(null ? std::nullopt : std::optional(name));
        });
    const std::size_t name[] = {reader->column(GameField::NameOfGame)};
    table.scan(name, visitors);
    for (std::size_t p = 1; p < parts; ++p) {
        builders[0].append(std::move(builders[p]));
        heads[0].append(std::move(heads[p]));
    }
    LoadedGames loaded{builders[0].finish(), heads[0].heads(), heads[0].collated(),
                       heads[0].starts()};
    for (int f = 0; f < gameFieldCount; ++f)
        loaded.records.setFieldLimit(GameField(f), reader->fieldLimit(GameField(f)));
    return loaded;
}

LoadedGames loadGamesFrom(const std::filesystem::path& path, const QString& recordSource) {
    // What an interrupted save left half written is rolled back before
    // anything is read.
    jet::recoverInterruptedUpdate(path);
    return loadGames(std::make_shared<GamesReader>(path, recordSource));
}

RecordSet loadRecordSet(const std::filesystem::path& path, const QString& recordSource) {
    return loadGamesFrom(path, recordSource).records;
}

std::optional<bool> holdsSameGames(const std::filesystem::path& path, const QString& recordSource,
                                   const RecordSet& held, const std::atomic<bool>& stop) {
    // Thrown from inside the scan, which then lets go of the file.
    struct Stopped {};
    struct Differs {};
    // The held records in table order are the rows of the view, which our
    // own saves may have made other than the order of the store.
    const auto count = std::size_t(held.rowCount());
    const bool placed = count == 0 || held.locationAt(held.record(0)).has_value();
    std::size_t next = 0;
    try {
        const GamesReader reader(path, recordSource);
        const std::size_t name[] = {reader.column(GameField::NameOfGame)};
        reader.table().scan(name, [&](const jet::RowView& row) {
            if (stop.load(std::memory_order_relaxed))
                throw Stopped();
            if (next >= count)
                throw Differs();
            const RecordSet::Record r = held.record(int(next++));
            if (placed && held.locationAt(r) != row.ref)
                throw Differs();
            const bool null = row.cells.empty() || row.cells[0].null;
            if (null != held.isNullAt(r, GameField::NameOfGame) ||
                (!null && row.cells[0].text != held.utf8At(r, GameField::NameOfGame)))
                throw Differs();
        });
    } catch (const Stopped&) {
        return std::nullopt;
    } catch (const Differs&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
    return next == count;
}

std::filesystem::path toFilesystemPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    const QByteArray encoded = QFile::encodeName(path);
    return std::filesystem::path(std::string(encoded.constData(), std::size_t(encoded.size())));
#endif
}

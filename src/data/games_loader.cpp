#include "games_loader.h"

#include "jet/database.h"
#include "jet/journal.h"

#include <QFile>
#include <algorithm>
#include <array>

namespace {

// The stored count is only a hint; a damaged header must not make us reserve
// more than a sane table could need before a single row has been read.
constexpr std::uint32_t maxReservedRecords = 1u << 20;

} // namespace

RecordSet loadGames(const jet::Table& table, const std::string& fileName, bool jet3) {
    std::array<std::size_t, gameFieldCount> columns{};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::optional<std::size_t> column = table.findColumn(gameFieldNames[i]);
        if (!column)
            throw jet::Error(fileName + ": table " + table.name() + " has no field \"" +
                             std::string(gameFieldNames[i]) + "\"");
        columns[i] = *column;
    }

    RecordSet::Builder builder;
    builder.reserveRecords(std::min(table.storedRowCount(), maxReservedRecords));
    table.scan(columns, [&builder](const jet::RowView& row) {
        builder.addLocation(row.ref);
        for (std::size_t i = 0; i < gameFieldCount; ++i) {
            if (i < row.cells.size())
                builder.addCell(row.cells[i].null, row.cells[i].text);
            else
                builder.addCell(true, {});
        }
    });
    RecordSet set = builder.finish();
    const jet::Column& comments = table.columns()[columns[std::size_t(GameField::Comments)]];
    if (comments.type == jet::ColumnType::Text)
        set.setCommentsLimit(comments.length / (jet3 ? 1 : 2));
    return set;
}

RecordSet loadRecordSet(const std::filesystem::path& path, const QString& recordSource) {
    // What an interrupted save left half written is rolled back before
    // anything is read.
    jet::recoverInterruptedUpdate(path);
    const jet::Database database = jet::Database::open(path);
    const jet::Table table = database.table(recordSource.toStdString());
    return loadGames(table, path.filename().string(), database.version() == jet::Version::Jet3);
}

std::filesystem::path toFilesystemPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    const QByteArray encoded = QFile::encodeName(path);
    return std::filesystem::path(std::string(encoded.constData(), std::size_t(encoded.size())));
#endif
}

#include "game_list_model.h"

#include "data_source.h"

GameListModel::GameListModel(DataSource& source, QObject* parent)
    : QAbstractTableModel(parent), source_(source) {
    connect(&source_, &DataSource::recordSetAboutToChange, this, [this] { beginResetModel(); });
    connect(&source_, &DataSource::recordSetChanged, this, [this] {
        marked_ = -1;
        endResetModel();
    });
    connect(&source_, &DataSource::currentRowChanged, this, &GameListModel::markCurrent);
    connect(&source_, &DataSource::fieldChanged, this, [this](int row, GameField field) {
        if (field != GameField::NameOfGame)
            return;
        const QModelIndex changed = index(row, NameOfGame);
        emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::ToolTipRole});
    });
}

void GameListModel::markCurrent(int row) {
    const int previous = marked_;
    // Set before the signals go out, because a view may call headerData() back at once. Going from
    // row 2 to 5 refreshes both headers; going to -1 refreshes only 2.
    marked_ = row;
    if (previous >= 0 && previous < rowCount())
        emit headerDataChanged(Qt::Vertical, previous, previous);
    if (row >= 0 && row < rowCount() && row != previous)
        emit headerDataChanged(Qt::Vertical, row, row);
}

bool GameListModel::isInside(const QModelIndex& index) const {
    return index.isValid() && index.model() == this && !index.parent().isValid() &&
           index.row() < rowCount() && index.column() < columnCount();
}

int GameListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : source_.rowCount();
}

int GameListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant GameListModel::data(const QModelIndex& index, int role) const {
    if (!isInside(index))
        return {};
    // The tip is the whole name: the list shows only as much of a long
    // name as its column holds, and the view shows the tip only then.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || index.column() != NameOfGame)
        return {};
    return source_.text(index.row(), GameField::NameOfGame);
}

QVariant GameListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section == NameOfGame ? QStringLiteral("Name Of Game") : QString();
    // Without the lower bound, section -1 would match a marked_ of -1.
    return section == marked_ && section >= 0 && section < rowCount() ? currentMarker : QString();
}

QModelIndexList GameListModel::match(const QModelIndex& start, int role, const QVariant& value,
                                     int hits, Qt::MatchFlags flags) const {
    const auto walk = [&] { return QAbstractTableModel::match(start, role, value, hits, flags); };
    if (role != Qt::DisplayRole || hits != 1 || flags != (Qt::MatchStartsWith | Qt::MatchWrap) ||
        !isInside(start) || value.metaType() != QMetaType::fromType<QString>())
        return walk();
    const QString prefix = value.toString();
    // The second column holds no value, which no text matches, not even an
    // empty one.
    if (start.column() != NameOfGame)
        return {};
    // From the start to the last row, then from the first row to the start.
    for (const auto& [from, end] :
         {std::pair{start.row(), rowCount()}, std::pair{0, start.row()}}) {
        const std::optional<int> row = source_.firstRowStartingWith(prefix, from);
        if (!row)
            return walk();
        if (*row < 0 || *row >= end)
            continue;
        const QModelIndex found = index(*row, NameOfGame);
        // The index folds letter case as the search does; the view's rule is
        // Qt's own, and where the two part, the walk decides.
        if (!found.data().toString().startsWith(prefix, Qt::CaseInsensitive))
            return walk();
        return {found};
    }
    return {};
}

Qt::ItemFlags GameListModel::flags(const QModelIndex& index) const {
    if (!isInside(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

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
    return section == marked_ && section >= 0 && section < rowCount() ? currentMarker : QString();
}

Qt::ItemFlags GameListModel::flags(const QModelIndex& index) const {
    if (!isInside(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

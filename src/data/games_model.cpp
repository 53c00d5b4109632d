/*
 * Maps each record to a row and each GameField to the column of the same number, keeping no copy
 * of the data. Reads go straight to the source, and an edited comment is handed back to it through
 * setData(). Views hear of a changed cell only through the source's fieldChanged signal, since
 * setData() emits nothing itself.
 */
#include "games_model.h"

#include "data_source.h"

GamesModel::GamesModel(DataSource& source, QObject* parent)
    : QAbstractTableModel(parent), source_(source) {
    connect(&source_, &DataSource::recordSetAboutToChange, this, [this] { beginResetModel(); });
    connect(&source_, &DataSource::recordSetChanged, this, [this] { endResetModel(); });
    connect(&source_, &DataSource::fieldChanged, this, [this](int row, GameField field) {
        const QModelIndex changed = index(row, static_cast<int>(field));
        // Both roles are named because data() answers them with the same text.
        emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
    });
}

bool GamesModel::isInside(const QModelIndex& index) const {
    // The bounds are asked afresh, so an index kept from a longer record set is turned down.
    return index.isValid() && index.model() == this && !index.parent().isValid() &&
           index.row() < rowCount() && index.column() < columnCount();
}

int GamesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : source_.rowCount();
}

int GamesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : gameFieldCount;
}

QVariant GamesModel::data(const QModelIndex& index, int role) const {
    if (!isInside(index))
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    // NULL shows as empty text in a box, so it is an empty string here.
    QString text = source_.text(index.row(), static_cast<GameField>(index.column()));
    return text.isNull() ? QString(QLatin1String("")) : text;
}

bool GamesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // flags() alone decides what may be edited. It grants that only to the Comments column, which
    // is why the field below can be a constant; widening flags() means changing that too.
    if (!isInside(index) || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    return source_.setText(index.row(), GameField::Comments, value.toString());
}

QVariant GamesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= gameFieldCount)
        return {};
    const std::string_view name = fieldName(static_cast<GameField>(section));
    // The length is passed because a string_view need not end in a null character.
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

Qt::ItemFlags GamesModel::flags(const QModelIndex& index) const {
    if (!isInside(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == static_cast<int>(GameField::Comments))
        f |= Qt::ItemIsEditable;
    return f;
}

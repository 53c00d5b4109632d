#pragma once

#include <QAbstractTableModel>

class DataSource;

// The game list's view of the data source: one row per record, a first
// column with the game's name and a second column bound to no field. The
// vertical header is the record selector, marking the current record.
// Nothing here is editable.
class GameListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { NameOfGame, Unbound, ColumnCount };

    // What the record selector shows beside the current record.
    static inline const QString currentMarker = QStringLiteral("\u25B6");

    explicit GameListModel(DataSource& source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A view's keyboard search (a prefix of the names, letter case ignored,
    // the first match from a row on, wrapping to the first row) finds its
    // row through the data source's index of the names, not by reading the
    // rows one by one; any other match is Qt's.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith |
                                                                Qt::MatchWrap)) const override;

  private:
    // A valid index of this model, inside the current rows and columns.
    bool isInside(const QModelIndex& index) const;
    void markCurrent(int row);

    DataSource& source_;
    int marked_ = -1;
};

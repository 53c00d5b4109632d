#pragma once

#include "games/game_field.h"

#include <QAbstractTableModel>

class DataSource;

// The data source's record set as a table of the eighteen Games fields, one
// column per field in GameField order: what the bound boxes map to. Only the
// comment is editable.
class GamesModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit GamesModel(DataSource& source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    // A valid index of this model, inside the current rows and columns.
    bool isInside(const QModelIndex& index) const;
    DataSource& source_;
};

#pragma once

#include "data/word_finder.h"

#include <QAbstractTableModel>
#include <optional>
#include <unordered_map>

// The games a word search found, a row each: the game's name, the field the
// words were found in and that field's text. Only the rows looked at are
// read, each once, so that a search that finds a million games costs what
// its count costs.
class FoundGamesModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { NameColumn, FieldColumn, TextColumn, ColumnCount };

    explicit FoundGamesModel(QObject* parent = nullptr);

    // The finder the rows' fields are read through, and what it found.
    void setResults(WordFinder* finder, std::optional<WordFinder::Results> results);
    std::optional<WordFinder::Result> result(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    const WordFinder::Fields& fieldsOf(int row) const;

    WordFinder* finder_ = nullptr;
    std::optional<WordFinder::Results> results_;
    mutable std::unordered_map<int, WordFinder::Fields> read_;
};

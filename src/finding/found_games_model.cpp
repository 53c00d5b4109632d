/*
 * Serves the results of a word search to a table view, reading a game's texts when a cell first
 * needs them. setResults swaps in a new answer, and data() takes the place and field of a row from
 * it. The texts come through fieldsOf, which asks the finder and keeps the answer in read_ by row
 * number.
 */
#include "found_games_model.h"

namespace {

QString fieldCaption(GameField field) {
    const std::string_view name = fieldName(field);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// A text on one line of the list.
QString oneLine(const std::optional<std::string>& utf8) {
    // A missing text becomes an empty one. A CR LF pair turns into two blanks.
    QString text = utf8 ? QString::fromStdString(*utf8) : QString();
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

} // namespace

FoundGamesModel::FoundGamesModel(QObject* parent) : QAbstractTableModel(parent) {}

void FoundGamesModel::setResults(WordFinder* finder, std::optional<WordFinder::Results> results) {
    beginResetModel();
    finder_ = finder;
    results_ = std::move(results);
    // The cache is keyed by row, and after the swap a row may stand for another game.
    read_.clear();
    endResetModel();
}

std::optional<WordFinder::Result> FoundGamesModel::result(int row) const {
    // Takes any row, including the -1 of an invalid index, and answers nothing outside the
    // results.
    if (!results_ || row < 0 || std::size_t(row) >= results_->size())
        return std::nullopt;
    return results_->at(std::size_t(row));
}

int FoundGamesModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !results_)
        return 0;
    // Qt counts rows in int, so a larger answer is capped rather than wrapping to a negative
    // count.
    return int(
        std::min<std::size_t>(results_->size(), std::size_t(std::numeric_limits<int>::max())));
}

int FoundGamesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// The row must be within results_, which data() checks first. The reference lasts until read_ is
// cleared, which a later call for an uncached row may do.
const WordFinder::Fields& FoundGamesModel::fieldsOf(int row) const {
    const auto known = read_.find(row);
    if (known != read_.end())
        return known->second;
    // What was read is kept for the rows shown; a long scroll starts again.
    if (read_.size() > 1024)
        read_.clear();
    std::optional<WordFinder::Fields> fields;
    if (finder_)
        fields = finder_->fields(results_->at(std::size_t(row)).where);
    // A read that gives nothing is kept as empty fields, so the row stays blank and is not asked
    // for again while cached.
    return read_.emplace(row, fields.value_or(WordFinder::Fields{})).first->second;
}

QVariant FoundGamesModel::data(const QModelIndex& index, int role) const {
    // rowCount() is 0 without results, so this also guards the access to results_ below.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
        return {};
    const WordFinder::Result found = results_->at(std::size_t(index.row()));
    switch (index.column()) {
    case NameColumn:
        return oneLine(fieldsOf(index.row())[std::size_t(GameField::NameOfGame)]);
    case FieldColumn:
        // Needs no read through the finder: the field is part of the result itself.
        return fieldCaption(found.field);
    default:
        return oneLine(fieldsOf(index.row())[std::size_t(found.field)]);
    }
}

QVariant FoundGamesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return tr("Game");
    case FieldColumn:
        return tr("Found In");
    case TextColumn:
        return tr("Text");
    default:
        return {};
    }
}

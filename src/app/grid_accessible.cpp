/*
 * Answers a screen reader's questions about a GridView by translating between child numbers, row
 * and column pairs, and model indexes. The factory makes a table object for a view; that object
 * makes cell objects on demand, keeps their ids in a hash, and deletes them when the model changes
 * or it is itself destroyed. A cell stores its row and column and reads its text, place and state
 * from the view at each call. tellAccessibleFocus reports moves by child number, so its formula
 * must stay equal to the one in indexOfChild.
 */
#include "grid_accessible.h"

#include "grid_view.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>

namespace {

// One heading (row -1) or one cell of the grid.
class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
  public:
    GridCellAccessible(GridView* view, int row, int column)
        : view_(view), row_(row), column_(column) {}

    // The numbers are checked against the model at each call, since the model may have shrunk
    // after the cell was made. A heading's row of -1 passes the row test even in an empty table.
    // Callers of index() check this first.
    bool isValid() const override {
        const QAbstractItemModel* model = view_ ? view_->model() : nullptr;
        return model && row_ < model->rowCount(view_->rootIndex()) &&
               column_ < model->columnCount(view_->rootIndex());
    }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text kind) const override {
        if (!isValid() || (kind != QAccessible::Name && kind != QAccessible::Value))
            return {};
        if (row_ < 0)
            return view_->model()->headerData(column_, Qt::Horizontal).toString();
        return index().data().toString();
    }

    QRect rect() const override {
        if (!isValid())
            return {};
        if (row_ < 0) {
            // A heading is placed by the header widget and a cell by the viewport, so each is
            // mapped to the screen from its own widget.
            const QHeaderView* columns = view_->horizontalHeader();
            return QRect(columns->mapToGlobal(QPoint(columns->sectionViewportPosition(column_), 0)),
                         QSize(columns->sectionSize(column_), columns->height()));
        }
        const QRect shown = view_->visualRect(index());
        return QRect(view_->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }

    QAccessible::Role role() const override {
        return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid())
            return state;
        const QRect shown = row_ < 0 ? QRect() : view_->visualRect(index());
        // visualRect answers for rows far off the screen too, so overlap with the viewport decides
        // whether a cell shows. A cell in a hidden column has an empty rectangle and also counts
        // as invisible.
        if (row_ >= 0 && !view_->viewport()->rect().intersects(shown)) {
            state.invisible = true;
            state.offscreen = true;
        }
        if (row_ < 0)
            return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = isSelected();
        state.focused = view_->hasFocus() && view_->currentIndex() == index();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override {
        return row_ >= 0 && isValid() && view_->selectionModel() &&
               view_->selectionModel()->isSelected(index());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

  private:
    QModelIndex index() const { return view_->model()->index(row_, column_, view_->rootIndex()); }

    QPointer<GridView> view_;
    int row_;
    int column_;
};

// The grid itself: its children are the headings, then the cells row by row.
class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    explicit GridAccessible(GridView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~GridAccessible() override { forgetCells(); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The headings count as one row more than the model has: 4 rows of 3 columns make 15 children.
    int childCount() const override { return columnCount() * (rowCount() + 1); }
    QAccessibleInterface* child(int index) const override {
        const int columns = columnCount();
        if (index < 0 || columns == 0 || index >= childCount())
            return nullptr;
        // Row -1 is the headings. With 3 columns, child 2 is 2 / 3 - 1 = -1, the heading of column
        // 2, and child 7 is 7 / 3 - 1 = 1 and 7 % 3 = 1, the cell at row 1, column 1.
        return cell(index / columns - 1, index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto* cell =
            child ? const_cast<QAccessibleInterface*>(child)->tableCellInterface() : nullptr;
        if (!cell || child->parent() != this)
            return -1;
        // The inverse of child: with 3 columns, row 1, column 1 gives (1 + 1) * 3 + 1 = 7, and a
        // heading's row of -1 leaves just its column.
        return (cell->rowIndex() + 1) * columnCount() + cell->columnIndex();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? cell(index.row(), index.column()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        if (!view()->hasFocus() || !current.isValid())
            return nullptr;
        return cell(current.row(), current.column());
    }

    // The table's own questions.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // cell() makes an object for whatever numbers it is given, so the range is checked here.
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return nullptr;
        return cell(row, column);
    }
    int selectedCellCount() const override { return int(selected().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : selected())
            cells << cell(index.row(), index.column());
        return cells;
    }
    QString columnDescription(int column) const override {
        return model() ? model()->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int row) const override {
        return model() ? model()->headerData(row, Qt::Vertical).toString() : QString();
    }
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override {
        return model() ? model()->columnCount(view()->rootIndex()) : 0;
    }
    int rowCount() const override { return model() ? model()->rowCount(view()->rootIndex()) : 0; }
    QList<int> selectedColumns() const override {
        const QItemSelectionModel* selection = view()->selectionModel();
        return numbers(selection ? selection->selectedColumns() : QModelIndexList(),
                       &QModelIndex::column);
    }
    QList<int> selectedRows() const override {
        const QItemSelectionModel* selection = view()->selectionModel();
        // Qt lists a row here only when all its columns are selected, with one index for each such
        // row, so no row number repeats.
        return numbers(selection ? selection->selectedRows() : QModelIndexList(),
                       &QModelIndex::row);
    }
    bool isColumnSelected(int column) const override {
        return view()->selectionModel() &&
               view()->selectionModel()->isColumnSelected(column, view()->rootIndex());
    }
    bool isRowSelected(int row) const override {
        return view()->selectionModel() &&
               view()->selectionModel()->isRowSelected(row, view()->rootIndex());
    }
    // Selecting a row is choosing it, as a click does: it becomes current.
    bool selectRow(int row) override {
        if (row < 0 || row >= rowCount())
            return false;
        view()->setCurrentIndex(model()->index(row, 0, view()->rootIndex()));
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // A cell holds plain numbers, so after rows move it would describe another record; a change of
    // the model therefore drops them all, and they are made again when next asked for.
    void modelChange(QAccessibleTableModelChangeEvent*) override { forgetCells(); }

  private:
    GridView* view() const { return static_cast<GridView*>(widget()); }
    QAbstractItemModel* model() const { return view()->model(); }
    static QList<int> numbers(const QModelIndexList& indexes, int (QModelIndex::*which)() const) {
        QList<int> numbers;
        for (const QModelIndex& index : indexes)
            numbers << (index.*which)();
        return numbers;
    }
    QModelIndexList selected() const {
        return view()->selectionModel() ? view()->selectionModel()->selectedIndexes()
                                        : QModelIndexList();
    }

    // Gives the one object for a place, making it at the first request. The row plus one fills the
    // key's high 32 bits and the column the low 32: column 2 has key 2 as a heading and 4294967298
    // in row 0. An id whose object Qt no longer knows is passed over, and the new id replaces it.
    QAccessibleInterface* cell(int row, int column) const {
        const quint64 key = (quint64(quint32(row + 1)) << 32) | quint32(column);
        if (const auto known = cells_.constFind(key); known != cells_.cend())
            if (QAccessibleInterface* kept = QAccessible::accessibleInterface(*known))
                return kept;
        auto* made = new GridCellAccessible(view(), row, column);
        // Registering hands the object to Qt's cache, which keeps it until forgetCells deletes it
        // by its id.
        cells_.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    void forgetCells() {
        // This deletes the cell objects themselves, so a pointer got from cell() must not be kept
        // past a model change.
        for (const QAccessible::Id id : std::as_const(cells_))
            QAccessible::deleteAccessibleInterface(id);
        cells_.clear();
    }

    mutable QHash<quint64, QAccessible::Id> cells_;
};

QList<QAccessibleInterface*> GridCellAccessible::columnHeaderCells() const {
    QAccessibleInterface* grid = parent();
    if (!grid || !isValid())
        return {};
    // The headings come first among the children, so a column's number is also its heading's child
    // number.
    return {grid->child(column_)};
}

QAccessibleInterface* makeGridAccessible(const QString& className, QObject* object) {
    // Qt may ask with the name of each class an object derives from; another name gets null, so
    // that Qt can go on looking. The match on the name is what the cast to GridView rests on.
    if (className == QLatin1String("GridView") && object && object->isWidgetType())
        return new GridAccessible(static_cast<GridView*>(object));
    return nullptr;
}

} // namespace

void installGridAccessibility() {
    // Each GridView constructor calls this, but a static's initializer runs once, so the factory
    // is installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(makeGridAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

void tellAccessibleFocus(GridView* view, const QModelIndex& current) {
    if (!QAccessible::isActive() || !current.isValid() || !view->hasFocus())
        return;
    QAccessibleEvent event(view, QAccessible::Focus);
    // Counted as in indexOfChild, headings first: with 3 columns, row 4, column 1 is 5 * 3 + 1 =
    // 16.
    event.setChild((current.row() + 1) * view->model()->columnCount(view->rootIndex()) +
                   current.column());
    QAccessible::updateAccessibility(&event);
}

// The grid's table on its own, over a model of as many rows as a Jet4 file
// holds games: what it asks of the model, the keys, the mouse, and what a
// screen reader reads.

#include "app/grid_view.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QHeaderView>
#include <QScrollBar>
#include <QtTest>

namespace {

// Rows named by their number, counting what the view asks for.
class CountingModel : public QAbstractTableModel {
  public:
    explicit CountingModel(int rows) : rows_(rows) {}

    void resetTo(int rows) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    void markRow(int row) {
        const int before = marked_;
        marked_ = row;
        if (before >= 0)
            emit headerDataChanged(Qt::Vertical, before, before);
        emit headerDataChanged(Qt::Vertical, row, row);
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : rows_;
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        ++dataCalls;
        if (role != Qt::DisplayRole || index.column() != 0)
            return {};
        return QStringLiteral("Game %1").arg(index.row());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Horizontal)
            return section == 0 ? QStringLiteral("Name") : QString();
        ++rowHeaderCalls;
        return section == marked_ ? QStringLiteral("\u25B6") : QString();
    }

    mutable int dataCalls = 0;
    mutable int rowHeaderCalls = 0;

  private:
    int rows_;
    int marked_ = -1;
};

constexpr int manyRows = 2'960'000;

} // namespace

class GridViewTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void asksOnlyForTheRowsShown();
    void keysMoveTheCurrentRow_data();
    void keysMoveTheCurrentRow();
    void clickInARowOrOnItsSelectorMakesItCurrent();
    void draggingASelectorsEdgeSetsEveryRowsHeight();
    void readsAsATableToAScreenReader();

  private:
    std::unique_ptr<CountingModel> model_;
    std::unique_ptr<GridView> view_;
};

void GridViewTest::init() {
    model_ = std::make_unique<CountingModel>(manyRows);
    view_ = std::make_unique<GridView>();
    view_->setModel(model_.get());
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->setRowHeight(20);
    view_->resize(300, 240);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    view_->setCurrentIndex(model_->index(0, 0));
}

void GridViewTest::cleanup() {
    view_.reset();
    model_.reset();
}

void GridViewTest::asksOnlyForTheRowsShown() {
    // Guards against a list whose every key costs a walk over all the rows
    // found (as a header keeping a section per row does): a reset to millions
    // of rows, and the painting after it, reach the model only for the rows
    // on screen.
    const int shown = view_->rowsShownWhole() + 1;
    for (const int rows : {manyRows, 5, manyRows - 1}) {
        model_->dataCalls = 0;
        model_->rowHeaderCalls = 0;
        model_->resetTo(rows);
        view_->setCurrentIndex(model_->index(0, 0));
        view_->repaint();
        view_->recordSelectors()->repaint();
        // A delegate asks for a dozen roles of each cell it paints.
        QVERIFY2(model_->dataCalls <= 16 * shown * model_->columnCount(),
                 qPrintable(QString::number(model_->dataCalls)));
        QVERIFY2(model_->rowHeaderCalls <= 2 * shown,
                 qPrintable(QString::number(model_->rowHeaderCalls)));
        QCOMPARE(view_->verticalScrollBar()->maximum(),
                 std::max(0, rows - view_->rowsShownWhole()));
    }
    // A move of the marker repaints the selectors, not the rows.
    model_->dataCalls = 0;
    model_->markRow(1);
    QCoreApplication::processEvents();
    QCOMPARE(model_->dataCalls, 0);
}

void GridViewTest::keysMoveTheCurrentRow_data() {
    // Where a key goes: `to`, moved by `pages` times the rows shown whole,
    // and kept within the rows.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("pages");
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers ctrl(Qt::ControlModifier);
    const int last = manyRows - 1;
    QTest::newRow("Down") << 5 << int(Qt::Key_Down) << none << 6 << 0;
    QTest::newRow("Up") << 5 << int(Qt::Key_Up) << none << 4 << 0;
    QTest::newRow("Up at the top") << 0 << int(Qt::Key_Up) << none << 0 << 0;
    QTest::newRow("PgDn") << 5 << int(Qt::Key_PageDown) << none << 5 << 1;
    QTest::newRow("PgUp") << 50 << int(Qt::Key_PageUp) << none << 50 << -1;
    QTest::newRow("PgUp near the top") << 3 << int(Qt::Key_PageUp) << none << 3 << -1;
    QTest::newRow("Ctrl+End") << 5 << int(Qt::Key_End) << ctrl << last << 0;
    QTest::newRow("Down at the end") << last << int(Qt::Key_Down) << none << last << 0;
    QTest::newRow("PgDn near the end")
        << last - 3 << int(Qt::Key_PageDown) << none << last - 3 << 1;
    QTest::newRow("Ctrl+Home") << last << int(Qt::Key_Home) << ctrl << 0 << 0;
    QTest::newRow("Home keeps the row") << 7 << int(Qt::Key_Home) << none << 7 << 0;
    QTest::newRow("End keeps the row") << 7 << int(Qt::Key_End) << none << 7 << 0;
}

void GridViewTest::keysMoveTheCurrentRow() {
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, to);
    QFETCH(int, pages);
    const int page = view_->viewport()->height() / view_->rowHeight();
    QCOMPARE(view_->rowsShownWhole(), page);
    to = std::clamp(to + pages * page, 0, manyRows - 1);
    view_->setCurrentIndex(model_->index(from, 0));
    QTest::keyClick(view_.get(), Qt::Key(key), modifiers);
    QCOMPARE(view_->currentIndex().row(), to);
    QCOMPARE(view_->selectionModel()->selectedRows(), QModelIndexList{model_->index(to, 0)});
    // The current row is on screen, whole.
    const QRect shown = view_->visualRect(view_->currentIndex());
    QVERIFY2(view_->viewport()->rect().contains(shown),
             qPrintable(QStringLiteral("row %1 at y %2").arg(to).arg(shown.y())));
    QCOMPARE(view_->indexAt(shown.center()).row(), to);
}

void GridViewTest::clickInARowOrOnItsSelectorMakesItCurrent() {
    view_->scrollTo(model_->index(1000, 0), QAbstractItemView::PositionAtTop);
    QCOMPARE(view_->firstShownRow(), 1000);
    const QModelIndex third = model_->index(1002, 1);
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, view_->visualRect(third).center());
    QCOMPARE(view_->currentIndex(), third);
    QVERIFY(view_->selectionModel()->isRowSelected(1002, {}));

    // A record selector: its row, below the corner above the selectors.
    QWidget* selectors = view_->recordSelectors();
    const int corner = view_->horizontalHeader()->height();
    QTest::mouseClick(selectors, Qt::LeftButton, {},
                      QPoint(selectors->width() / 2, corner + 4 * 20 + 10));
    QCOMPARE(view_->currentIndex().row(), 1004);
    QVERIFY(view_->selectionModel()->isRowSelected(1004, {}));
    // Below the last row nothing is chosen.
    model_->resetTo(3);
    view_->setCurrentIndex(model_->index(1, 0));
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(10, 5 * 20 + 10));
    QCOMPARE(view_->currentIndex().row(), 1);
}

void GridViewTest::draggingASelectorsEdgeSetsEveryRowsHeight() {
    QWidget* selectors = view_->recordSelectors();
    const int corner = view_->horizontalHeader()->height();
    const int x = selectors->width() / 2;
    // The lower edge of the second row shown, dragged 14 pixels down: both
    // rows above it grow by 7, and so does every other row.
    const int edge = corner + 2 * 20;
    QTest::mousePress(selectors, Qt::LeftButton, {}, QPoint(x, edge));
    QTest::mouseMove(selectors, QPoint(x, edge + 14));
    QTest::mouseRelease(selectors, Qt::LeftButton, {}, QPoint(x, edge + 14));
    QCOMPARE(view_->rowHeight(), 27);
    QCOMPARE(view_->visualRect(model_->index(0, 0)).height(), 27);
    QCOMPARE(view_->visualRect(model_->index(manyRows - 1, 1)).height(), 27);
    QCOMPARE(view_->rowsShownWhole(), view_->viewport()->height() / 27);
    // A double click on an edge fits the rows to their text.
    QTest::mouseDClick(selectors, Qt::LeftButton, {}, QPoint(x, corner + 27));
    QCOMPARE(view_->rowHeight(), view_->sizeHintForRow(0));
    QVERIFY(view_->rowHeight() != 27);
    view_->setRowHeight(27);
    // Dragged up past the row's top, a row keeps a height that can be caught.
    const int newEdge = corner + 27;
    QTest::mousePress(selectors, Qt::LeftButton, {}, QPoint(x, newEdge));
    QTest::mouseMove(selectors, QPoint(x, corner - 10));
    QTest::mouseRelease(selectors, Qt::LeftButton, {}, QPoint(x, corner - 10));
    QCOMPARE(view_->rowHeight(), GridView::minimumRowHeight);
    // Away from an edge, a press chooses a row and resizes nothing.
    view_->setRowHeight(20);
    QTest::mousePress(selectors, Qt::LeftButton, {}, QPoint(x, corner + 10));
    QTest::mouseMove(selectors, QPoint(x, corner + 60));
    QTest::mouseRelease(selectors, Qt::LeftButton, {}, QPoint(x, corner + 60));
    QCOMPARE(view_->rowHeight(), 20);
}

void GridViewTest::readsAsATableToAScreenReader() {
    view_->setAccessibleName(QStringLiteral("Game List"));
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(view_.get());
    QVERIFY(grid);
    QCOMPARE(grid->role(), QAccessible::Table);
    QCOMPARE(grid->text(QAccessible::Name), QStringLiteral("Game List"));
    QAccessibleTableInterface* table = grid->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), manyRows);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->columnDescription(0), QStringLiteral("Name"));
    // The headings come first, then the cells row by row.
    QCOMPARE(grid->childCount(), 2 * (manyRows + 1));
    QCOMPARE(grid->child(0)->role(), QAccessible::ColumnHeader);
    QCOMPARE(grid->child(0)->text(QAccessible::Name), QStringLiteral("Name"));

    for (const int row : {0, 17, manyRows - 1}) {
        QAccessibleInterface* cell = table->cellAt(row, 0);
        QVERIFY(cell);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("Game %1").arg(row));
        QAccessibleTableCellInterface* place = cell->tableCellInterface();
        QVERIFY(place);
        QCOMPARE(place->rowIndex(), row);
        QCOMPARE(place->columnIndex(), 0);
        QCOMPARE(place->columnHeaderCells().value(0)->text(QAccessible::Name),
                 QStringLiteral("Name"));
        QCOMPARE(grid->indexOfChild(cell), 2 * (row + 1));
        QCOMPARE(grid->child(2 * (row + 1)), cell);
        QCOMPARE(cell->parent(), grid);
    }

    // Choosing a row through the table moves the current row and its
    // selection, which the cells tell.
    QVERIFY(table->selectRow(17));
    QCOMPARE(view_->currentIndex().row(), 17);
    QVERIFY(table->isRowSelected(17));
    QCOMPARE(table->selectedRows(), QList<int>{17});
    QVERIFY(table->cellAt(17, 1)->tableCellInterface()->isSelected());
    QVERIFY(table->cellAt(17, 1)->state().selected);
    QVERIFY(!table->cellAt(0, 0)->state().selected);
    // A cell far below the rows shown is known to be off screen.
    QVERIFY(table->cellAt(manyRows - 1, 0)->state().offscreen);
    QVERIFY(!table->cellAt(17, 0)->state().offscreen);
    view_->setFocus();
    QTRY_VERIFY(view_->hasFocus());
    QCOMPARE(grid->focusChild(), table->cellAt(17, 0));
    const QRect cellRect = table->cellAt(17, 0)->rect();
    QCOMPARE(grid->childAt(cellRect.center().x(), cellRect.center().y()), table->cellAt(17, 0));

    // After a reset the cells are those of the new rows.
    model_->resetTo(3);
    QCOMPARE(table->rowCount(), 3);
    QVERIFY(!table->cellAt(17, 0));
    QCOMPARE(table->cellAt(2, 0)->text(QAccessible::Name), QStringLiteral("Game 2"));
}

QTEST_MAIN(GridViewTest)
#include "tst_grid_view.moc"

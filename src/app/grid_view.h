#pragma once

#include <QAbstractItemView>

class QHeaderView;
class RecordSelectors;

// The table of a data-bound grid: column headings above, record selectors at
// the left, and rows that all have one height. It keeps nothing per row: a
// row's place follows from its number, so a model of millions of rows costs
// what the rows on screen cost, at every reset as at every paint. The model
// is asked for its row count, the rows painted and the current row's
// selector marker (its vertical header data).
class GridView : public QAbstractItemView {
    Q_OBJECT
    Q_PROPERTY(int rowHeight READ rowHeight WRITE setRowHeight NOTIFY rowHeightChanged)

  public:
    // A row is never lower than this, so that its edge can still be caught.
    static constexpr int minimumRowHeight = 4;

    explicit GridView(QWidget* parent = nullptr);
    ~GridView() override;

    void setModel(QAbstractItemModel* model) override;

    int rowHeight() const { return rowHeight_; }
    void setRowHeight(int height);
    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);
    QHeaderView* horizontalHeader() const { return columns_; }
    // The record selectors' column; the font of the selectors and headings.
    QWidget* recordSelectors() const;
    void setSelectorWidth(int width);
    void setHeadFont(const QFont& font);

    // The first row shown at the top, and how many rows fit whole.
    int firstShownRow() const;
    int rowsShownWhole() const;
    // The row at a height of the viewport, or -1 below the last row.
    int rowAt(int y) const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

  signals:
    void rowHeightChanged(int height);

  protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    // A cell's tip (its ToolTipRole) shows only where the cell cuts its text.
    bool viewportEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    int rowCount() const;
    int columnCount() const;
    // The viewport's rectangle of rows first..last, clipped to the viewport.
    QRect rowsRect(int first, int last) const;
    void updateScrollRange();

    QHeaderView* columns_;
    RecordSelectors* selectors_;
    int rowHeight_ = 20;
    int selectorWidth_ = 15;
};

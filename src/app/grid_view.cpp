/*
 * Draws and steers a table whose rows share one height, so a row's place is worked out from its
 * number and nothing is stored per row. The vertical scroll bar counts rows, not pixels: its value
 * is the top row, and painting, hit testing, selection and the selector column all start from it.
 * Columns are left to a horizontal header, which is asked for each section's position and width.
 * The selector column is a sibling of the viewport that reads model and row height from the view
 * and calls back to set the current cell or the height. A change of row count, row height or
 * viewport size must reach updateScrollRange, or the top row is held to an old range.
 */
#include "grid_view.h"

#include "grid_accessible.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <algorithm>
#include <limits>

// The column of record selectors at the left of the rows, and the corner
// above it. Each selector is painted when shown, from the row's number; the
// lower edge of any of them, dragged, sets the height of every row.
class RecordSelectors : public QWidget {
  public:
    explicit RecordSelectors(GridView* view) : QWidget(view), view_(view) {
        // Without tracking, moves come only while a button is down, and the split cursor could not
        // appear over an edge beforehand.
        setMouseTracking(true);
    }

  protected:
    // The corner is painted even with no model. Rows are then painted from the top one shown until
    // the model or the widget's height runs out, so the cost follows the widget's height.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int top = cornerHeight();
        paintSection(painter, QRect(0, 0, width(), top), QString());
        const QAbstractItemModel* model = view_->model();
        if (!model)
            return;
        painter.setClipRect(0, top, width(), height() - top);
        const int rows = model->rowCount(view_->rootIndex());
        const int height = view_->rowHeight();
        for (int row = view_->firstShownRow(), y = top; row < rows && y < this->height();
             ++row, y += height)
            paintSection(painter, QRect(0, y, width(), height),
                         model->headerData(row, Qt::Vertical).toString());
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        const int y = event->position().toPoint().y();
        // An edge wins over the row under it: a press within the grip margin starts a drag and
        // leaves the current cell alone.
        resizing_ = edgeAt(y);
        if (resizing_ >= 0)
            return;
        // This widget begins at the top of the headings, but rowAt counts from the top of the
        // viewport, hence the subtraction. A press in the corner gives a negative height and so
        // -1, as does one below the last row.
        const int row = view_->rowAt(y - cornerHeight());
        if (row < 0)
            return;
        // As a click in the row: the row becomes current and selected.
        const QModelIndex current = view_->currentIndex();
        // The current column is kept, so a click on a selector moves only up or down; with no
        // current cell the first column is taken.
        view_->setCurrentIndex(view_->model()->index(row, current.isValid() ? current.column() : 0,
                                                     view_->rootIndex()));
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        const int y = event->position().toPoint().y();
        if (resizing_ >= 0) {
            // The dragged edge follows the pointer: the rows above it share
            // the room down to it.
            view_->setRowHeight((y - cornerHeight()) / (resizing_ + 1));
            return;
        }
        if (edgeAt(y) >= 0)
            setCursor(Qt::SplitVCursor);
        else
            unsetCursor();
    }

    void mouseReleaseEvent(QMouseEvent*) override { resizing_ = -1; }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        const int edge = edgeAt(event->position().toPoint().y());
        if (event->button() != Qt::LeftButton || edge < 0)
            return;
        // As on a header's edge: the rows take the height the text of the
        // row above the edge asks for.
        view_->setRowHeight(view_->sizeHintForRow(view_->firstShownRow() + edge));
    }

  private:
    // Uses the same isHidden test as updateGeometries, so that the corner and the headings agree
    // on whether there is a heading row.
    int cornerHeight() const {
        const QHeaderView* columns = view_->horizontalHeader();
        return columns->isHidden() ? 0 : columns->height();
    }

    // Which shown row (0 for the top one) has its lower edge within the grip
    // margin of y, or -1.
    int edgeAt(int y) const {
        const QAbstractItemModel* model = view_->model();
        const int height = view_->rowHeight();
        const int below = y - cornerHeight();
        if (!model || below < 0)
            return -1;
        // Rounds to the nearest edge. With rows of 20, a point 42 below the corner gives (42 + 10)
        // / 20 = edge 2, 2 pixels away, and so shown row 1. The division relies on the row height
        // never being zero, which setRowHeight ensures.
        const int edge = (below + height / 2) / height;
        const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
        // Edge 0 is the bottom of the headings and belongs to no row. The last test refuses edges
        // past the final row: with 5 rows and row 3 on top, edge 2 closes the last row and edge 3
        // is refused.
        if (edge < 1 || std::abs(below - edge * height) > grip ||
            view_->firstShownRow() + edge > model->rowCount(view_->rootIndex()))
            return -1;
        return edge - 1;
    }

    void paintSection(QPainter& painter, const QRect& rect, const QString& text) const {
        QStyleOptionHeader option;
        option.initFrom(this);
        option.rect = rect;
        option.orientation = Qt::Vertical;
        option.position = QStyleOptionHeader::Middle;
        option.textAlignment = Qt::AlignCenter;
        option.text = text;
        option.state |= QStyle::State_Raised;
        style()->drawControl(QStyle::CE_Header, &option, &painter, this);
    }

    GridView* view_;
    // The shown row whose lower edge is being dragged, 0 for the top one, or -1 when there is no
    // drag.
    int resizing_ = -1;
};

GridView::GridView(QWidget* parent)
    : QAbstractItemView(parent), columns_(new QHeaderView(Qt::Horizontal, this)),
      selectors_(new RecordSelectors(this)) {
    columns_->setObjectName(QStringLiteral("columns"));
    selectors_->setObjectName(QStringLiteral("selectors"));
    // Cells take their place from the header, so a resized section changes where they are painted,
    // also in the columns after it.
    connect(columns_, &QHeaderView::sectionResized, viewport(), qOverload<>(&QWidget::update));
    connect(columns_, &QHeaderView::geometriesChanged, this, &GridView::updateGeometries);
    installGridAccessibility();
}

GridView::~GridView() = default;

void GridView::setModel(QAbstractItemModel* model) {
    // The connections made below have the selectors as their context, so this drops them all from
    // the old model. Otherwise setting the same model again would double each repaint, and a
    // replaced model would go on causing them.
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, selectors_, nullptr);
    QAbstractItemView::setModel(model);
    // The header is not known to the base class as part of the view, so it must be given the model
    // separately.
    columns_->setModel(model);
    if (!model)
        return;
    // The selectors show the vertical header data, the current row's marker.
    const auto repaint = [this] { selectors_->update(); };
    connect(model, &QAbstractItemModel::headerDataChanged, selectors_,
            [repaint](Qt::Orientation orientation) {
                if (orientation == Qt::Vertical)
                    repaint();
            });
    connect(model, &QAbstractItemModel::modelReset, selectors_, repaint);
    connect(model, &QAbstractItemModel::rowsInserted, selectors_, repaint);
    connect(model, &QAbstractItemModel::rowsRemoved, selectors_, repaint);
}

void GridView::setRowHeight(int height) {
    // The minimum also protects every division by rowHeight_ in this class.
    height = std::max(height, minimumRowHeight);
    if (height == rowHeight_)
        return;
    // The height is stored before the scroll range is worked out, because rowsShownWhole divides
    // by it.
    rowHeight_ = height;
    updateScrollRange();
    viewport()->update();
    selectors_->update();
    emit rowHeightChanged(height);
}

int GridView::columnWidth(int column) const {
    return columns_->sectionSize(column);
}

void GridView::setColumnWidth(int column, int width) {
    columns_->resizeSection(column, width);
}

QWidget* GridView::recordSelectors() const {
    return selectors_;
}

void GridView::setSelectorWidth(int width) {
    selectorWidth_ = width;
    updateGeometries();
}

void GridView::setHeadFont(const QFont& font) {
    columns_->setFont(font);
    selectors_->setFont(font);
}

int GridView::rowCount() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int GridView::columnCount() const {
    return model() ? model()->columnCount(rootIndex()) : 0;
}

int GridView::firstShownRow() const {
    return verticalScrollBar()->value();
}

int GridView::rowsShownWhole() const {
    // A viewport lower than one row still counts as one, so that paging always moves.
    return std::max(1, viewport()->height() / rowHeight_);
}

int GridView::rowAt(int y) const {
    // Needed because integer division rounds toward zero: -5 / 20 is 0 and would name the top row.
    if (y < 0)
        return -1;
    const qint64 row = qint64(firstShownRow()) + y / rowHeight_;
    return row < rowCount() ? int(row) : -1;
}

QRect GridView::rowsRect(int first, int last) const {
    const int shown = firstShownRow();
    first = std::max(first, shown);
    // One row beyond those that fit covers a row cut off at the bottom. With row 100 on top, a
    // viewport of 110 and rows of 20, a range of 0 to 100000 shrinks to 100 to 106. This also
    // keeps the products below small.
    last = std::min({last, rowCount() - 1, shown + viewport()->height() / rowHeight_ + 1});
    if (first > last)
        return {};
    return QRect(0, (first - shown) * rowHeight_, viewport()->width(),
                 (last - first + 1) * rowHeight_);
}

QRect GridView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        columns_->isSectionHidden(index.column()))
        return {};
    // Far from the rows shown the place is still told, kept within an int.
    const qint64 y = qint64(index.row() - firstShownRow()) * rowHeight_;
    // Row 200000000 at a height of 20 lies at 4000000000, beyond an int, and is held at
    // 1073741823. Half the limit leaves room to add the row's height when the rectangle's bottom
    // is computed.
    const int top = int(std::clamp<qint64>(y, std::numeric_limits<int>::min() / 2,
                                           std::numeric_limits<int>::max() / 2));
    return QRect(columns_->sectionViewportPosition(index.column()), top,
                 columns_->sectionSize(index.column()), rowHeight_);
}

void GridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model())
        return;
    // The range is brought up to date first, since setValue holds the new top to it and the row
    // count may have changed.
    updateScrollRange();
    const int row = index.row();
    const int first = firstShownRow();
    const int whole = rowsShownWhole();
    int top = first;
    switch (hint) {
    case EnsureVisible:
        // A row already whole on screen moves nothing. With row 10 on top and 5 fitting, row 17
        // gives 17 - 5 + 1 = 13, so rows 13 to 17 show.
        if (row < first)
            top = row;
        else if (row >= first + whole)
            top = row - whole + 1;
        break;
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        top = row - whole + 1;
        break;
    case PositionAtCenter:
        top = row - whole / 2;
        break;
    }
    // The scroll bar holds the value to its range, so a negative top, such as row 1 asked for at
    // the bottom of 5, becomes 0.
    verticalScrollBar()->setValue(top);
}

QModelIndex GridView::indexAt(const QPoint& point) const {
    const int row = rowAt(point.y());
    const int column = columns_->logicalIndexAt(point.x());
    if (row < 0 || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

// Only works out the target cell; making it current and selecting it is left to the base class.
QModelIndex GridView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    const int rows = rowCount();
    const int columns = columnCount();
    if (rows == 0 || columns == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    int row = current.row();
    int column = current.column();
    const int page = rowsShownWhole();
    switch (cursorAction) {
    case MoveUp:
        --row;
        break;
    case MoveDown:
        ++row;
        break;
    case MoveLeft:
        --column;
        break;
    case MoveRight:
        ++column;
        break;
    case MovePrevious:
        if (--column < 0) {
            column = columns - 1;
            --row;
        }
        break;
    case MoveNext:
        if (++column >= columns) {
            column = 0;
            ++row;
        }
        break;
    case MoveHome:
        column = 0;
        if (modifiers & Qt::ControlModifier)
            row = 0;
        break;
    case MoveEnd:
        column = columns - 1;
        if (modifiers & Qt::ControlModifier)
            row = rows - 1;
        break;
    case MovePageUp:
        row -= page;
        break;
    case MovePageDown:
        row += page;
        break;
    }
    // Steps past the edge stop there: a page of 5 up from row 3 gives -2 and lands on row 0.
    return model()->index(std::clamp(row, 0, rows - 1), std::clamp(column, 0, columns - 1),
                          rootIndex());
}

int GridView::horizontalOffset() const {
    return 0;
}

int GridView::verticalOffset() const {
    return firstShownRow() * rowHeight_;
}

bool GridView::isIndexHidden(const QModelIndex& index) const {
    return columns_->isSectionHidden(index.column());
}

void GridView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    const QRect r = rect.normalized();
    const int rows = rowCount();
    const int columns = columnCount();
    if (rows == 0 || columns == 0)
        return;
    // A rectangle that begins below the last row selects nothing, while one that merely ends below
    // it is drawn in to the last row.
    const int top = rowAt(std::max(0, r.top()));
    if (top < 0)
        return;
    int bottom = rowAt(r.bottom());
    if (bottom < 0)
        bottom = rows - 1;
    int left = columns_->logicalIndexAt(r.left());
    int right = columns_->logicalIndexAt(r.right());
    if (left < 0)
        left = 0;
    if (right < 0)
        right = columns - 1;
    // The header gives logical columns, which may run against their order on screen if sections
    // were moved, so the smaller one is put first.
    selectionModel()->select(
        QItemSelection(model()->index(top, std::min(left, right), rootIndex()),
                       model()->index(bottom, std::max(left, right), rootIndex())),
        command);
}

QRegion GridView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        const QRect rows = rowsRect(range.top(), range.bottom());
        if (rows.isEmpty())
            continue;
        const int left = columns_->sectionViewportPosition(range.left());
        const int right =
            columns_->sectionViewportPosition(range.right()) + columns_->sectionSize(range.right());
        region += QRect(left, rows.top(), right - left, rows.height());
    }
    return region;
}

void GridView::updateScrollRange() {
    const int whole = rowsShownWhole();
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(whole);
    // The largest value is the top row that leaves the last row whole at the bottom: 100 rows with
    // 5 fitting give 0 to 95. When all rows fit, the range is empty.
    verticalScrollBar()->setRange(0, std::max(0, rowCount() - whole));
}

void GridView::updateGeometries() {
    const int headerHeight = columns_->isHidden()
                                 ? 0
                                 : std::clamp(columns_->sizeHint().height(),
                                              columns_->minimumHeight(), columns_->maximumHeight());
    const int selectorWidth = selectors_->isHidden() ? 0 : selectorWidth_;
    // The margins come first because they move the viewport, and the header and selectors are then
    // placed around its new geometry.
    setViewportMargins(selectorWidth, headerHeight, 0, 0);
    const QRect area = viewport()->geometry();
    columns_->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
    selectors_->setGeometry(area.left() - selectorWidth, area.top() - headerHeight, selectorWidth,
                            area.height() + headerHeight);
    updateScrollRange();
    QAbstractItemView::updateGeometries();
}

void GridView::scrollContentsBy(int, int) {
    // The scroll bar counts rows; every shown row moves, so all is painted.
    viewport()->update();
    selectors_->update();
}

bool GridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const QModelIndex index = indexAt(static_cast<QHelpEvent*>(event)->pos());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        // The style works out the text's room from the option, so its rectangle and text must be
        // filled in before it is asked.
        option.rect = visualRect(index);
        option.text = index.data().toString();
        const QRect room = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
        if (!index.isValid() || option.fontMetrics.horizontalAdvance(option.text) <= room.width()) {
            // Hides a tip left from another cell. Returning true keeps the event from the base
            // class, which would show the cell's own tip.
            QToolTip::hideText();
            event->ignore();
            return true;
        }
    }
    return QAbstractItemView::viewportEvent(event);
}

void GridView::paintEvent(QPaintEvent* event) {
    if (!model())
        return;
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State base = option.state;
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus();
    const int first = std::max(firstShownRow(), rowAt(dirty.top()));
    // An area reaching below the last row gives -1, so painting then runs to the last row. If the
    // area lies wholly below, the intersection test in the loop drops each cell.
    const int last = rowAt(dirty.bottom()) < 0 ? rowCount() - 1 : rowAt(dirty.bottom());
    const int columns = columnCount();
    for (int row = first; row >= 0 && row <= last; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = model()->index(row, column, rootIndex());
            option.rect = visualRect(index);
            if (option.rect.isEmpty() || !option.rect.intersects(dirty))
                continue;
            // One option serves all the cells, so its state is reset for each; otherwise a
            // selected cell would pass its look on to those after it.
            option.state = base;
            if (selectionModel() && selectionModel()->isSelected(index))
                option.state |= QStyle::State_Selected;
            if (focused && index == current)
                option.state |= QStyle::State_HasFocus;
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    // The marker leaves one row and appears at another, so the whole selector column is repainted.
    selectors_->update();
    tellAccessibleFocus(this, current);
}

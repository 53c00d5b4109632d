/*
 * Puts a caption label over a table in one framed column. The constructor builds the two parts and
 * hands the focus to the table; the setters then pass each value on to the children. The label
 * holds the caption and the heading font, so the getters read both back from it.
 */
#include "data_grid.h"

#include "grid_view.h"

#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Columns are divided by dark grey lines and rows by black ones; the cells
// draw their dividers.
class DividerDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The cell is painted first, as its background would otherwise cover the dividers. The
        // lines lie on the rectangle's last column and row of pixels; black is drawn second and so
        // wins the corner.
        QStyledItemDelegate::paint(painter, option, index);
        const QRect r = option.rect;
        painter->save();
        painter->setPen(Qt::darkGray);
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->setPen(Qt::black);
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
};

} // namespace

DataGrid::DataGrid(QWidget* parent)
    : QFrame(parent), caption_(new QLabel(this)), view_(new GridView(this)) {
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);

    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setFrameShape(QFrame::Panel);
    caption_->setFrameShadow(QFrame::Raised);
    caption_->setAutoFillBackground(true);

    view_->setObjectName(QStringLiteral("view"));
    view_->setFrameShape(QFrame::NoFrame);
    // A view does not take ownership of its delegate, so the view is made its parent.
    view_->setItemDelegate(new DividerDelegate(view_));
    setFocusProxy(view_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(caption_);
    layout->addWidget(view_, 1);
}

QString DataGrid::caption() const {
    return caption_->text();
}

void DataGrid::setCaption(const QString& caption) {
    caption_->setText(caption);
    // With no caption the label is hidden and the layout gives its height to the table.
    caption_->setVisible(!caption.isEmpty());
    // The table takes the focus for the grid, so it carries the grid's name.
    setAccessibleName(caption);
    view_->setAccessibleName(caption);
}

QFont DataGrid::headFont() const {
    return caption_->font();
}

void DataGrid::setHeadFont(const QFont& font) {
    caption_->setFont(font);
    view_->setHeadFont(font);
}

/*
 * Shows a bar of four arrow buttons around a caption and ties it to a DataSource. The constructor
 * only builds and lays out the widgets; clicks have no effect until setDataSource connects them.
 * From then on clicks go out to the source as moves and caption text comes back by signal, so the
 * bar holds no record position itself.
 */
#include "data_control.h"

#include "data/data_source.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace {

// An arrow pointing left or right, with a bar at its tip for first and last.
QIcon arrowIcon(bool pointsLeft, bool withBar) {
    constexpr int size = 12;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // X positions in the 12-pixel square; the right-pointing values mirror the left ones (4 and 8,
    // 10 and 2). With a bar the tip moves inward: the left bar spans x 1 to 3, so the tip at 4
    // leaves a one-pixel gap.
    const int tip = pointsLeft ? (withBar ? 4 : 2) : (withBar ? 8 : 10);
    const int base = pointsLeft ? (withBar ? 10 : 9) : (withBar ? 2 : 3);
    const QPointF triangle[] = {{qreal(tip), 6.0}, {qreal(base), 1.0}, {qreal(base), 11.0}};
    painter.drawPolygon(triangle, 3);
    if (withBar)
        painter.drawRect(pointsLeft ? QRectF(1, 1, 2, 10) : QRectF(9, 1, 2, 10));
    return QIcon(pixmap);
}

// The parent owns the returned button and deletes it.
QToolButton* navigationButton(QWidget* parent, const QString& name, const QIcon& icon,
                              const QString& toolTip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setToolTip(toolTip);
    // Screen readers speak what the arrow shows.
    button->setAccessibleName(toolTip);
    // A click leaves the keyboard focus in whatever field the user was editing.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(false);
    return button;
}

} // namespace

DataControl::DataControl(QWidget* parent)
    : QFrame(parent), first_(navigationButton(this, QStringLiteral("first"), arrowIcon(true, true),
                                              tr("First record"))),
      previous_(navigationButton(this, QStringLiteral("previous"), arrowIcon(true, false),
                                 tr("Previous record"))),
      next_(navigationButton(this, QStringLiteral("next"), arrowIcon(false, false),
                             tr("Next record"))),
      last_(navigationButton(this, QStringLiteral("last"), arrowIcon(false, true),
                             tr("Last record"))),
      caption_(new QLabel(this)) {
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A label doesn't normally paint its own background, so without this the white Window colour
    // set below would not show.
    caption_->setAutoFillBackground(true);
    QPalette palette = caption_->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    caption_->setPalette(palette);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(first_);
    layout->addWidget(previous_);
    // The stretch of 1 gives the caption all spare width, which keeps the last two buttons at the
    // right edge.
    layout->addWidget(caption_, 1);
    layout->addWidget(next_);
    layout->addWidget(last_);
}

// Takes the current caption at once, since the signal only reports later changes. Meant to be
// called once with a non-null source: a second call would add connections beside the first, and a
// click would then move twice.
void DataControl::setDataSource(DataSource* source) {
    caption_->setText(source->caption());
    connect(source, &DataSource::captionChanged, caption_, &QLabel::setText);
    connect(first_, &QToolButton::clicked, source, &DataSource::moveFirst);
    connect(previous_, &QToolButton::clicked, source, &DataSource::movePrevious);
    connect(next_, &QToolButton::clicked, source, &DataSource::moveNext);
    connect(last_, &QToolButton::clicked, source, &DataSource::moveLast);
}

QString DataControl::caption() const {
    return caption_->text();
}

// The 2 taken off is the layout's one-pixel margin above and below: a bar 24 high gets 22 by 22
// buttons. The lower limit of 1 keeps the size positive when the bar is collapsed.
void DataControl::resizeEvent(QResizeEvent* event) {
    // The buttons are square, as high as the bar.
    const int side = qMax(1, height() - 2);
    for (QToolButton* button : {first_, previous_, next_, last_})
        button->setFixedSize(side, side);
    QFrame::resizeEvent(event);
}

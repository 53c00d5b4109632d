#pragma once

// What a user sees of a window whose controls are placed by position, on
// its surface and in its frames, checked without the window description: the
// controls stay inside their frame and window, none covers another's text,
// every caption shows whole in its font, and a window built on a denser
// screen is the same window, grown.
//
// Windows are built on a screen by giving them an owner shown there: a window
// measures its screen when it is constructed. The test configuration
// support/three_screens.json gives the offscreen platform screens of 96, 144
// and 192 logical DPI.

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <cmath>
#include <map>
#include <memory>

namespace layout {

// The controls the design places by position: the window's direct children
// and those of its frames.
inline QList<QWidget*> placedControls(QWidget* window) {
    QList<QWidget*> placed;
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || child->objectName().startsWith(QLatin1String("qt_")))
            continue;
        placed << child;
        if (qobject_cast<QGroupBox*>(child))
            for (QWidget* inner : child->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                placed << inner;
    }
    return placed;
}

inline QString nameOf(const QWidget* control) {
    return control->window()->objectName() + QLatin1Char('.') + control->objectName();
}

inline QRect pushButtonContents(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

// Where `control` draws its text, in its own coordinates: the line of a text
// box (typed text too), a label's text as aligned; the whole control for the
// rest, whose caption, indicator and face are all read together.
inline QRect textArea(const QWidget* control) {
    if (auto* box = qobject_cast<const QLineEdit*>(control)) {
        const int frame =
            box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box)
                            : 0;
        // QLineEdit keeps two pixels either side of the text, and the margins.
        const QMargins margins = box->textMargins();
        const QRect inside = box->rect().adjusted(frame + 2 + margins.left(), frame,
                                                  -frame - 2 - margins.right(), -frame);
        const int line = box->fontMetrics().height();
        return {inside.left(), inside.top() + (inside.height() - line + 1) / 2, inside.width(),
                line};
    }
    if (auto* label = qobject_cast<const QLabel*>(control); label && label->pixmap().isNull())
        return label->fontMetrics().boundingRect(label->contentsRect(), int(label->alignment()),
                                                 label->text());
    return control->rect();
}

// What the caption or text of `control` needs against what it has, or
// nothing for a control without one. A push button that wraps its caption
// needs the height as well.
struct Room {
    QSize needed;
    QSize available;
};

inline std::optional<Room> captionRoom(const QWidget* control) {
    const QFontMetrics metrics = control->fontMetrics();
    if (auto* button = qobject_cast<const QPushButton*>(control)) {
        if (button->text().isEmpty())
            return std::nullopt;
        const QRect area = pushButtonContents(button);
        if (button->property("wrapsCaption").toBool())
            return Room{
                metrics.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, button->text())
                    .size(),
                area.size()};
        return Room{{metrics.horizontalAdvance(button->text()), metrics.height()}, area.size()};
    }
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control))
        return Room{{control->sizeHint().width(), metrics.height()}, control->size()};
    if (auto* frame = qobject_cast<const QGroupBox*>(control))
        return Room{{frame->minimumSizeHint().width(), metrics.height()}, frame->size()};
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        if (!label->pixmap().isNull())
            return Room{label->pixmap().size(), label->contentsRect().size()};
        return Room{label->sizeHint(), label->size()};
    }
    if (auto* box = qobject_cast<const QLineEdit*>(control))
        return Room{{metrics.horizontalAdvance(box->text()), metrics.height()},
                    {textArea(box).width(), box->height()}};
    return std::nullopt;
}

// Everything a user would find wrong with `window` as it stands, one line
// each; empty when there is nothing.
inline QStringList faults(QWidget* window) {
    QStringList found;
    const QList<QWidget*> placed = placedControls(window);
    for (QWidget* control : placed) {
        const QString name = nameOf(control);
        QWidget* container = control->parentWidget();
        if (!container->rect().contains(control->geometry()))
            found << name + QStringLiteral(" reaches outside ") + container->objectName();
        if (auto* frame = qobject_cast<QGroupBox*>(container);
            frame && control->geometry().intersects(textArea(frame).intersected(
                         QRect(0, 0, frame->width(), frame->contentsRect().top()))))
            found << name + QStringLiteral(" covers the caption of ") + frame->objectName();
        if (const std::optional<Room> room = captionRoom(control);
            room && (room->needed.width() > room->available.width() ||
                     room->needed.height() > room->available.height()))
            found << QStringLiteral("%1 cuts off \"%2\": needs %3x%4, has %5x%6")
                         .arg(name, control->property("text").toString())
                         .arg(room->needed.width())
                         .arg(room->needed.height())
                         .arg(room->available.width())
                         .arg(room->available.height());
        for (QWidget* other : placed) {
            if (other == control || other->parentWidget() != container)
                continue;
            const QRect text = textArea(control).translated(control->pos());
            if (other->geometry().intersects(text))
                found << other->objectName() + QStringLiteral(" covers the text of ") + name;
        }
    }
    return found;
}

// Where `grown`, built on a screen of `factor` times the design's density,
// is not `design` scaled by that factor to within a pixel: the window's size
// and every placed control's place and size in its container.
inline QStringList proportionFaults(QWidget* design, QWidget* grown, double factor) {
    QStringList found;
    auto scaledWithin = [factor](const QRect& from, const QRect& to) {
        const int fromParts[] = {from.x(), from.y(), from.width(), from.height()};
        const int toParts[] = {to.x(), to.y(), to.width(), to.height()};
        for (int i = 0; i < 4; ++i)
            if (std::abs(fromParts[i] * factor - toParts[i]) >= 1.0)
                return false;
        return true;
    };
    auto describe = [](const QString& name, const QRect& from, const QRect& to) {
        return QStringLiteral("%1: %2,%3 %4x%5 became %6,%7 %8x%9")
            .arg(name)
            .arg(from.x())
            .arg(from.y())
            .arg(from.width())
            .arg(from.height())
            .arg(to.x())
            .arg(to.y())
            .arg(to.width())
            .arg(to.height());
    };
    if (!scaledWithin(QRect(QPoint(), design->size()), QRect(QPoint(), grown->size())))
        found << describe(design->objectName(), design->rect(), grown->rect());
    const QList<QWidget*> before = placedControls(design);
    const QList<QWidget*> after = placedControls(grown);
    if (before.size() != after.size())
        return found
               << QStringLiteral("%1 controls became %2").arg(before.size()).arg(after.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        if (!scaledWithin(before[i]->geometry(), after[i]->geometry()))
            found << describe(nameOf(before[i]), before[i]->geometry(), after[i]->geometry());
    return found;
}

// One screen for each logical DPI there is, the design's 96 first when
// present.
inline QList<QScreen*> screensByDpi() {
    std::map<int, QScreen*> byDpi;
    for (QScreen* screen : QGuiApplication::screens())
        byDpi.emplace(qRound(screen->logicalDotsPerInchY()), screen);
    QList<QScreen*> screens;
    for (const auto& [dpi, screen] : byDpi)
        screens << screen;
    return screens;
}

// A plain window shown on `screen`, to own the windows built there.
inline std::unique_ptr<QWidget> ownerOn(QScreen* screen) {
    auto owner = std::make_unique<QWidget>();
    owner->setScreen(screen);
    owner->setGeometry(QRect(screen->geometry().topLeft() + QPoint(10, 10), QSize(100, 100)));
    owner->show();
    return owner;
}

struct Checked {
    QStringList dpis;
    QStringList faults;
};

// Builds a window with `make(owner)` on a screen of each logical DPI there
// is, and checks each as it stands and, against the one of the design's
// 96 DPI, its proportions.
template <typename Make> Checked checkAtEveryDpi(Make make) {
    Checked checked;
    std::unique_ptr<QWidget> designOwner;
    QWidget* design = nullptr;
    for (QScreen* screen : screensByDpi()) {
        const int dpi = qRound(screen->logicalDotsPerInchY());
        auto owner = ownerOn(screen);
        QWidget* window = make(owner.get());
        checked.dpis << QString::number(dpi);
        const QString at = QStringLiteral(" at %1 DPI").arg(dpi);
        for (const QString& fault : faults(window))
            checked.faults << fault + at;
        if (dpi == 96) {
            design = window;
            designOwner = std::move(owner);
        } else if (design) {
            for (const QString& fault : proportionFaults(design, window, dpi / 96.0))
                checked.faults << fault + at;
        }
    }
    // A single screen (a plain run of the test) checks no proportions.
    qInfo("checked at %s DPI", qPrintable(checked.dpis.join(QStringLiteral(", "))));
    return checked;
}

} // namespace layout

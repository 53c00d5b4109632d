#include "caption_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <map>

namespace {

constexpr double smallestShare = 5.0 / 6.0;
constexpr double step = 0.25;

// Whether the caption of `control` shows whole at its current font. A
// button that wraps its caption (the text is laid out in its own paint)
// says so with the word-wrap property; it needs the height too.
bool fits(QWidget* control) {
    const QFontMetrics metrics = control->fontMetrics();
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect area =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        if (button->property("wrapsCaption").toBool()) {
            const QRect text =
                metrics.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, button->text());
            return text.width() <= area.width() && text.height() <= area.height();
        }
        return metrics.horizontalAdvance(button->text()) <= area.width();
    }
    if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control))
        return control->sizeHint().width() <= control->width();
    if (auto* frame = qobject_cast<QGroupBox*>(control))
        return frame->minimumSizeHint().width() <= frame->width();
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->sizeHint().width() <= label->width();
    if (auto* box = qobject_cast<QLineEdit*>(control)) {
        // QLineEdit keeps two pixels on either side of its text.
        const int frame =
            box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box)
                            : 0;
        const QMargins margins = box->textMargins();
        return metrics.horizontalAdvance(box->text()) + 2 * 2 + 2 * frame + margins.left() +
                   margins.right() <=
               box->width();
    }
    return true;
}

// Placed by the design, by position: on the window's surface or in a frame.
// A control that places its own parts (the navigation bar's caption) sizes
// them only once shown.
bool placedByDesign(QWidget* control, QWidget* window) {
    QWidget* parent = control->parentWidget();
    const auto* main = qobject_cast<QMainWindow*>(window);
    return parent == window || (main && parent == main->centralWidget()) ||
           qobject_cast<QGroupBox*>(parent);
}

bool hasCaption(QWidget* control) {
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return !button->text().isEmpty();
    if (auto* frame = qobject_cast<QGroupBox*>(control))
        return !frame->title().isEmpty();
    if (auto* label = qobject_cast<QLabel*>(control))
        return !label->text().isEmpty() && label->pixmap().isNull();
    return false;
}

} // namespace

void fitCaptions(QWidget* window, const QList<QLineEdit*>& fixedTexts) {
    // The controls by the font they show their caption in.
    std::map<QString, QList<QWidget*>> byFont;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (control->window() == window && placedByDesign(control, window) && hasCaption(control))
            byFont[control->font().key()].append(control);
    }
    for (QLineEdit* box : fixedTexts)
        byFont[box->font().key()].append(box);

    for (auto& [key, controls] : byFont) {
        const auto allFit = [&] { return std::all_of(controls.cbegin(), controls.cend(), fits); };
        if (allFit())
            continue;
        const QFont designed = controls.front()->font();
        const double smallest = designed.pointSizeF() * smallestShare;
        bool fitted = false;
        for (double size = designed.pointSizeF() - step; size >= smallest && !fitted;
             size -= step) {
            QFont smaller = designed;
            smaller.setPointSizeF(size);
            for (QWidget* control : std::as_const(controls))
                control->setFont(smaller);
            fitted = allFit();
        }
        if (!fitted)
            for (QWidget* control : std::as_const(controls))
                control->setFont(designed);
    }
}

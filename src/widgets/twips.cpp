/*
 * Converts twips to pixels, and rescales controls already placed for 96 DPI from their current
 * geometry.
 */
#include "twips.h"

#include <QLayout>
#include <QWidget>
#include <cmath>

int twipsToPixels(double twips, double logicalDpi) {
    // Rounds to the nearest pixel: 100 twips at 96 DPI are 6.67, so 7.
    return static_cast<int>(std::lround(twips * logicalDpi / twipsPerInch));
}

QRect twipsToPixels(const QRect& twips, double logicalDpi) {
    return {twipsToPixels(twips.x(), logicalDpi), twipsToPixels(twips.y(), logicalDpi),
            twipsToPixels(twips.width(), logicalDpi), twipsToPixels(twips.height(), logicalDpi)};
}

void scaleDesignedLayout(QWidget* container, double logicalDpi) {
    const double factor = logicalDpi / designDpi;
    // A layout would place the children again itself.
    if (std::abs(factor - 1.0) < 0.01 || container->layout())
        return;
    auto scaled = [factor](int v) { return static_cast<int>(std::lround(v * factor)); };
    const auto children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // A child window's position is on the screen, not in the container.
        if (child->isWindow())
            continue;
        const QRect g = child->geometry();
        // A second call would scale again: at 120 DPI a width of 100 becomes 125, then 156.
        child->setGeometry(scaled(g.x()), scaled(g.y()), scaled(g.width()), scaled(g.height()));
    }
}

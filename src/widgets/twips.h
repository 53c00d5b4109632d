#pragma once

#include <QRect>

class QWidget;

// Positions and sizes are designed in twips (1440 to the inch). The window
// descriptions (.ui) hold them as pixels of a 96 DPI screen, 15 twips to the
// pixel; on a screen of another logical DPI every placed control is scaled,
// so the layout keeps its proportions to the fonts.
inline constexpr double twipsPerInch = 1440.0;
inline constexpr double designDpi = 96.0;

int twipsToPixels(double twips, double logicalDpi);
// A rectangle designed in twips, each of its four measures rounded on its own.
QRect twipsToPixels(const QRect& twips, double logicalDpi);

// Scales the geometry of the direct children of a designed container (the
// window's surface, a frame), which are placed by position, from 96 DPI to
// `logicalDpi`. A no-op at 96 DPI. Controls that place their own parts (a
// grid, a navigation bar) are scaled as a whole, never inside.
void scaleDesignedLayout(QWidget* container, double logicalDpi);

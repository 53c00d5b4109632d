#pragma once

#include <QFont>
#include <QString>

// A window's or control's designed font, at normal weight. Where a designed
// font is missing, a metric twin of Arial stands in; where its captions come
// out wider than the layout was drawn for, the window makes it smaller
// (caption_fit.h).
QFont designedFont(const QString& family, qreal points);

// The font of a control that names none: "MS Sans Serif" 8.25 pt.
QFont designedControlFont();

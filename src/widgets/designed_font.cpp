/*
 * Builds a font from a family and point size, with a fallback for one family.
 */
#include "designed_font.h"

#include <QFontDatabase>

QFont designedFont(const QString& family, qreal points) {
    QFont font(family);
    // Only this family is swapped; other missing ones are left to Qt's font matching.
    if (family == QLatin1String("MS Sans Serif") && !QFontDatabase::hasFamily(family))
        font.setFamily(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    return font;
}

QFont designedControlFont() {
    return designedFont(QStringLiteral("MS Sans Serif"), 8.25);
}

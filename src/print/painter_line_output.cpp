/*
 * Paints text at a running position, x_ and lineTop_, measured with the same font and device the
 * painter uses. An item is split at its own line breaks, each part is wrapped to the page width,
 * and the resulting pieces are drawn, which moves x_ on. Moving down never checks the page's
 * bottom; that waits until a piece is drawn. The device must outlive this object, which holds a
 * reference to it.
 */
#include "painter_line_output.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QRegularExpression>
#include <cmath>

PainterLineOutput::PainterLineOutput(QPagedPaintDevice& device) : device_(device) {
    font_.setPointSizeF(lineOutputStartPoints);
    font_.setWeight(QFont::Normal);
    if (!painter_.begin(&device_))
        return;
    pageWidth_ = device_.width();
    pageHeight_ = device_.height();
    painter_.setPen(Qt::black);
    fontChanged();
}

// Ends painting when endDoc() was not called, so that the painter lets go of the device before the
// device is destroyed.
PainterLineOutput::~PainterLineOutput() {
    if (painter_.isActive())
        painter_.end();
}

void PainterLineOutput::setFontName(const QString& family) {
    font_.setFamily(family);
    fontChanged();
}

void PainterLineOutput::setFontSize(double points) {
    font_.setPointSizeF(points);
    fontChanged();
}

void PainterLineOutput::setFontBold(bool bold) {
    font_.setBold(bold);
    fontChanged();
}

void PainterLineOutput::setFontUnderline(bool underline) {
    font_.setUnderline(underline);
    fontChanged();
}

void PainterLineOutput::fontChanged() {
    if (painter_.isActive())
        painter_.setFont(font_);
}

void PainterLineOutput::write(const QString& item) {
    // CR LF stands first so that the pair counts as one break, not two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const qreal continuationX = x_ <= 0.6 * pageWidth_ ? x_ : 0;
    const QStringList lines = item.split(lineBreak);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            endOfLine();
            x_ = continuationX;
        }
        writeOneLine(lines[i], continuationX);
    }
}

void PainterLineOutput::blanks(int count) {
    if (count > 0)
        x_ += count * QFontMetricsF(font_, &device_).horizontalAdvance(QLatin1Char(' '));
}

void PainterLineOutput::zone() {
    // At 13 points and 600 dpi a zone is 5 * 13 * 600 / 72, about 541.7 pixels, so x_ = 600 moves
    // to about 1083.3.
    const qreal width = lineOutputZoneEms * font_.pointSizeF() * device_.logicalDpiX() / 72.0;
    if (width > 0)
        x_ = (std::floor(x_ / width) + 1) * width;
}

void PainterLineOutput::endOfLine() {
    x_ = 0;
    lineTop_ += QFontMetricsF(font_, &device_).height();
}

bool PainterLineOutput::endDoc() {
    // A second call returns false, as the painter is no longer active.
    return painter_.isActive() && painter_.end();
}

void PainterLineOutput::writeOneLine(QString text, qreal continuationX) {
    while (!text.isEmpty()) {
        qsizetype length = fittingLength(text, pageWidth_ - x_);
        if (length == text.size()) {
            draw(text);
            return;
        }
        // With "infinite lives" and 11 characters fitting, the blank at index 8 is found,
        // "infinite " is drawn and "lives" is left. A length of 0 needs its own case because
        // lastIndexOf() takes -1 as the last character.
        const qsizetype blank = length > 0 ? text.lastIndexOf(QLatin1Char(' '), length - 1) : -1;
        if (blank >= 0) {
            length = blank + 1;
        } else if (x_ > continuationX) {
            // Draws nothing and retries from continuationX, where more width is available.
            length = 0;
        } else if (length == 0) {
            // Takes at least one character, or a surrogate pair, even where none fits; otherwise
            // the loop would never end.
            length = text[0].isHighSurrogate() && text.size() > 1 ? 2 : 1;
        }
        if (length > 0)
            draw(text.first(length));
        text.remove(0, length);
        endOfLine();
        x_ = continuationX;
    }
}

qsizetype PainterLineOutput::fittingLength(const QString& text, qreal width) const {
    if (width <= 0)
        return 0;
    // Character by character first, so that a long memo costs one pass; the
    // measured prefix then settles what kerning changes.
    const QFontMetricsF metrics(font_, &device_);
    qreal sum = 0;
    qsizetype length = 0;
    while (length < text.size()) {
        const qsizetype step = text[length].isHighSurrogate() && length + 1 < text.size() ? 2 : 1;
        sum += metrics.horizontalAdvance(text.sliced(length, step));
        if (sum > width)
            break;
        length += step;
    }
    while (length > 0 && metrics.horizontalAdvance(text.first(length)) > width)
        length -= text[length - 1].isLowSurrogate() && length > 1 ? 2 : 1;
    return length;
}

void PainterLineOutput::draw(const QString& piece) {
    if (!painter_.isActive())
        return;
    const QFontMetricsF metrics(font_, &device_);
    // With a page height of 1000, a line at 980 that is 50 high would reach 1030, so it moves to
    // the top. If the page has no text yet, that same page is used.
    if (lineTop_ + metrics.height() > pageHeight_) {
        if (pageHasText_)
            device_.newPage();
        lineTop_ = 0;
        pageHasText_ = false;
    }
    // drawText() takes the baseline, hence the ascent added to the line's top.
    painter_.drawText(QPointF(x_, lineTop_ + metrics.ascent()), piece);
    x_ += metrics.horizontalAdvance(piece);
    pageHasText_ = true;
}

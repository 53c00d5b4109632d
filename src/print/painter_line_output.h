#pragma once

#include "print/line_output.h"

#include <QFont>
#include <QPainter>

class QPagedPaintDevice;

// Line output drawn with a QPainter on a paged device: a QPrinter, or a
// QPdfWriter. Positions are kept in device pixels inside the device's paint
// rectangle (the page within its margins).
//
// The page is finite where the line output is not:
// - an item that would reach past the right margin continues on the next
//   line, broken after its last blank that fits; a word that does not fit
//   starts the next line, and one longer than a whole line is broken after
//   its last character that fits. The continuation starts below the item's
//   first character, so a description stays in its column (or at the left
//   margin, for an item that began right of 60% of the line);
// - a line break inside an item (CR LF, CR or LF, as a memo may hold) ends
//   the line there, and the item continues as after a break;
// - blanks and zones only move the position, so an underline runs under
//   text alone; one that goes past the margin leaves the next item to start
//   the next line;
// - a line whose text would reach below the bottom margin starts a new page
//   at the top. Empty lines only move down, so a page is never begun for
//   blank space alone.
class PainterLineOutput final : public LineOutput {
  public:
    // Begins painting on `device`; isActive() says whether that worked.
    explicit PainterLineOutput(QPagedPaintDevice& device);
    ~PainterLineOutput() override;
    PainterLineOutput(const PainterLineOutput&) = delete;
    PainterLineOutput& operator=(const PainterLineOutput&) = delete;

    bool isActive() const { return painter_.isActive(); }

    void setFontName(const QString& family) override;
    void setFontSize(double points) override;
    void setFontBold(bool bold) override;
    void setFontUnderline(bool underline) override;
    void write(const QString& item) override;
    void blanks(int count) override;
    void zone() override;
    void endOfLine() override;
    // Ends painting; the device then finishes its document (a printer sends
    // it on, a PDF writer completes its file).
    bool endDoc() override;

  private:
    void fontChanged();
    void writeOneLine(QString text, qreal continuationX);
    void draw(const QString& piece);
    // How many leading characters of `text` fit in `width`.
    qsizetype fittingLength(const QString& text, qreal width) const;

    QPagedPaintDevice& device_;
    QPainter painter_;
    QFont font_;
    qreal pageWidth_ = 0;
    qreal pageHeight_ = 0;
    qreal x_ = 0;
    qreal lineTop_ = 0;
    bool pageHasText_ = false;
};

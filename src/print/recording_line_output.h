#pragma once

#include "print/line_output.h"

#include <QList>
#include <QStringList>

// Keeps what was asked of it, one readable entry per operation, so that a
// test compares a sheet with the sequence it expects:
//   "font name Times New Roman", "font size 13", "bold on", "underline off",
//   "item Cheat codes For ", "blanks 15", "zone", "end of line".
// endDoc() closes the document being written; the next operation starts a
// new one.
class RecordingLineOutput final : public LineOutput {
  public:
    void setFontName(const QString& family) override;
    void setFontSize(double points) override;
    void setFontBold(bool bold) override;
    void setFontUnderline(bool underline) override;
    void write(const QString& item) override;
    void blanks(int count) override;
    void zone() override;
    void endOfLine() override;
    bool endDoc() override;

    // The finished documents, oldest first.
    const QList<QStringList>& documents() const { return documents_; }
    // What was written since the last endDoc().
    const QStringList& unfinished() const { return unfinished_; }

  private:
    QList<QStringList> documents_;
    QStringList unfinished_;
};

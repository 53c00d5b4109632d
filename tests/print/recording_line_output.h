#pragma once

// A test double of the cheat sheet's output.

#include "print/line_output.h"

#include <QList>
#include <QStringList>
#include <utility>

// Keeps what was asked of it, one readable entry per operation, so that a
// test compares a sheet with the sequence it expects:
//   "font name Times New Roman", "font size 13", "bold on", "underline off",
//   "item Cheat codes For ", "blanks 15", "zone", "end of line".
// endDoc() closes the document being written; the next operation starts a
// new one.
class RecordingLineOutput final : public LineOutput {
  public:
    void setFontName(const QString& family) override {
        unfinished_ << QStringLiteral("font name ") + family;
    }
    void setFontSize(double points) override {
        unfinished_ << QStringLiteral("font size ") + QString::number(points);
    }
    void setFontBold(bool bold) override { unfinished_ << QStringLiteral("bold ") + onOff(bold); }
    void setFontUnderline(bool underline) override {
        unfinished_ << QStringLiteral("underline ") + onOff(underline);
    }
    void write(const QString& item) override { unfinished_ << QStringLiteral("item ") + item; }
    void blanks(int count) override {
        unfinished_ << QStringLiteral("blanks ") + QString::number(count);
    }
    void zone() override { unfinished_ << QStringLiteral("zone"); }
    void endOfLine() override { unfinished_ << QStringLiteral("end of line"); }
    bool endDoc() override {
        documents_ << std::exchange(unfinished_, {});
        return true;
    }

    // The finished documents, oldest first.
    const QList<QStringList>& documents() const { return documents_; }
    // What was written since the last endDoc().
    const QStringList& unfinished() const { return unfinished_; }

  private:
    static QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

    QList<QStringList> documents_;
    QStringList unfinished_;
};

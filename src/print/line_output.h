#pragma once

#include <QString>

// Text written a line at a time from the left, the way the cheat sheet is
// printed. A line is a run of items; an item follows the one before it
// directly, with nothing put between them. The font in force is part of the
// output's state and applies to what is written after it is set.
//
// Horizontal measures, in the font in force when the operation runs:
// - a blank is as wide as the font's space character;
// - print zones are fixed-width columns from the left margin, each five ems
//   wide (five times the font size: 65 points in 13-point type). zone()
//   goes to the first zone boundary strictly after the current position, so
//   from a boundary it moves one whole zone.
//
// A fresh output writes in 12-point regular type of the platform's default
// family until a font setting changes it.
class LineOutput {
  public:
    virtual ~LineOutput() = default;

    virtual void setFontName(const QString& family) = 0;
    virtual void setFontSize(double points) = 0;
    virtual void setFontBold(bool bold) = 0;
    virtual void setFontUnderline(bool underline) = 0;

    // An item at the current position; the position moves past it.
    virtual void write(const QString& item) = 0;
    virtual void blanks(int count) = 0;
    virtual void zone() = 0;
    // The next line starts at the left margin, one line height of the font in
    // force further down.
    virtual void endOfLine() = 0;

    // Finishes the document and hands it on; false when that failed.
    virtual bool endDoc() = 0;
};

// Print zones are this many ems wide.
inline constexpr int lineOutputZoneEms = 5;
// The size a fresh output writes in.
inline constexpr double lineOutputStartPoints = 12.0;

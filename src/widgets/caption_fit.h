#pragma once

#include <QList>

class QLineEdit;
class QWidget;

// Makes every caption of a designed window show whole in its control, as
// placed: labels, buttons, option buttons, check boxes and frames, and the
// boxes in `fixedTexts`, which show a text of the program's own.
//
// The layouts were drawn for fonts this machine may not have: "MS Sans
// Serif" is narrower than the Arial twin that stands in for it, and a screen
// of 120 or 144 DPI rounds glyphs wider than the design's 96. Where captions
// in one font do not fit, every control of the window in that font gets the
// largest size, in quarter points, at which they all do, so the controls
// keep their designed places and the window one size of text. The text
// shrinks by a sixth at most: a caption that needs more is left as it is,
// since so small a text would be hard to read.
void fitCaptions(QWidget* window, const QList<QLineEdit*>& fixedTexts = {});

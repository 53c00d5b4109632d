#pragma once

#include <QRect>

class QWidget;

// The windows keep the places the design gave them, in twips from the
// screen's top left corner. On a dense screen those places grow with the
// windows, and a window may reach past the screen's edge (at 144 DPI on a
// 1280x1024 screen the main window's right edge and the registration
// window's Cancel button would be off it). Such a window is moved by just as
// much as brings it whole onto the screen's available area, and keeps its
// size; one that fits stays where the design put it.

// Where `wanted` is moved to lie inside `available`. A window larger than
// the area keeps its top left corner on it: the title bar and the first
// controls stay within reach.
QRect keptOnScreen(QRect wanted, const QRect& available);

// Sets `window`'s geometry to `wanted`, kept on the available area of the
// screen it is shown on; when it is first shown, with the frame the window
// system gave it, it is moved again if the frame reaches past an edge.
void placeOnScreen(QWidget* window, const QRect& wanted);

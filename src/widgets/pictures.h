#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

// The program's own pictures (drawn by resources/draw_pictures.py).

// The smiley-face icon of the main window and the About window.
QIcon ApplicationIcon();
// The Copyright Info window's own icon: a second smiley, unlike the first.
QIcon CopyrightIcon();
// The About window's smiley-face picture, 125 x 122 pixels in 256 colours.
QPixmap SmileyPicture();
// The About window's mouse pointer; its hot spot is the arrow's tip.
QCursor AboutPointer();

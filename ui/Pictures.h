#pragma once

#include <QPixmap>

// The pictures of the window, drawn rather than loaded, so that the program
// needs no file beside it.

// The program icon: a small map of land-use cells, 32 x 32 pixels.
QPixmap programIcon();
// The product logo of the main window, 248 x 180 pixels.
QPixmap productLogo();
// The red signal shown after a run with autonomous change, 40 x 40 pixels.
QPixmap redSignal();
// The glyph of the Stop button: a white cross on a red disc, 18 x 18 pixels.
QPixmap abortGlyph();

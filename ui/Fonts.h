#pragma once

#include <QFont>

// The font of the editor, the log viewer and the tables of text: one whose
// characters all have one width. The system's fixed font when it is one;
// otherwise the font for "monospace" with the typewriter style hint, or the
// first family of the system whose characters have one width. Whether a
// font has one width is measured, not taken from what the font says of
// itself: some fonts of one width do not say so, and a fixed font the
// system names may fall back to a proportional one.
QFont monospaceFont();
// The same, tried from preferred first.
QFont monospaceFont(const QFont& preferred);

// Whether 'i', 'W', 'm', '0', '.' and ' ' take one width in the font.
bool hasOneWidth(const QFont& font);

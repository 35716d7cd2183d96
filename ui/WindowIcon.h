#pragma once

// The editor's window icon: the PNGs rendered from the program's SVG at build
// time, in the sizes a title bar, a task bar or a window switcher shows.
//
// Each picture is decoded only when something first asks for a size that
// takes it: the window system asks for one or two sizes when the window is
// shown, or for none at all, and decoding every picture would slow the
// window's start. The sizes are known without decoding any.

#include <QIcon>

namespace valdrune::ui {

// The sizes, in pixels, of the square pictures the window icon holds,
// smallest first.
QList<int> WindowIconSizes();

// The window icon. For any size, mode and state it gives the pixmap that a
// QIcon holding all the pictures would give.
QIcon WindowIcon();

} // namespace valdrune::ui

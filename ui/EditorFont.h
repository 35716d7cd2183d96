#pragma once

// The font of the editor's window.
//
// The window's controls have fixed places and sizes in pixels, laid out for
// an 11 pixel font. Chinese fonts differ a lot in how wide their digits are
// and how tall their lines, so the font is chosen on the machine it runs on,
// by measuring the texts the window must fit into that layout.

#include <QFont>

namespace valdrune::ui {

// The size the layout was made for, and the smallest the window will go to
// before it gives up fitting the texts.
inline constexpr int PreferredFontPixelSize = 11;
inline constexpr int SmallestFontPixelSize = 9;

// The window's font: "MS Sans Serif" 11 px where it is installed, except on
// Windows, where it always is and has no Chinese glyph. Otherwise the first
// fit among, in this order, Windows' own Chinese interface fonts, WenQuanYi
// Micro Hei where it is installed, or else the family the system shows
// Simplified Chinese in and the other common Chinese families; each alone or
// after a Latin family for the digits and spaces. A larger pixel size, from
// 11 down to 9, wins over the order; when nothing fits, the first Chinese
// family at 11. Needs the application object.
QFont EditorFont();

// Whether the window's texts fit their places in `font` as WindowLayout gives
// them: the widest value of each box, every caption inside its label (which
// grows upwards for a taller line, as far as the row above leaves room) and
// its button, and the group titles above the captions. Measured with the
// application's style.
bool FitsTheWindow(const QFont& font);

} // namespace valdrune::ui

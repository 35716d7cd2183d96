#pragma once

// The editor's style: the application's style, which is Fusion on Linux,
// with two things of Fusion drawn in code instead of from Qt's pictures.
//
// - The frame of a group box runs through the middle of its title, which
//   sits in a gap of the frame's top line, so that the frame passes above
//   every control in the box; Fusion puts the top line below the title,
//   where the skills' 改 button stands. The frame keeps Fusion's colours and
//   rounded corners.
// - The title's box ends at the lowest row of its glyphs, not at the bottom
//   of its font's line, and when a control under it stands higher than
//   that, the title rises into the rows its line leaves empty above its
//   glyphs. A Chinese font with tall lines (Noto Sans CJK has 16 pixel
//   lines at 11 pixels) thus keeps its title clear of the captions below.
// - The arrow of the menu bar's extension button (shown when the window is
//   too narrow for the menu) is painted on demand.
//
// Fusion reads both from PNG files, and the first PNG loads every image
// format plugin (and the SVG library) to find its reader; its frame picture
// is also scaled on a pool of painting threads. Drawn in code, the window
// starts without either.

#include <QProxyStyle>
#include <QStyleOptionGroupBox>

namespace valdrune::ui {

class TEditorStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over a new instance of the style named `baseStyleName`.
    explicit TEditorStyle(const QString& baseStyleName);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

    // Whether the style underneath is Fusion, whose drawing this one changes.
    bool DrawsFusion() const { return drawsFusion_; }

private:
    bool drawsFusion_;
};

// Where `style` puts the title of the group box `option` describes, when
// the highest control under the title starts at row `controlsTop` of the
// box: what the style gives a box with such controls. For the font choice,
// which measures without a box.
QRect GroupTitleRect(const QStyle& style, const QStyleOptionGroupBox& option, int controlsTop);

// Makes TEditorStyle, over the style the application would use, the style of
// the application, unless it already is. Before any control is created, so
// that none is polished twice.
void UseEditorStyle();

} // namespace valdrune::ui

#pragma once

// The editor's style: the application's style, which is Fusion on Linux,
// with two things of Fusion drawn in code instead of from Qt's pictures.
//
// - The frame of a group box runs through the middle of its title, which
//   sits in a gap of the frame's top line, so that the frame passes above
//   every control in the box; Fusion puts the top line below the title,
//   where the skills' 改 button stands. The frame keeps Fusion's colours and
//   rounded corners.
// - The arrow of the menu bar's extension button (shown when the window is
//   too narrow for the menu) is painted on demand.
//
// Fusion reads both from PNG files, and the first PNG loads every image
// format plugin (and the SVG library) to find its reader; its frame picture
// is also scaled on a pool of painting threads. Drawn in code, the window
// starts without either.

#include <QProxyStyle>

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

private:
    bool drawsFusion_;
};

// Makes TEditorStyle, over the style the application would use, the style of
// the application, unless it already is. Before any control is created, so
// that none is polished twice.
void UseEditorStyle();

} // namespace valdrune::ui

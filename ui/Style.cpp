#include "Style.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace valdrune::ui {

namespace {

// Fusion's group-box frame, pixel by pixel: a grey line with rounded
// corners, a faint dark ring just inside it and a fainter tint over the
// whole inside. Colours with their opacity, as 0xAARRGGBB.
constexpr QRgb FrameLine = 0x32757575;
constexpr QRgb FrameRing = 0x07000000;
constexpr QRgb FrameInside = 0x03000000;
// The top left corner; the other three are its mirror images.
constexpr std::size_t CornerSize = 4;
constexpr std::array<std::array<QRgb, CornerSize>, CornerSize> FrameCorner{{
    {0x0d272727, 0x345d5d5d, 0x346c6c6c, 0x32757575},
    {0x39626262, 0x1f5a5a5a, 0x0a000000, 0x08000000},
    {0x346c6c6c, 0x09000000, 0x03000000, 0x03000000},
    {0x32757575, 0x08000000, 0x03000000, 0x03000000},
}};
// Room between the title and the ends of the gap in the top line.
constexpr int TitleGapMargin = 2;
// How far the title stands in from the box's left edge: in line with the
// controls inside.
constexpr int TitleIndent = 8;

// x * a / 255, rounded as Qt's raster painter rounds it.
int MultiplyByAlpha(int x, int alpha) {
    const int product = x * alpha;
    return (product + (product >> 8) + 0x80) >> 8;
}

// `colour` laid over the opaque `background`, as the painter blends it. The
// frame is drawn in opaque colours over the window's background colour: the
// painter hands translucent fills over more than about a hundred rows to a
// pool of threads.
QColor Over(QColor background, QRgb colour) {
    const int alpha = qAlpha(colour);
    const auto blend = [alpha](int source, int under) {
        return MultiplyByAlpha(source, alpha) + MultiplyByAlpha(under, 255 - alpha);
    };
    return QColor(blend(qRed(colour), background.red()), blend(qGreen(colour), background.green()),
                  blend(qBlue(colour), background.blue()));
}

// How far the title's line reaches above its baseline, and the rows its
// glyphs take, relative to the baseline. The line is as tall as the tallest
// font its glyphs come from, which is more than the first family's ascent
// when a Latin family stands before the Chinese one.
struct TitleRows {
    int lineAscent;
    int inkTop;
    int inkBottom;
};

TitleRows RowsOf(const QStyleOptionGroupBox& option) {
    const QRect ink = option.fontMetrics.tightBoundingRect(option.text);
    return {-option.fontMetrics.boundingRect(option.text).top(), ink.top(), ink.bottom()};
}

// Fusion's title box starts its line at `label`'s top and runs to the
// line's bottom. Here it ends at the glyphs' last row, and it rises as far
// as it must to end above `controlsTop`, but never so far that its glyphs
// would start above the box.
QRect FittedTitle(QRect label, const QStyleOptionGroupBox& option, int controlsTop) {
    const TitleRows rows = RowsOf(option);
    label.setHeight(rows.lineAscent + rows.inkBottom + 1);
    const int inkTop = label.top() + std::max(rows.lineAscent + rows.inkTop, 0);
    const int rise = std::clamp(label.bottom() + 1 - controlsTop, 0, std::max(inkTop - option.rect.top(), 0));
    return label.translated(0, -rise);
}

// The top of the highest control under the title, in the box's coordinates;
// INT_MAX when no control stands under it.
int ControlsTopUnder(const QWidget& box, const QRect& title) {
    int top = std::numeric_limits<int>::max();
    for (const QObject* child : box.children()) {
        const auto* control = qobject_cast<const QWidget*>(child);
        if (control == nullptr || control->isWindow() || !control->isVisibleTo(&box)) {
            continue;
        }
        const QRect bounds = control->geometry();
        if (bounds.left() <= title.right() && bounds.right() >= title.left()) {
            top = std::min(top, bounds.top());
        }
    }
    return top;
}

// The frame's outline, in the box's coordinates: its top line halfway
// between the top of the title's glyphs and their baseline, through the
// middle of the glyphs, but always above every control in the box.
QRect FrameOutline(const QStyleOptionGroupBox& option, const QRect& title, const QWidget* widget) {
    int top = 0;
    if (title.isValid()) {
        const TitleRows rows = RowsOf(option);
        const int baseline = title.top() + rows.lineAscent;
        top = (std::max(baseline + rows.inkTop, title.top()) + baseline) / 2;
    }
    if (widget != nullptr && !widget->childrenRect().isEmpty()) {
        top = std::min(top, widget->childrenRect().top() - 1);
    }
    const QRect box = option.rect;
    return QRect(QPoint(box.left() + 1, box.top() + std::max(top, 0)), box.bottomRight());
}

void DrawGroupFrame(QPainter& painter, const QRect& outline, int gapLeft, int gapRight, QColor background) {
    const QColor line = Over(background, FrameLine);
    const QColor ring = Over(background, FrameRing);
    painter.fillRect(outline.adjusted(1, 1, -1, -1), Over(background, FrameInside));

    // The top line and the ring under it, left and right of the title.
    const auto topRows = [&](int from, int to) {
        if (from <= to) {
            painter.fillRect(QRect(from, outline.top(), to - from + 1, 1), line);
            painter.fillRect(QRect(from, outline.top() + 1, to - from + 1, 1), ring);
        }
    };
    constexpr int corner = static_cast<int>(CornerSize);
    const int innerLeft = outline.left() + corner;
    const int innerRight = outline.right() - corner;
    if (gapLeft <= gapRight) {
        topRows(innerLeft, std::min(gapLeft - 1, innerRight));
        topRows(std::max(gapRight + 1, innerLeft), innerRight);
    } else {
        topRows(innerLeft, innerRight);
    }
    const int innerTop = outline.top() + corner;
    const int innerHeight = outline.height() - 2 * corner;
    const int innerWidth = outline.width() - 2 * corner;
    painter.fillRect(QRect(innerLeft, outline.bottom(), innerWidth, 1), line);
    painter.fillRect(QRect(innerLeft, outline.bottom() - 1, innerWidth, 1), ring);
    painter.fillRect(QRect(outline.left(), innerTop, 1, innerHeight), line);
    painter.fillRect(QRect(outline.left() + 1, innerTop, 1, innerHeight), ring);
    painter.fillRect(QRect(outline.right(), innerTop, 1, innerHeight), line);
    painter.fillRect(QRect(outline.right() - 1, innerTop, 1, innerHeight), ring);

    for (std::size_t row = 0; row < CornerSize; ++row) {
        for (std::size_t column = 0; column < CornerSize; ++column) {
            const QColor pixel = Over(background, FrameCorner[row][column]);
            const int x = static_cast<int>(column);
            const int y = static_cast<int>(row);
            const int left = outline.left() + x;
            const int right = outline.right() - x;
            const int top = outline.top() + y;
            const int bottom = outline.bottom() - y;
            for (const QPoint at :
                 {QPoint(left, top), QPoint(right, top), QPoint(left, bottom), QPoint(right, bottom)}) {
                painter.fillRect(QRect(at, QSize(1, 1)), pixel);
            }
        }
    }
}

// The menu bar's extension arrow, "»", as Fusion's pictures show it: drawn
// at the size of the picture Qt would choose for the size asked for (8 by 5,
// 16 by 10 or 32 by 20 pixels), then scaled down to fit, as Qt scales an
// icon's picture.
class TExtensionArrowEngine : public QIconEngine {
public:
    explicit TExtensionArrowEngine(bool pointsLeft) : pointsLeft_(pointsLeft) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const QPixmap picture =
            scaledPixmap(rect.size(), mode, state, painter->device()->devicePixelRatioF());
        const QSize shown = picture.deviceIndependentSize().toSize();
        painter->drawPixmap(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, shown, rect), picture);
    }

    QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        return Fitted(Drawn(size), size);
    }

    QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        return {QSize(8, 5), QSize(16, 10), QSize(32, 20)};
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/, qreal scale) override {
        const QSize device = (QSizeF(size) * scale).toSize();
        const QSize drawn = Drawn(device);
        QImage image(drawn, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            DrawArrow(painter, drawn);
        }
        if (Fitted(drawn, device) != drawn) {
            image = image.scaled(Fitted(drawn, device), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        QPixmap picture = QPixmap::fromImage(std::move(image));
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            picture = QApplication::style()->generatedIconPixmap(mode, picture, &option);
        }
        picture.setDevicePixelRatio(scale);
        return picture;
    }

    QIconEngine* clone() const override { return new TExtensionArrowEngine(pointsLeft_); }

private:
    // The picture Qt would choose: the smallest whose area is at least the
    // area asked for, else the largest.
    static QSize Drawn(const QSize& size) {
        const int area = size.width() * size.height();
        return area > 16 * 10 ? QSize(32, 20) : area > 8 * 5 ? QSize(16, 10) : QSize(8, 5);
    }

    static QSize Fitted(const QSize& drawn, const QSize& room) {
        return drawn.width() > room.width() || drawn.height() > room.height()
                   ? drawn.scaled(room, Qt::KeepAspectRatio)
                   : drawn;
    }

    // Two chevrons, the second one narrower, with strokes about 1.8 pixels
    // thick at 16 by 10.
    void DrawArrow(QPainter& painter, const QSize& drawn) const {
        const qreal scale = drawn.width() / 16.0;
        QPainterPath path;
        for (const auto& [left, tip] : {std::pair{4.1, 7.3}, std::pair{11.7, 13.9}}) {
            path.moveTo(QPointF(left, 0.4) * scale);
            path.lineTo(QPointF(tip, 5.0) * scale);
            path.lineTo(QPointF(left, 9.6) * scale);
        }
        painter.setRenderHint(QPainter::Antialiasing);
        if (pointsLeft_) {
            painter.translate(drawn.width(), 0);
            painter.scale(-1, 1);
        }
        painter.setPen(
            QPen(QColor(0x35, 0x36, 0x37), 1.8 * scale, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawPath(path);
    }

    bool pointsLeft_;
};

} // namespace

TEditorStyle::TEditorStyle(const QString& baseStyleName)
    : QProxyStyle(QStyleFactory::create(baseStyleName)),
      drawsFusion_(baseStyle()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) == 0) {}

QRect TEditorStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                   SubControl subControl, const QWidget* widget) const {
    QRect rect = QProxyStyle::subControlRect(control, option, subControl, widget);
    if (drawsFusion_ && control == CC_GroupBox &&
        (subControl == SC_GroupBoxLabel || subControl == SC_GroupBoxCheckBox)) {
        // Fusion puts the title at the box's left edge; here it stands in
        // the frame's top line, so the frame's corner comes first.
        rect = visualRect(option->direction, option->rect,
                          visualRect(option->direction, option->rect, rect).translated(TitleIndent, 0));
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (subControl == SC_GroupBoxLabel && box != nullptr && !box->text.isEmpty()) {
            rect = FittedTitle(rect, *box,
                               widget != nullptr ? ControlsTopUnder(*widget, rect)
                                                 : std::numeric_limits<int>::max());
        }
    }
    return rect;
}

void TEditorStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (!drawsFusion_ || control != CC_GroupBox || box == nullptr || !(box->subControls & SC_GroupBoxFrame) ||
        (box->features & QStyleOptionFrame::Flat)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    QRect title;
    if (!box->text.isEmpty() && (box->subControls & SC_GroupBoxLabel)) {
        title = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
    }
    if (box->subControls & SC_GroupBoxCheckBox) {
        title |= subControlRect(CC_GroupBox, box, SC_GroupBoxCheckBox, widget);
    }
    const QRect outline = FrameOutline(*box, title, widget);
    const QColor background = box->palette.color(QPalette::Window);
    if (title.isValid()) {
        DrawGroupFrame(*painter, outline, title.left() - TitleGapMargin, title.right() + TitleGapMargin,
                       background);
    } else {
        DrawGroupFrame(*painter, outline, 0, -1, background);
    }
    QStyleOptionGroupBox rest = *box;
    rest.subControls &= ~SC_GroupBoxFrame;
    QProxyStyle::drawComplexControl(control, &rest, painter, widget);
}

QIcon TEditorStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                 const QWidget* widget) const {
    if (drawsFusion_ && standardIcon == SP_ToolBarHorizontalExtensionButton) {
        const Qt::LayoutDirection direction =
            option != nullptr
                ? option->direction
                : (widget != nullptr ? widget->layoutDirection() : QApplication::layoutDirection());
        return QIcon(new TExtensionArrowEngine(direction == Qt::RightToLeft));
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

QRect GroupTitleRect(const QStyle& style, const QStyleOptionGroupBox& option, int controlsTop) {
    const QRect rect = style.subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel);
    const auto* editorStyle = qobject_cast<const TEditorStyle*>(&style);
    if (editorStyle == nullptr || !editorStyle->DrawsFusion() || option.text.isEmpty()) {
        return rect;
    }
    return FittedTitle(rect, option, controlsTop);
}

void UseEditorStyle() {
    if (qobject_cast<TEditorStyle*>(QApplication::style()) == nullptr) {
        QApplication::setStyle(new TEditorStyle(QApplication::style()->name()));
    }
}

} // namespace valdrune::ui

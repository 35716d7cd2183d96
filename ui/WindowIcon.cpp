#include "WindowIcon.h"

#include "BuildInfo.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <vector>

namespace valdrune::ui {

namespace {

// Title bars, task bars and window switchers show a window's icon at 128
// pixels at most; the larger pictures are for the package and the Windows
// icon file.
constexpr int LargestWindowIconSize = 128;

// The PNG of `size` pixels, read with the built-in reader for the format
// named, so that no image format plugin is loaded to guess it.
QPixmap ReadPicture(int size) {
    QImageReader reader(QStringLiteral(":/valdrune/valdrune-%1.png").arg(size), "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// Holds the pictures decoded so far in a QIcon of Qt's own. For a request of
// some size it first decodes the picture a QIcon holding all of them would
// choose for it, the smallest whose area is at least the area asked for, or
// else the largest; with that one at hand, the partial QIcon chooses it too
// and scales it as the full one would.
class TWindowIconEngine : public QIconEngine {
public:
    TWindowIconEngine() = default;

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, pixmap((QSizeF(rect.size()) * scale).toSize(), mode, state));
    }

    // Qt's engine answers for every mode and state from the pictures of the
    // normal mode, off.
    QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        const int side = Chosen(size);
        QSize actual(side, side);
        if (actual.width() > size.width() || actual.height() > size.height()) {
            actual.scale(size, Qt::KeepAspectRatio);
        }
        return actual;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const int side = Chosen(size);
        if (std::find(decoded_.begin(), decoded_.end(), side) == decoded_.end()) {
            decoded_.push_back(side);
            held_.addPixmap(ReadPicture(side));
        }
        return held_.pixmap(size, 1.0, mode, state);
    }

    // The pictures are all of scale 1: Qt's engine then gives the pixmap of
    // the size in device pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal /*scale*/) override {
        return pixmap(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        QList<QSize> sizes;
        if (HasPictures(mode, state)) {
            for (int side : WindowIconSizes()) {
                sizes << QSize(side, side);
            }
        }
        return sizes;
    }

    bool isNull() override { return false; }

    QIconEngine* clone() const override { return new TWindowIconEngine(*this); }

private:
    // The pictures are of the normal mode, off; a pixmap of another mode is
    // made from them, as Qt makes one, but lists no sizes of its own.
    static bool HasPictures(QIcon::Mode mode, QIcon::State state) {
        return mode == QIcon::Normal && state == QIcon::Off;
    }

    // The side of the picture a QIcon holding all of them chooses for `size`.
    static int Chosen(const QSize& size) {
        const QList<int> sides = WindowIconSizes();
        const qint64 area = qint64(size.width()) * size.height();
        const auto enough = std::find_if(sides.begin(), sides.end(),
                                         [area](int side) { return qint64(side) * side >= area; });
        return enough != sides.end() ? *enough : sides.constLast();
    }

    std::vector<int> decoded_;
    QIcon held_;
};

} // namespace

QList<int> WindowIconSizes() {
    QList<int> sizes;
    for (int size : {VALDRUNE_ICON_SIZES}) {
        if (size <= LargestWindowIconSize) {
            sizes << size;
        }
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

QIcon WindowIcon() {
    return QIcon(new TWindowIconEngine);
}

} // namespace valdrune::ui

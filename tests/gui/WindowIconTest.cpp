// The window icon decodes its pictures only when a size is asked for; for
// every size, mode and state it must still give what a QIcon holding all its
// pictures gives, pixel for pixel.

#include "WindowIcon.h"

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QTest>

using namespace valdrune;

namespace {

// Every picture of the window icon, decoded at once into Qt's own engine.
QIcon EveryPictureAtOnce() {
    QIcon icon;
    for (int size : ui::WindowIconSizes()) {
        QImageReader reader(QStringLiteral(":/valdrune/valdrune-%1.png").arg(size), "png");
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

QString ModeName(QIcon::Mode mode) {
    switch (mode) {
    case QIcon::Normal:
        return QStringLiteral("normal");
    case QIcon::Disabled:
        return QStringLiteral("disabled");
    case QIcon::Active:
        return QStringLiteral("active");
    case QIcon::Selected:
        return QStringLiteral("selected");
    }
    return {};
}

} // namespace

class WindowIconTest : public QObject {
    Q_OBJECT

private slots:
    void holdsTheTitleBarSizes() {
        QCOMPARE(ui::WindowIconSizes(), QList<int>({16, 24, 32, 48, 64, 128}));
        const QIcon icon = ui::WindowIcon();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(), EveryPictureAtOnce().availableSizes());
        QCOMPARE(icon.availableSizes(QIcon::Disabled), EveryPictureAtOnce().availableSizes(QIcon::Disabled));
        QCOMPARE(icon.availableSizes(QIcon::Normal, QIcon::On),
                 EveryPictureAtOnce().availableSizes(QIcon::Normal, QIcon::On));
    }

    // Between the pictures' sizes, on them, below the smallest, above the
    // largest, not square; at the screen's scale and at twice it.
    void givesThePixmapsOfEveryPicture_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("mode");
        QTest::addColumn<qreal>("scale");
        const QList<QSize> sizes{{1, 1},     {8, 8},     {16, 16},   {20, 20}, {24, 24},
                                 {31, 31},   {32, 32},   {40, 40},   {48, 48}, {64, 64},
                                 {100, 100}, {128, 128}, {200, 200}, {16, 40}, {60, 20}};
        for (const QSize& size : sizes) {
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
                for (qreal scale : {1.0, 2.0}) {
                    QTest::addRow("%dx%d %s at %g", size.width(), size.height(), qPrintable(ModeName(mode)),
                                  scale)
                        << size << int(mode) << scale;
                }
            }
        }
    }
    void givesThePixmapsOfEveryPicture() {
        QFETCH(QSize, size);
        QFETCH(int, mode);
        QFETCH(qreal, scale);
        const auto iconMode = static_cast<QIcon::Mode>(mode);
        const QIcon expected = EveryPictureAtOnce();
        const QIcon icon = ui::WindowIcon();
        QCOMPARE(icon.actualSize(size, iconMode), expected.actualSize(size, iconMode));
        const QPixmap pixmap = icon.pixmap(size, scale, iconMode);
        const QPixmap wanted = expected.pixmap(size, scale, iconMode);
        QCOMPARE(pixmap.size(), wanted.size());
        QCOMPARE(pixmap.devicePixelRatio(), wanted.devicePixelRatio());
        QCOMPARE(pixmap.toImage(), wanted.toImage());
    }

    // One icon asked for sizes in turn, each picture decoded in between: a
    // picture decoded for one size never changes what another size gives.
    void givesTheSameWhateverWasAskedBefore() {
        const QIcon expected = EveryPictureAtOnce();
        const QIcon icon = ui::WindowIcon();
        for (int side : {128, 16, 40, 200, 20, 1, 64, 32, 24, 48, 100}) {
            const QSize size(side, side);
            QVERIFY2(icon.pixmap(size, 1.0).toImage() == expected.pixmap(size, 1.0).toImage(),
                     qPrintable(QString::number(side)));
            QCOMPARE(icon.actualSize(size), expected.actualSize(size));
        }
        // A copy keeps what was decoded and goes on deciding alike.
        QIcon copy = icon;
        copy.detach();
        QCOMPARE(copy.pixmap(QSize(56, 56), 1.0).toImage(), expected.pixmap(QSize(56, 56), 1.0).toImage());
    }

    // Drawn into a rectangle, as a widget draws an icon.
    void paintsAsEveryPicture() {
        const auto painted = [](const QIcon& icon) {
            QImage image(QSize(50, 40), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            icon.paint(&painter, QRect(5, 5, 30, 30));
            return image;
        };
        QCOMPARE(painted(ui::WindowIcon()), painted(EveryPictureAtOnce()));
    }
};

QTEST_MAIN(WindowIconTest)
#include "WindowIconTest.moc"

// What the window costs as it opens. Qt would load every image format plugin
// (and the SVG library) for the first picture whose format it has to guess,
// and its painter hands large translucent fills to a pool of threads; the
// window is built and painted without the plugins, and its group frames
// without the threads. The menu bar's extension
// arrow, drawn in code, still shows when the window is too narrow for the
// menu.

#include "GuiHarness.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenuBar>
#include <QToolButton>
#include <QWindow>
#include <set>

using namespace valdrune;
using namespace valdrune::guitest;

namespace {

// The image format plugins mapped into this process.
QStringList LoadedImagePlugins() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {QStringLiteral("(cannot read /proc/self/maps)")};
    }
    std::set<QString> plugins;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf("/imageformats/");
        if (at >= 0) {
            plugins.insert(QString::fromLocal8Bit(line.mid(line.indexOf('/'))));
        }
    }
    return {plugins.begin(), plugins.end()};
}

qsizetype ThreadCount() {
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// Pixels of `image` that are at least half opaque and darker than mid-grey.
int DarkInk(const QImage& image) {
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) >= 128 && qGray(pixel) < 128) {
                ++ink;
            }
        }
    }
    return ink;
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
#ifndef Q_OS_LINUX
        QSKIP("reads the process's mappings and threads from /proc");
#endif
    }

    // First, while nothing in this process has drawn anything yet: the two
    // frames on their own, without their controls, at the screen's scale.
    void groupFramesPaintWithoutThreads() {
        const qsizetype threads = ThreadCount();
        Harness h;
        const qreal scale = h.form->devicePixelRatioF();
        for (QGroupBox* box : {h.form->GroupBox1, h.form->GroupBox2}) {
            QImage image((QSizeF(box->size()) * scale).toSize(), QImage::Format_ARGB32);
            image.setDevicePixelRatio(scale);
            image.fill(box->palette().color(QPalette::Window));
            box->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        }
        QCOMPARE(ThreadCount(), threads);
        QCOMPARE(LoadedImagePlugins(), QStringList());
    }

    void windowOpensWithoutImagePluginsOrThreads() {
        const qsizetype threads = ThreadCount();
        QCOMPARE(LoadedImagePlugins(), QStringList());
        Harness h;
        QVERIFY(h.Show());
        QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
        // Every control painted once more, into a picture.
        QVERIFY(!h.form->grab().isNull());
        QCOMPARE(LoadedImagePlugins(), QStringList());
        // On a scaled screen Fusion's own rounded edit frames are large
        // enough for the painter to share them out to its threads.
        if (h.form->devicePixelRatioF() == 1) {
            QCOMPARE(ThreadCount(), threads);
        }
    }

    void menuBarExtensionArrowShowsWhenTheWindowIsNarrow() {
        Harness h;
        QVERIFY(h.Show());
        auto* extension = h.form->MainMenu1->findChild<QToolButton*>();
        QVERIFY(extension != nullptr);
        QVERIFY(!extension->isVisible());

        h.form->resize(50, h.form->height());
        QTRY_VERIFY(extension->isVisible());
        const QImage button = extension->grab().toImage();
        QVERIFY2(DarkInk(button) >= 6, qPrintable(QString::number(DarkInk(button))));
        // The arrow at the size the button asks for: two chevrons, side by side.
        const QImage arrow = extension->icon().pixmap(QSize(16, 10)).toImage();
        QVERIFY(DarkInk(arrow.copy(0, 0, arrow.width() / 2, arrow.height())) >= 6);
        QVERIFY(DarkInk(arrow.copy(arrow.width() / 2, 0, arrow.width() / 2, arrow.height())) >= 6);
        QCOMPARE(LoadedImagePlugins(), QStringList());
    }
};

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"

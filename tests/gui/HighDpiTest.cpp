// The window on a scaled screen: it is drawn at the screen's scale, and every
// caption and the widest text each box shows still fit, measured by the ink
// the text leaves when drawn at that scale. CTest runs it once per scale
// factor.

#include "GuiHarness.h"
#include "WindowLayout.h"

#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <cmath>

using namespace valdrune;
using namespace valdrune::guitest;

namespace {

// The rows and columns, in device pixels from the text's origin at the left
// of its line, where `text` drawn in `font` at `scale` leaves ink.
QRect InkAt(const QFont& font, const QString& text, qreal scale) {
    const QFontMetrics metrics(font);
    constexpr int Margin = 16;
    const QSize logical(metrics.horizontalAdvance(text) + 2 * Margin, metrics.height() + 2 * Margin);
    QImage image(QSize(static_cast<int>(std::ceil(logical.width() * scale)),
                       static_cast<int>(std::ceil(logical.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(Margin, Margin + metrics.ascent()), text);
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    const int origin = static_cast<int>(std::lround(Margin * scale));
    return ink.translated(-origin, -origin);
}

int DevicePixels(int logical, qreal scale) {
    return static_cast<int>(std::floor(logical * scale));
}

// The room a line edit leaves for its text: its width less the frame, the
// edit's own margin of 2 pixels on each side and the text margins.
int TextRoom(const QLineEdit* edit) {
    const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
    const QMargins margins = edit->textMargins();
    return edit->width() - 2 * frame - 2 * 2 - margins.left() - margins.right();
}

} // namespace

class HighDpiTest : public WindowTest {
    Q_OBJECT

private:
    qreal scale = 1;

    void ExpectFits(const QFont& font, const QString& text, int width, int height) const {
        const QRect ink = InkAt(font, text, scale);
        QVERIFY2(!ink.isEmpty(), qPrintable(text));
        QVERIFY2(ink.right() < DevicePixels(width, scale),
                 qPrintable(
                     QStringLiteral("%1: ink to %2, room %3").arg(text).arg(ink.right()).arg(width * scale)));
        QVERIFY2(ink.top() >= 0 && ink.bottom() < DevicePixels(height, scale),
                 qPrintable(QStringLiteral("%1: ink rows %2-%3").arg(text).arg(ink.top()).arg(ink.bottom())));
    }

private slots:
    void initTestCase() {
        const QString fontProblem = FontUnderTestProblem();
        QVERIFY2(fontProblem.isEmpty(), qPrintable(fontProblem));
        scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                    ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                    : 1.0;
        QVERIFY(scale >= 1);
    }
    void init() {
        StartWindow();
        h->Open();
        QVERIFY(Harness::Notices().isEmpty());
    }

    void windowIsDrawnAtTheScale() {
        QCOMPARE(h->form->devicePixelRatioF(), scale);
        const QPixmap picture = h->form->grab();
        QCOMPARE(picture.devicePixelRatio(), scale);
        QCOMPARE(picture.width(), static_cast<int>(std::lround(h->form->width() * scale)));
        // The logical layout does not depend on the scale.
        QCOMPARE(h->form->ClientArea->size(), QSize(ui::TForm1::ClientWidth, ui::TForm1::ClientHeight));
        for (const ui::ControlLayout& layout : ui::WindowLayout) {
            const auto* widget = h->form->findChild<QWidget*>(ui::FromUtf8(layout.name));
            QVERIFY(widget != nullptr);
            QCOMPARE(widget->geometry(), layout.bounds);
        }
    }

    void captionsFit() {
        for (QLabel* label : h->form->ClientArea->findChildren<QLabel*>()) {
            ExpectFits(label->font(), label->text(), label->width(), label->height());
        }
        for (QGroupBox* box : ControlsOfKind<ui::ControlKind::GroupBox>(*h->form)) {
            const QRect title = GroupTitleRect(box);
            ExpectFits(box->font(), box->title(), title.width(), title.height());
        }
        for (QPushButton* button : ControlsOfKind<ui::ControlKind::Button>(*h->form)) {
            ExpectFits(button->font(), button->text(), button->width() - 4, button->height() - 4);
        }
    }

    void widestTextsFitTheirBoxes_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        for (const ui::ControlLayout& layout : ui::WindowLayout) {
            if (layout.widest.empty()) {
                continue;
            }
            const QString box = ui::FromUtf8(layout.name);
            const QString text = ui::FromUtf8(layout.widest);
            QTest::newRow(qPrintable(box + QLatin1Char(' ') + text)) << box << text;
        }
    }
    void widestTextsFitTheirBoxes() {
        QFETCH(QString, box);
        QFETCH(QString, text);
        auto* widget = h->form->findChild<QWidget*>(box);
        QVERIFY(widget != nullptr);
        const QLineEdit* edit = qobject_cast<QLineEdit*>(widget);
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            edit = combo->lineEdit();
        }
        QVERIFY(edit != nullptr);
        ExpectFits(edit->font(), text, TextRoom(edit), edit->height());
    }
};

QTEST_MAIN(HighDpiTest)
#include "HighDpiTest.moc"

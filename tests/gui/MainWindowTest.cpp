// The window as it opens: its controls, their places and captions, the menu,
// the tab order, the font, the initial state and the About box.

#include "BuildInfo.h"
#include "GuiHarness.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <cmath>

using namespace valdrune;
using namespace valdrune::guitest;

namespace {

// The leaf controls of the window: every edit, label, button, the selector
// and the choosers.
QList<QWidget*> Controls(const ui::TForm1& form) {
    QList<QWidget*> controls;
    for (QWidget* widget : form.ClientArea->findChildren<QWidget*>()) {
        const bool leaf =
            qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QLabel*>(widget) != nullptr ||
            qobject_cast<QAbstractButton*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr;
        const bool inner = qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr ||
                           qobject_cast<ui::TSpinEdit*>(widget->parentWidget()) != nullptr;
        if (leaf && !inner) {
            controls << widget;
        }
    }
    return controls;
}

QRect InClientArea(const ui::TForm1& form, const QWidget* widget) {
    return QRect(widget->mapTo(form.ClientArea, QPoint(0, 0)), widget->size());
}

} // namespace

class MainWindowTest : public WindowTest {
    Q_OBJECT

private slots:
    void windowCaptionAndClientArea() {
        QCOMPARE(h->form->objectName(), QStringLiteral("Form1"));
        QCOMPARE(h->form->windowTitle(), QStringLiteral("Valdrune存档修改器"));
        QCOMPARE(h->form->centralWidget(), h->form->ClientArea);
        QCOMPARE(h->form->ClientArea->size(), QSize(ui::TForm1::ClientWidth, ui::TForm1::ClientHeight));
        QVERIFY(h->form->ClientArea->y() >= h->form->MainMenu1->geometry().bottom());
        QCOMPARE(h->form->pos(), QPoint(205, 107));
        QVERIFY(!h->form->windowIcon().isNull());
        QVERIFY(!h->form->windowIcon().pixmap(32, 32).isNull());
        const QList<QSize> sizes = h->form->windowIcon().availableSizes();
        for (int size : {16, 24, 32, 48, 64, 128}) {
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        }
    }

    void controlGeometry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("bounds");
        const auto row = [](const char* name, const char* parent, int x, int y, int w, int height) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent)
                                << QRect(x, y, w, height);
        };
        row("GroupBox1", "ClientArea", 0, 0, 289, 137);
        row("LabeledEdit1", "GroupBox1", 8, 32, 65, 21);
        row("LabeledEdit2", "GroupBox1", 80, 32, 65, 21);
        row("LabeledEdit3", "GroupBox1", 152, 32, 65, 21);
        row("LabeledEdit4", "GroupBox1", 8, 72, 65, 21);
        row("LabeledEdit5", "GroupBox1", 80, 72, 65, 21);
        row("LabeledEdit6", "GroupBox1", 152, 72, 65, 21);
        row("LabeledEdit7", "GroupBox1", 8, 112, 25, 21);
        row("LabeledEdit8", "GroupBox1", 40, 112, 25, 21);
        row("LabeledEdit9", "GroupBox1", 72, 112, 25, 21);
        row("LabeledEdit10", "GroupBox1", 104, 112, 25, 21);
        row("LabeledEdit11", "GroupBox1", 136, 112, 25, 21);
        row("LabeledEdit12", "GroupBox1", 168, 112, 25, 21);
        row("LabeledEdit13", "GroupBox1", 200, 112, 25, 21);
        row("Button1", "GroupBox1", 238, 80, 35, 33);
        row("SpinEdit1", "ClientArea", 232, 32, 41, 22);
        row("GroupBox2", "ClientArea", 0, 144, 289, 97);
        row("LabeledEdit14", "GroupBox2", 8, 32, 57, 21);
        row("LabeledEdit15", "GroupBox2", 72, 32, 57, 21);
        row("LabeledEdit16", "GroupBox2", 136, 32, 57, 21);
        row("LabeledEdit17", "GroupBox2", 200, 32, 57, 21);
        // 64 wide rather than 65, so that neighbours touch without overlapping.
        row("ComboBox1", "GroupBox2", 8, 68, 64, 21);
        row("ComboBox2", "GroupBox2", 72, 68, 64, 21);
        row("ComboBox3", "GroupBox2", 136, 68, 64, 21);
        row("ComboBox4", "GroupBox2", 200, 68, 64, 21);
        // At 257 rather than 256, clear of 特技四's top right corner.
        row("Button2", "GroupBox2", 257, 8, 25, 25);
    }
    void controlGeometry() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, bounds);
        auto* widget = h->form->findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->geometry(), bounds);
        QVERIFY(widget->isVisible());
    }

    void captions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("labelWidth");
        const auto row = [](const char* name, const char* caption, int width) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption) << width;
        };
        row("LabeledEdit1", "姓名", 24);
        row("LabeledEdit2", "职业", 24);
        row("LabeledEdit3", "经验", 24);
        row("LabeledEdit4", "行动", 24);
        row("LabeledEdit5", "等级", 24);
        row("LabeledEdit6", "生命", 24);
        row("LabeledEdit7", "  力", 18);
        row("LabeledEdit8", "  魔", 18);
        row("LabeledEdit9", "  技", 18);
        row("LabeledEdit10", "  速", 18);
        row("LabeledEdit11", "  守", 18);
        row("LabeledEdit12", "  抗", 18);
        row("LabeledEdit13", "  运", 18);
        row("LabeledEdit14", "特技一", 36);
        row("LabeledEdit15", "特技二", 36);
        row("LabeledEdit16", "特技三", 36);
        row("LabeledEdit17", "特技四", 36);
    }
    void captions() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(int, labelWidth);
        auto* edit = h->form->findChild<ui::TLabeledEdit*>(name);
        QVERIFY(edit != nullptr);
        const QLabel* label = edit->EditLabel();
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->parentWidget(), edit->parentWidget());
        QCOMPARE(label->x(), edit->x());
        QCOMPARE(label->geometry().bottom() + 1 + ui::TLabeledEdit::LabelSpacing, edit->y());
        // The label keeps its width and height of 13 unless the font needs
        // more; it is never narrower than its caption.
        const QFontMetrics metrics(label->font());
        QCOMPARE(label->width(), std::max(labelWidth, metrics.horizontalAdvance(caption)));
        QCOMPARE(label->height(), std::max(13, metrics.height()));
        QCOMPARE(edit->accessibleName(), caption.trimmed());
    }

    void otherCaptions() {
        QCOMPARE(h->form->GroupBox1->title(), QStringLiteral("角色属性"));
        QCOMPARE(h->form->GroupBox2->title(), QStringLiteral("特技"));
        QCOMPARE(h->form->Button1->text(), QStringLiteral("改"));
        QCOMPARE(h->form->Button2->text(), QStringLiteral("改"));
    }

    void accessibleNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("accessibleName");
        QTest::newRow("SpinEdit1") << "SpinEdit1"
                                   << "槽位";
        QTest::newRow("ComboBox1") << "ComboBox1"
                                   << "特技一选择";
        QTest::newRow("ComboBox2") << "ComboBox2"
                                   << "特技二选择";
        QTest::newRow("ComboBox3") << "ComboBox3"
                                   << "特技三选择";
        QTest::newRow("ComboBox4") << "ComboBox4"
                                   << "特技四选择";
        QTest::newRow("Button1") << "Button1"
                                 << "改角色属性";
        QTest::newRow("Button2") << "Button2"
                                 << "改特技";
    }
    void accessibleNames() {
        QFETCH(QString, name);
        QFETCH(QString, accessibleName);
        auto* widget = h->form->findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->accessibleName(), accessibleName);
    }

    void everyControlHasADistinctAccessibleName() {
        QStringList names;
        for (QWidget* widget : Controls(*h->form)) {
            if (qobject_cast<QLabel*>(widget) != nullptr) {
                continue;
            }
            QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
            names << widget->accessibleName();
        }
        names.removeAll(QString());
        QCOMPARE(names.size(), QSet<QString>(names.begin(), names.end()).size());
    }

    void menu() {
        QCOMPARE(h->form->menuBar(), h->form->MainMenu1);
        QCOMPARE(h->form->MainMenu1->objectName(), QStringLiteral("MainMenu1"));
        const QList<QAction*> top = h->form->MainMenu1->actions();
        QCOMPARE(top.size(), 2);
        QCOMPARE(top[0], h->form->N1->menuAction());
        QCOMPARE(top[0]->text(), QStringLiteral("打开"));
        QCOMPARE(top[1], h->form->N3);
        QCOMPARE(h->form->N3->text(), QStringLiteral("关于"));
        QVERIFY(h->form->N3->menu() == nullptr);
        const QList<QAction*> sub = h->form->N1->actions();
        QCOMPARE(sub.size(), 2);
        QCOMPARE(sub[0], h->form->N2);
        QCOMPARE(sub[0]->text(), QStringLiteral("打开存档"));
        QCOMPARE(sub[1], h->form->N4);
        QCOMPARE(sub[1]->text(), QStringLiteral("另存为存档"));
        QCOMPARE(h->form->N1->objectName(), QStringLiteral("N1"));
        QCOMPARE(h->form->N2->objectName(), QStringLiteral("N2"));
        QCOMPARE(h->form->N3->objectName(), QStringLiteral("N3"));
        QCOMPARE(h->form->N4->objectName(), QStringLiteral("N4"));
    }

    void initialState() {
        QVERIFY(!h->form->Button1->isEnabled());
        QVERIFY(!h->form->Button2->isEnabled());
        for (int i = 1; i <= 17; ++i) {
            auto* edit = h->form->findChild<ui::TLabeledEdit*>(QStringLiteral("LabeledEdit%1").arg(i));
            QVERIFY(edit != nullptr);
            QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
            QVERIFY(!edit->isReadOnly());
        }
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("0"));
        QCOMPARE(h->form->SpinEdit1->MinValue(), 0);
        QCOMPARE(h->form->SpinEdit1->MaxValue(), 0);
        QVERIFY(SavePath.empty());
        QVERIFY(SaveImage.empty());
        QCOMPARE(RecordBase, 0);
        QVERIFY(h->form->OpenDialog1->FileName().isEmpty());
        QCOMPARE(h->form->OpenDialog1->Filter(), QStringLiteral("存档(*.data)|*.data"));
        QVERIFY(Harness::Notices().isEmpty());
    }

    void choosersHoldTheSkillsAndShowNothingChosen() {
        QStringList skills;
        for (std::string_view skill : SkillTable) {
            skills << QString::fromUtf8(skill.data(), static_cast<qsizetype>(skill.size()));
        }
        for (ui::TComboBox* combo :
             {h->form->ComboBox1, h->form->ComboBox2, h->form->ComboBox3, h->form->ComboBox4}) {
            QVERIFY(combo->isEditable());
            QCOMPARE(combo->currentText(), QStringLiteral("未选"));
            QCOMPARE(combo->currentIndex(), -1);
            QStringList items;
            for (int i = 0; i < combo->count(); ++i) {
                items << combo->itemText(i);
            }
            QCOMPARE(items, skills);
            QCOMPARE(combo->insertPolicy(), QComboBox::NoInsert);
            QVERIFY(combo->completer() == nullptr);
        }
    }

    void tabOrder() {
        const QStringList expected{
            "LabeledEdit1",  "LabeledEdit2",  "LabeledEdit3",  "LabeledEdit4",  "LabeledEdit5",
            "LabeledEdit6",  "LabeledEdit7",  "LabeledEdit8",  "LabeledEdit9",  "LabeledEdit10",
            "LabeledEdit11", "LabeledEdit12", "LabeledEdit13", "Button1",       "SpinEdit1",
            "LabeledEdit14", "LabeledEdit15", "LabeledEdit16", "LabeledEdit17", "ComboBox1",
            "ComboBox2",     "ComboBox3",     "ComboBox4",     "Button2",       "LabeledEdit1",
        };
        // The buttons take the focus only once they are enabled.
        h->form->Button1->setEnabled(true);
        h->form->Button2->setEnabled(true);
        h->form->LabeledEdit1->setFocus(Qt::TabFocusReason);
        QStringList visited{QApplication::focusWidget()->objectName()};
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);
    }

    void noControlOverlapsAnother() {
        const QList<QWidget*> controls = Controls(*h->form);
        QCOMPARE(controls.size(), 17 * 2 + 1 + 4 + 2);
        for (qsizetype i = 0; i < controls.size(); ++i) {
            for (qsizetype j = i + 1; j < controls.size(); ++j) {
                const QRect a = InClientArea(*h->form, controls[i]);
                const QRect b = InClientArea(*h->form, controls[j]);
                QVERIFY2(!a.intersects(b),
                         qPrintable(controls[i]->objectName() + " overlaps " + controls[j]->objectName()));
            }
        }
    }

    void everyControlLiesWholeInTheClientArea() {
        const QRect client = h->form->ClientArea->rect();
        QVERIFY(h->form->ClientArea->geometry().top() >= h->form->MainMenu1->geometry().bottom() + 1);
        for (QWidget* control : Controls(*h->form)) {
            const QRect bounds = InClientArea(*h->form, control);
            QVERIFY2(client.contains(bounds), qPrintable(control->objectName()));
            // Inside the group box it belongs to, within its border.
            if (auto* box = qobject_cast<QGroupBox*>(control->parentWidget())) {
                QVERIFY2(box->rect().adjusted(1, 1, -1, -1).contains(control->geometry()),
                         qPrintable(control->objectName()));
            }
        }
        for (QGroupBox* box : {h->form->GroupBox1, h->form->GroupBox2}) {
            QVERIFY(client.contains(box->geometry()));
        }
    }

    void groupTitlesAreClearOfTheControls() {
        for (QGroupBox* box : {h->form->GroupBox1, h->form->GroupBox2}) {
            const QRect title = GroupTitleRect(box).translated(box->pos());
            const QFontMetrics metrics(box->font());
            QVERIFY2(GroupTitleRect(box).width() >= metrics.horizontalAdvance(box->title()),
                     qPrintable(box->title()));
            for (QWidget* control : Controls(*h->form)) {
                QVERIFY2(!title.intersects(InClientArea(*h->form, control)),
                         qPrintable(box->title() + " covers " + control->objectName()));
            }
        }
    }

    // The frames as the style paints them: each group box drawn on its own,
    // without its controls, at the screen's scale. A frame line is a pixel
    // clearly darker than the window's background outside the title; no
    // control, whether in the box or over it, may stand on one.
    void noControlCrossesAFrameLine() {
        const qreal scale = h->form->devicePixelRatioF();
        const auto inDevicePixels = [scale](const QRect& rect) {
            return QRect(QPoint(static_cast<int>(std::floor(rect.left() * scale)),
                                static_cast<int>(std::floor(rect.top() * scale))),
                         QPoint(static_cast<int>(std::ceil((rect.right() + 1) * scale)) - 1,
                                static_cast<int>(std::ceil((rect.bottom() + 1) * scale)) - 1));
        };
        for (QGroupBox* box : {h->form->GroupBox1, h->form->GroupBox2}) {
            const QColor background = box->palette().color(QPalette::Window);
            QImage image((QSizeF(box->size()) * scale).toSize(), QImage::Format_ARGB32);
            image.setDevicePixelRatio(scale);
            image.fill(background);
            box->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());

            const QRect title = inDevicePixels(GroupTitleRect(box));
            QList<QPair<QString, QRect>> controls;
            for (QWidget* control : Controls(*h->form)) {
                const QRect bounds = InClientArea(*h->form, control).translated(-box->pos());
                if (bounds.intersects(box->rect())) {
                    controls.append({control->objectName(), inDevicePixels(bounds)});
                }
            }
            int linePixels = 0;
            QStringList crossed;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (title.contains(x, y) || qGray(background.rgb()) - qGray(image.pixel(x, y)) < 16) {
                        continue;
                    }
                    ++linePixels;
                    for (const auto& [name, bounds] : controls) {
                        if (bounds.contains(x, y) && !crossed.contains(name)) {
                            crossed << name;
                        }
                    }
                }
            }
            // The frame runs round the whole box.
            QVERIFY2(linePixels >= 2 * (box->width() + box->height()) * scale * 0.8,
                     qPrintable(box->title()));
            QVERIFY2(crossed.isEmpty(), qPrintable(box->title() + " frame crosses " + crossed.join(", ")));
        }
    }

    void captionsAreNotClipped() {
        for (QLabel* label : h->form->ClientArea->findChildren<QLabel*>()) {
            const QFontMetrics metrics(label->font());
            QVERIFY2(label->width() >= metrics.horizontalAdvance(label->text()), qPrintable(label->text()));
            QVERIFY2(label->height() >= metrics.height(), qPrintable(label->text()));
        }
        for (QPushButton* button : {h->form->Button1, h->form->Button2}) {
            const QFontMetrics metrics(button->font());
            QVERIFY(button->width() >= metrics.horizontalAdvance(button->text()) + 4);
            QVERIFY(button->height() >= metrics.height() + 4);
        }
        // The widest number each attribute box and the selector can show fits
        // in the room a line edit leaves for text: its width less the frame,
        // the edit's own margin of 2 pixels on each side and the text margins.
        const auto textRoom = [](const QLineEdit* edit) {
            const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
            const QMargins margins = edit->textMargins();
            return edit->width() - 2 * frame - 2 * 2 - margins.left() - margins.right();
        };
        for (ui::TLabeledEdit* edit :
             {h->form->LabeledEdit7, h->form->LabeledEdit8, h->form->LabeledEdit9, h->form->LabeledEdit10,
              h->form->LabeledEdit11, h->form->LabeledEdit12, h->form->LabeledEdit13}) {
            QVERIFY2(edit->fontMetrics().horizontalAdvance(QStringLiteral("255")) <= textRoom(edit),
                     qPrintable(edit->objectName()));
        }
        QVERIFY(h->form->LabeledEdit6->fontMetrics().horizontalAdvance(QStringLiteral("255|255")) <=
                textRoom(h->form->LabeledEdit6));
        QVERIFY(h->form->LabeledEdit1->fontMetrics().horizontalAdvance(QStringLiteral("未登陆人物")) <=
                textRoom(h->form->LabeledEdit1));
        QVERIFY(h->form->SpinEdit1->fontMetrics().horizontalAdvance(QStringLiteral("100")) <=
                textRoom(h->form->SpinEdit1));
    }

    void fontHasTheChineseGlyphs() {
        const QFont font = h->form->font();
#ifdef Q_OS_WIN
        // Every Windows has it, and it has no Chinese glyph.
        QVERIFY(font.family() != QStringLiteral("MS Sans Serif"));
#else
        if (QFontDatabase::families().contains(QStringLiteral("MS Sans Serif"))) {
            QCOMPARE(font.family(), QStringLiteral("MS Sans Serif"));
        }
#endif
        QCOMPARE(font.pixelSize(), 11);
        if (!QFontDatabase::families(QFontDatabase::SimplifiedChinese).contains(QFontInfo(font).family())) {
            QSKIP("no font with Chinese glyphs is installed");
        }
        const QFontMetrics metrics(font);
        for (QChar c : QStringLiteral("角色属性姓名职业经验行动等级生命力魔技速守抗运特技一二三四改未选")) {
            QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
        }
    }

    // Under the configuration that hides every Chinese font: the window above
    // opened all the same.
    void noChineseFontIsInstalled() {
        if (!qEnvironmentVariableIsSet("VALDRUNE_TEST_NO_CHINESE_FONT")) {
            QSKIP("the machine's own fonts");
        }
        QVERIFY(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
        QCOMPARE(h->form->font().pixelSize(), ui::PreferredFontPixelSize);
        QVERIFY(h->form->isVisible());
    }

    // Under a one-font configuration: that font is the only Chinese one,
    // and the window's Chinese text is drawn in it, at a size from the
    // smallest the window goes to up to the one the layout was made for.
    void chineseTextComesFromTheFontUnderTest() {
        const QString expected = qEnvironmentVariable("VALDRUNE_TEST_CHINESE_FONT");
        if (expected.isEmpty()) {
            QSKIP("no font under test");
        }
        const QString problem = FontUnderTestProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QFont font = h->form->font();
        QCOMPARE(QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese).familyName(), expected);
        QVERIFY2(font.pixelSize() >= ui::SmallestFontPixelSize &&
                     font.pixelSize() <= ui::PreferredFontPixelSize,
                 qPrintable(QString::number(font.pixelSize())));
        QVERIFY(ui::FitsTheWindow(font));
        const QFontMetrics metrics(font);
        for (QChar c : QStringLiteral("角色属性姓名职业经验行动等级生命力魔技速守抗运特技一二三四改未选")) {
            QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
        }
    }

    // Under a one-font configuration: each of the Chinese fonts the
    // distributions ship fits the window at the size of the layout, alone or
    // after the narrow Latin family, Noto Sans CJK's tall lines too.
    void fontUnderTestKeepsTheLayoutsSize() {
        if (qEnvironmentVariable("VALDRUNE_TEST_CHINESE_FONT").isEmpty()) {
            QSKIP("no font under test");
        }
        QCOMPARE(h->form->font().pixelSize(), ui::PreferredFontPixelSize);
    }

    void aboutShowsNameVersionAndWhenEditsTakeEffect() {
        h->form->N3->trigger();
        QCOMPARE(TestSeam::Notices().size(), std::size_t{1});
        const auto& about = TestSeam::Notices()[0];
        QCOMPARE(about.kind, TestSeam::NoticeKind::Message);
        QCOMPARE(about.title, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        QVERIFY(
            about.text.startsWith(QStringLiteral("Valdrune存档修改器 " VALDRUNE_VERSION "\n\n"
                                                 "打开游戏存档，逐个槽位查看角色的属性和特技，"
                                                 "并可把属性改为一组固定的数值、把特技改为所选的特技。\n\n"
                                                 "修改只有在另存为存档之后才会生效。\n\n")));
        QVERIFY(about.text.startsWith(QStringLiteral("Valdrune存档修改器 " VALDRUNE_VERSION "\n")));
        QVERIFY(about.text.contains(QStringLiteral("另存为存档之后才会生效")));
        QVERIFY(SavePath.empty());
        QVERIFY(AllBoxTexts(*h->form).join(QString()).isEmpty());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"

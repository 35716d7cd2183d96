// The window as it opens: its controls, their places and captions, the menu,
// the tab order, the font, the initial state and the About box.

#include "BuildInfo.h"
#include "GuiHarness.h"
#include "WindowLayout.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QRawFont>
#include <QSet>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

// Compares the opened window with two sources: the layout table, walked row by row, and values
// written out in the tests, so that a mistake in the table itself also shows. The helpers turn the
// widget tree into a flat list of controls, a kind for each and rectangles in the client area's
// coordinates, which the overlap, border and title checks then compare. A whole table row travels
// to the data-driven tests as a ControlLayout column, hence the metatype. The window comes from
// `h`, supplied by the base class, and the tests tied to a special font configuration skip
// themselves unless its environment variable is set.
Q_DECLARE_METATYPE(valdrune::ui::ControlLayout)

using namespace valdrune;
using namespace valdrune::guitest;

namespace {

// The leaf controls of the window: every edit, label, button, the selector
// and the choosers.
QList<QWidget*> Controls(const ui::TForm1& form) {
    // findChildren walks the whole tree, so it also returns the group boxes and the parts that
    // combo boxes and the selector are built from. The two conditions below sort those out.
    QList<QWidget*> controls;
    for (QWidget* widget : form.ClientArea->findChildren<QWidget*>()) {
        const bool leaf =
            qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QLabel*>(widget) != nullptr ||
            qobject_cast<QAbstractButton*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr;
        // The edit inside an editable combo box matches `leaf` as well. Counted as a control of
        // its own, it would overlap its own box and have no row in the table. Only the direct
        // parent is looked at.
        const bool inner = qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr ||
                           qobject_cast<ui::TSpinEdit*>(widget->parentWidget()) != nullptr;
        if (leaf && !inner) {
            controls << widget;
        }
    }
    return controls;
}

// The kind of control `widget` is, as the layout table names it.
std::optional<ui::ControlKind> KindOf(const QWidget* widget) {
    // dynamic_cast goes by the C++ type, while qobject_cast needs the class to have a meta-object
    // of its own. The tests run from top to bottom and the first match decides.
    if (qobject_cast<const QGroupBox*>(widget) != nullptr) {
        return ui::ControlKind::GroupBox;
    }
    if (dynamic_cast<const ui::TLabeledEdit*>(widget) != nullptr) {
        return ui::ControlKind::LabeledEdit;
    }
    if (qobject_cast<const ui::TSpinEdit*>(widget) != nullptr) {
        return ui::ControlKind::SpinEdit;
    }
    if (qobject_cast<const QPushButton*>(widget) != nullptr) {
        return ui::ControlKind::Button;
    }
    if (dynamic_cast<const ui::TComboBox*>(widget) != nullptr) {
        return ui::ControlKind::SkillChooser;
    }
    // An empty optional equals no kind, so a widget of an unknown type, a plain QLineEdit for
    // example, fails the callers' comparison with `layout.kind`.
    return std::nullopt;
}

// A widget's geometry is relative to its parent, so controls of different groups can be compared
// only after this mapping. ComboBox2 at 72, 68 in GroupBox2, which stands at 0, 144, becomes 72,
// 212 with its size of 65 by 21 unchanged. `widget` must be a descendant of the client area, as
// mapTo requires.
QRect InClientArea(const ui::TForm1& form, const QWidget* widget) {
    return QRect(widget->mapTo(form.ClientArea, QPoint(0, 0)), widget->size());
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first fills the table for
// the slot of the same name, which then runs once per row. A failed QVERIFY or QCOMPARE returns
// from the slot at once, so later lines may rely on what earlier ones checked.
class MainWindowTest : public WindowTest {
    Q_OBJECT

private slots:
    void windowCaptionAndClientArea() {
        QCOMPARE(h->form->objectName(), QStringLiteral("Form1"));
        QCOMPARE(h->form->windowTitle(), QStringLiteral("Valdrune存档修改器"));
        QCOMPARE(h->form->centralWidget(), h->form->ClientArea);
        QCOMPARE(h->form->ClientArea->size(), QSize(ui::TForm1::ClientWidth, ui::TForm1::ClientHeight));
        QVERIFY(h->form->ClientArea->y() >= h->form->MainMenu1->geometry().bottom());
        // pos() includes the frame a window manager may add, unlike geometry().
        QCOMPARE(h->form->pos(), QPoint(205, 107));
        QVERIFY(!h->form->windowIcon().isNull());
        // An icon can be non-null and still have no image that loads, so a pixmap is asked for as
        // well.
        QVERIFY(!h->form->windowIcon().pixmap(32, 32).isNull());
        const QList<QSize> sizes = h->form->windowIcon().availableSizes();
        // Each of these sizes must be among the icon's own images; further sizes do no harm.
        for (int size : {16, 24, 32, 48, 64, 128}) {
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        }
    }

    // The window opens at its size and may then be made smaller or larger;
    // the controls keep their places.
    void windowResizesFreely_data() {
        QTest::addColumn<QSize>("size");
        // Smaller than the first group box, which is 289 by 137, so this cuts through the
        // controls; the other row is larger than both groups together, which end at 289 across and
        // 241 down.
        QTest::newRow("narrow and low") << QSize(120, 90);
        QTest::newRow("large") << QSize(640, 480);
    }
    void windowResizesFreely() {
        QFETCH(QSize, size);
        // Taken before the resize, so the comparison below is with the place the button really
        // had. At 120 by 90 the button lies outside the visible part and must still not move.
        const QRect button = h->form->Button2->geometry();
        h->form->resize(size);
        // The windowing system may answer a resize of a shown window later, so the size is polled
        // rather than read once.
        QTRY_COMPARE(h->form->size(), size);
        QCOMPARE(h->form->Button2->geometry(), button);
        // A minimum size on the central widget would keep the main window from shrinking below it.
        QCOMPARE(h->form->ClientArea->minimumSize(), QSize(0, 0));
    }

    // Each row of the layout table as the window has it: the control of that
    // name, of that kind, in that parent, at that place, with that text.
    void controlGeometry_data() {
        QTest::addColumn<ui::ControlLayout>("layout");
        for (const ui::ControlLayout& layout : ui::WindowLayout) {
            QTest::newRow(qPrintable(ui::FromUtf8(layout.name))) << layout;
        }
    }
    void controlGeometry() {
        QFETCH(ui::ControlLayout, layout);
        auto* widget = h->form->findChild<QWidget*>(ui::FromUtf8(layout.name));
        QVERIFY(widget != nullptr);
        // The parent is checked before the place, because geometry() is relative to the parent:
        // the same numbers in the wrong group would be another spot in the window.
        QCOMPARE(widget->parentWidget()->objectName(), ui::FromUtf8(layout.parent));
        QCOMPARE(widget->geometry(), layout.bounds);
        // isVisible() is true only when all the ancestors are shown too, so this also needs the
        // window itself to be open.
        QVERIFY(widget->isVisible());
        // The static_casts in the switch below rely on this check, which leaves the test when the
        // widget is of another type.
        QVERIFY(KindOf(widget) == layout.kind);
        // Rows without an accessible name are not compared here; for the labelled edits captions()
        // checks it against the caption.
        if (!layout.accessibleName.empty()) {
            QCOMPARE(widget->accessibleName(), ui::FromUtf8(layout.accessibleName));
        }
        const QString text = ui::ControlText(layout);
        switch (layout.kind) {
        case ui::ControlKind::GroupBox:
            QCOMPARE(static_cast<QGroupBox*>(widget)->title(), text);
            break;
        case ui::ControlKind::Button:
            QCOMPARE(static_cast<QPushButton*>(widget)->text(), text);
            break;
        case ui::ControlKind::SkillChooser:
            QCOMPARE(static_cast<QComboBox*>(widget)->currentText(), text);
            break;
        case ui::ControlKind::LabeledEdit:
            QCOMPARE(static_cast<ui::TLabeledEdit*>(widget)->EditLabel()->text(), text);
            break;
        // The selector has no caption to compare; its starting text is checked in initialState().
        case ui::ControlKind::SpinEdit:
            break;
        }
    }

    // Where each control stands as the window is designed, in its parent's
    // client area: written out here, so that a row of the layout table that
    // strays from the design fails.
    void designedGeometry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("bounds");
        const auto row = [](const char* name, QRect bounds) {
            QTest::newRow(name) << QString(name) << bounds;
        };
        // The numbers are x, y, width and height, for a group in the client area and for the other
        // controls in their group. LabeledEdit14 at 8, 32 in GroupBox2 at 0, 144 thus stands at 8,
        // 176 in the client area.
        row("GroupBox1", {0, 0, 289, 137});
        row("LabeledEdit1", {8, 32, 65, 21});
        row("LabeledEdit2", {80, 32, 65, 21});
        row("LabeledEdit3", {152, 32, 65, 21});
        row("LabeledEdit4", {8, 72, 65, 21});
        row("LabeledEdit5", {80, 72, 65, 21});
        row("LabeledEdit6", {152, 72, 65, 21});
        row("LabeledEdit7", {8, 112, 25, 21});
        row("LabeledEdit8", {40, 112, 25, 21});
        row("LabeledEdit9", {72, 112, 25, 21});
        row("LabeledEdit10", {104, 112, 25, 21});
        row("LabeledEdit11", {136, 112, 25, 21});
        row("LabeledEdit12", {168, 112, 25, 21});
        row("LabeledEdit13", {200, 112, 25, 21});
        row("Button1", {238, 80, 35, 33});
        row("SpinEdit1", {232, 32, 41, 22});
        row("GroupBox2", {0, 144, 289, 97});
        row("LabeledEdit14", {8, 32, 57, 21});
        row("LabeledEdit15", {72, 32, 57, 21});
        row("LabeledEdit16", {136, 32, 57, 21});
        row("LabeledEdit17", {200, 32, 57, 21});
        row("ComboBox1", {8, 68, 65, 21});
        row("ComboBox2", {72, 68, 65, 21});
        row("ComboBox3", {136, 68, 65, 21});
        row("ComboBox4", {200, 68, 65, 21});
        row("Button2", {256, 8, 25, 25});
    }
    void designedGeometry() {
        QFETCH(QString, name);
        QFETCH(QRect, bounds);
        auto* widget = h->form->findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        // The expected bounds come from the rows above and not from the layout table, so changing
        // a control's place on purpose means changing both.
        QCOMPARE(widget->geometry(), bounds);
    }

    // Each item of a chooser's drop-down list is 13 pixels high, and the
    // list shows the skills' texts.
    void chooserListItemsAre13PixelsHigh() {
        for (ui::TComboBox* combo : ControlsOfKind<ui::ControlKind::SkillChooser>(*h->form)) {
            combo->showPopup();
            QAbstractItemView* list = combo->view();
            // The list may appear, and further down disappear, only after events have been
            // handled, so both are waited for.
            QTRY_VERIFY(list->isVisible());
            QCOMPARE(list->model()->rowCount(), static_cast<int>(SkillTable.size()));
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex item = list->model()->index(row, 0);
                // The size hint is what the delegate asks for and exists for every row, while the
                // rectangle below is what the view really laid out. Both must be 13, or the view
                // would have stretched or squeezed the item.
                QCOMPARE(list->sizeHintForIndex(item).height(), 13);
                const QRect shown = list->visualRect(item);
                // A long list shows only part of its rows, so the laid-out height is checked just
                // for rows that touch the viewport.
                if (shown.intersects(list->viewport()->rect())) {
                    QVERIFY2(shown.height() == 13, qPrintable(combo->objectName() + QString::number(row)));
                }
            }
            // The popup is closed before the next chooser opens its own. Looking at the list
            // without picking an item must leave the text that stands for no choice.
            combo->hidePopup();
            QTRY_VERIFY(!list->isVisible());
            QCOMPARE(combo->currentText(), QStringLiteral("未选"));
        }
    }

    // The window holds no control the table does not list, and each of the
    // window's members is the control of its name.
    void everyControlHasARow() {
        QStringList rows;
        for (const ui::ControlLayout& layout : ui::WindowLayout) {
            rows << ui::FromUtf8(layout.name);
        }
        QStringList built;
        // Only two levels are walked, the client area's children and those of the group boxes. The
        // inner parts of a combo box or of the selector lie deeper and need no row.
        for (QWidget* widget : h->form->ClientArea->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            built << widget->objectName();
            if (qobject_cast<QGroupBox*>(widget) == nullptr) {
                continue;
            }
            for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // A labelled edit's caption is part of its row.
                if (qobject_cast<QLabel*>(child) == nullptr) {
                    built << child->objectName();
                }
            }
        }
        // The order of creation need not be that of the table, so both lists are sorted.
        // Duplicates stay in, so a name used twice makes the lists differ.
        built.sort();
        rows.sort();
        QCOMPARE(built, rows);
        // Members and rows are paired by index, so ControlMembers must list the members in the
        // order of the table. A new control goes into both at the same position.
        const auto members = ControlMembers(*h->form);
        for (std::size_t i = 0; i < members.size(); ++i) {
            const ui::ControlLayout& layout = ui::WindowLayout[i];
            QVERIFY2(members[i] != nullptr, qPrintable(ui::FromUtf8(layout.name)));
            QCOMPARE(members[i]->objectName(), ui::FromUtf8(layout.name));
            QVERIFY2(KindOf(members[i]) == layout.kind, qPrintable(ui::FromUtf8(layout.name)));
        }
    }

    void captions_data() {
        QTest::addColumn<ui::ControlLayout>("layout");
        for (const ui::ControlLayout& layout : ui::WindowLayout) {
            if (layout.kind == ui::ControlKind::LabeledEdit) {
                QTest::newRow(qPrintable(ui::FromUtf8(layout.name))) << layout;
            }
        }
    }
    void captions() {
        QFETCH(ui::ControlLayout, layout);
        auto* edit = h->form->findChild<ui::TLabeledEdit*>(ui::FromUtf8(layout.name));
        QVERIFY(edit != nullptr);
        const QString caption = ui::ControlText(layout);
        const QLabel* label = edit->EditLabel();
        QCOMPARE(label->text(), caption);
        // The caption is a sibling of the edit, not its child, so the positions compared below
        // share one coordinate system.
        QCOMPARE(label->parentWidget(), edit->parentWidget());
        QCOMPARE(label->x(), edit->x());
        // QRect::bottom() is the last row inside the label, so 1 is added to reach the first row
        // below it. For an edit at y 32 the label's bottom, plus 1, plus the spacing must come to
        // 32.
        QCOMPARE(label->geometry().bottom() + 1 + ui::TLabeledEdit::LabelSpacing, edit->y());
        // The label keeps its width and height of 13 unless the font needs
        // more; it is never narrower than its caption.
        const QFontMetrics metrics(label->font());
        QCOMPARE(label->width(), std::max(layout.labelWidth, metrics.horizontalAdvance(caption)));
        QCOMPARE(label->height(), std::max(ui::LabelHeight, metrics.height()));
        // The indent is for the eye only: "  力" on the label gives the accessible name "力".
        QCOMPARE(edit->accessibleName(), caption.trimmed());
    }

    // The captions that come from the fields' labels, as the window shows
    // them: the one-letter attributes indented by two spaces.
    void fieldCaptions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        const auto row = [](const char* name, const char* caption) {
            // The control names are plain ASCII, while the captions hold Chinese and must be
            // decoded as UTF-8.
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption);
        };
        row("LabeledEdit1", "姓名");
        row("LabeledEdit4", "行动");
        row("LabeledEdit6", "生命");
        row("LabeledEdit7", "  力");
        row("LabeledEdit13", "  运");
        row("LabeledEdit14", "特技一");
    }
    void fieldCaptions() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        auto* edit = h->form->findChild<ui::TLabeledEdit*>(name);
        QVERIFY(edit != nullptr);
        QCOMPARE(edit->EditLabel()->text(), caption);
    }

    void everyControlHasADistinctAccessibleName() {
        QStringList names;
        for (QWidget* widget : Controls(*h->form)) {
            if (qobject_cast<QLabel*>(widget) != nullptr) {
                continue;
            }
            // Checked before the names are gathered, so that a control without a name is reported
            // under its object name.
            QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
            names << widget->accessibleName();
        }
        names.removeAll(QString());
        // The set drops repeats, so the sizes agree only when no two names are equal, across both
        // groups. Two controls that shared a name would sound alike to a screen reader.
        QCOMPARE(names.size(), QSet<QString>(names.begin(), names.end()).size());
    }

    void menu() {
        QCOMPARE(h->form->menuBar(), h->form->MainMenu1);
        QCOMPARE(h->form->MainMenu1->objectName(), QStringLiteral("MainMenu1"));
        const QList<QAction*> top = h->form->MainMenu1->actions();
        // The size is checked before the entries are indexed; with fewer actions the test ends
        // here instead of reading past the list.
        QCOMPARE(top.size(), 2);
        // A submenu stands in the menu bar as its menuAction(), while the second entry is a plain
        // action that acts at once and so has no menu.
        QCOMPARE(top[0], h->form->N1->menuAction());
        QCOMPARE(top[0]->text(), QStringLiteral("打开"));
        QCOMPARE(top[1], h->form->N3);
        QCOMPARE(h->form->N3->text(), QStringLiteral("关于"));
        QVERIFY(h->form->N3->menu() == nullptr);
        const QList<QAction*> sub = h->form->N1->actions();
        QCOMPARE(sub.size(), 3);
        QCOMPARE(sub[0], h->form->N2);
        QCOMPARE(sub[0]->text(), QStringLiteral("打开存档"));
        QCOMPARE(sub[1], h->form->N4);
        QCOMPARE(sub[1]->text(), QStringLiteral("另存为存档"));
        QCOMPARE(sub[2], h->form->N5);
        QCOMPARE(sub[2]->text(), QStringLiteral("恢复备份…"));
        QCOMPARE(h->form->N1->objectName(), QStringLiteral("N1"));
        QCOMPARE(h->form->N2->objectName(), QStringLiteral("N2"));
        QCOMPARE(h->form->N3->objectName(), QStringLiteral("N3"));
        QCOMPARE(h->form->N4->objectName(), QStringLiteral("N4"));
        QCOMPARE(h->form->N5->objectName(), QStringLiteral("N5"));
    }

    void initialState() {
        QVERIFY(!h->form->Button1->isEnabled());
        QVERIFY(!h->form->Button2->isEnabled());
        for (ui::TLabeledEdit* edit : ControlsOfKind<ui::ControlKind::LabeledEdit>(*h->form)) {
            QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
            // The boxes are empty but not locked: text can be typed before a save is opened.
            QVERIFY(!edit->isReadOnly());
        }
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("0"));
        QCOMPARE(h->form->SpinEdit1->MinValue(), 0);
        // With both limits at 0 the selector has a single value until a save is opened.
        QCOMPARE(h->form->SpinEdit1->MaxValue(), 0);
        // These three are kept outside the form's widgets, so blank boxes alone would not show
        // that they start out clear.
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
            // A string_view need not end in a zero byte, so its length is passed along.
            skills << QString::fromUtf8(skill.data(), static_cast<qsizetype>(skill.size()));
        }
        for (ui::TComboBox* combo : ControlsOfKind<ui::ControlKind::SkillChooser>(*h->form)) {
            QVERIFY(combo->isEditable());
            QCOMPARE(combo->currentText(), QStringLiteral("未选"));
            // The text shown is not an item of the list: the index of -1 says nothing is chosen,
            // while the editable field holds the words.
            QCOMPARE(combo->currentIndex(), -1);
            QStringList items;
            for (int i = 0; i < combo->count(); ++i) {
                items << combo->itemText(i);
            }
            QCOMPARE(items, skills);
            // Under the other policies, Enter on typed text can add it to the list, and the items
            // would no longer match the skill table.
            QCOMPARE(combo->insertPolicy(), QComboBox::NoInsert);
            // Qt gives an editable combo box a completer by default, which would finish a typed
            // text with a listed skill.
            QVERIFY(combo->completer() == nullptr);
        }
    }

    // The order the Tab key visits the controls in, as the window is
    // designed: the attribute group, the slot selector, the skill group.
    void tabOrder() {
        // LabeledEdit1 stands at both ends: 24 controls and 25 entries, so the last Tab must bring
        // the focus back to the start. Button1 comes before SpinEdit1, although the selector
        // stands higher in the window.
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
        // focusWidget() is the widget with the focus in the active window, so the walk needs the
        // window to be active. Each Tab goes to whichever control has the focus by then.
        h->form->LabeledEdit1->setFocus(Qt::TabFocusReason);
        QStringList visited{QApplication::focusWidget()->objectName()};
        // Starts at 1 because the first name is already recorded, which leaves 24 key presses for
        // 25 entries.
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);
    }

    // No control overlaps another, but for the overlaps the window is
    // designed with, of one pixel column or one pixel, where the control
    // created later draws over its neighbour: each chooser over the one
    // before it, and the skills' 改 over the top right corner of 特技四.
    void noControlOverlapsAnother() {
        const QList<QWidget*> controls = Controls(*h->form);
        const auto labelledEdits =
            std::count_if(ui::WindowLayout.begin(), ui::WindowLayout.end(),
                          [](auto& layout) { return layout.kind == ui::ControlKind::LabeledEdit; });
        const auto groupBoxes =
            std::count_if(ui::WindowLayout.begin(), ui::WindowLayout.end(),
                          [](auto& layout) { return layout.kind == ui::ControlKind::GroupBox; });
        // Controls() leaves out the group boxes and returns the caption of each labelled edit as a
        // control of its own. For the 26 controls of designedGeometry that makes 26 - 2 + 17 = 41.
        // A control missed by Controls() would otherwise escape the comparison below.
        QCOMPARE(controls.size(), qsizetype{ui::WindowLayout.size()} - groupBoxes + labelledEdits);
        // The earlier control, the later one, and where they overlap in the
        // client area (GroupBox2 stands at 0, 144).
        const QList<std::tuple<QString, QString, QRect>> designed{
            {"ComboBox1", "ComboBox2", QRect(72, 212, 1, 21)},
            {"ComboBox2", "ComboBox3", QRect(136, 212, 1, 21)},
            {"ComboBox3", "ComboBox4", QRect(200, 212, 1, 21)},
            {"LabeledEdit17", "Button2", QRect(256, 176, 1, 1)},
        };
        int overlaps = 0;
        for (qsizetype i = 0; i < controls.size(); ++i) {
            // Starting after `i` compares each pair once, so an overlap is not counted twice.
            for (qsizetype j = i + 1; j < controls.size(); ++j) {
                const QRect a = InClientArea(*h->form, controls[i]);
                const QRect b = InClientArea(*h->form, controls[j]);
                if (!a.intersects(b)) {
                    continue;
                }
                const QString pair = controls[i]->objectName() + " overlaps " + controls[j]->objectName();
                // The two names are compared as a set, so it does not matter which of them comes
                // first in the list.
                const auto allowed = std::find_if(designed.begin(), designed.end(), [&](const auto& overlap) {
                    const auto& [earlier, later, where] = overlap;
                    return QSet<QString>{earlier, later} ==
                           QSet<QString>{controls[i]->objectName(), controls[j]->objectName()};
                });
                QVERIFY2(allowed != designed.end(), qPrintable(pair));
                const auto& [earlier, later, where] = *allowed;
                // The whole shared area must match, not just the pair. ComboBox1 starts at 8 and
                // is 65 wide, so it covers columns 8 to 72; ComboBox2 starts at 72. They share
                // column 72, from row 144 + 68 = 212 on, for 21 rows.
                QVERIFY2(a.intersected(b) == where, qPrintable(pair));
                QWidget* below = h->form->findChild<QWidget*>(earlier);
                QWidget* above = h->form->findChild<QWidget*>(later);
                // Stacking order means something only between siblings, and the index comparison
                // below needs both in one list.
                QCOMPARE(below->parentWidget(), above->parentWidget());
                // Qt draws sibling widgets in the order of the children list, so the later one
                // lies on top; raise() and lower() move a widget within it.
                const QObjectList stack = below->parentWidget()->children();
                QVERIFY2(stack.indexOf(below) < stack.indexOf(above), qPrintable(later + " is not on top"));
                ++overlaps;
            }
        }
        // Each designed overlap must also occur. Without this count, a control moved away from its
        // neighbour would pass unnoticed.
        QCOMPARE(overlaps, designed.size());
    }

    void everyControlLiesWholeInTheClientArea() {
        const QRect client = h->form->ClientArea->rect();
        QVERIFY(h->form->ClientArea->geometry().top() >= h->form->MainMenu1->geometry().bottom() + 1);
        for (QWidget* control : Controls(*h->form)) {
            const QRect bounds = InClientArea(*h->form, control);
            QVERIFY2(client.contains(bounds), qPrintable(control->objectName()));
            // Inside the group box it belongs to, within its border.
            if (auto* box = qobject_cast<QGroupBox*>(control->parentWidget())) {
                // Both rectangles are in the box's own coordinates. Taking one pixel off each side
                // of GroupBox1, 289 by 137, leaves columns 1 to 287 and rows 1 to 135 for its
                // controls.
                QVERIFY2(box->rect().adjusted(1, 1, -1, -1).contains(control->geometry()),
                         qPrintable(control->objectName()));
            }
        }
        // Controls() does not return the group boxes, so they are checked separately.
        for (QGroupBox* box : ControlsOfKind<ui::ControlKind::GroupBox>(*h->form)) {
            QVERIFY(client.contains(box->geometry()));
        }
    }

    void groupTitlesAreClearOfTheControls() {
        for (QGroupBox* box : ControlsOfKind<ui::ControlKind::GroupBox>(*h->form)) {
            // GroupTitleRect is relative to the box. The boxes are direct children of the client
            // area, so adding their position gives client coordinates, and each title can be
            // compared with the controls of both groups.
            const QRect title = GroupTitleRect(box).translated(box->pos());
            const QFontMetrics metrics(box->font());
            // If the rectangle were narrower than the text, the comparison below could miss a
            // control that covers the end of the title.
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
        // Rounds outwards, so a device pixel that is only partly covered counts as covered.
        // QRect's right edge is inclusive, hence the 1 added before scaling and taken off after.
        // At scale 1.5, columns 8 to 72 become 12 to 109: 8 * 1.5 = 12, and 73 * 1.5 = 109.5 is
        // rounded up to 110, less 1.
        const auto inDevicePixels = [scale](const QRect& rect) {
            return QRect(QPoint(static_cast<int>(std::floor(rect.left() * scale)),
                                static_cast<int>(std::floor(rect.top() * scale))),
                         QPoint(static_cast<int>(std::ceil((rect.right() + 1) * scale)) - 1,
                                static_cast<int>(std::ceil((rect.bottom() + 1) * scale)) - 1));
        };
        for (QGroupBox* box : ControlsOfKind<ui::ControlKind::GroupBox>(*h->form)) {
            const QColor background = box->palette().color(QPalette::Window);
            QImage image((QSizeF(box->size()) * scale).toSize(), QImage::Format_ARGB32);
            // With the ratio set, the box still paints in logical coordinates and fills the larger
            // image. Without it, the box would be drawn unscaled in the top left corner.
            image.setDevicePixelRatio(scale);
            image.fill(background);
            // The empty flags matter: by default render() also draws the children, whose dark
            // edges and text would be taken for frame lines. They leave out the background as
            // well, so the image is filled beforehand.
            box->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());

            const QRect title = inDevicePixels(GroupTitleRect(box));
            QList<QPair<QString, QRect>> controls;
            for (QWidget* control : Controls(*h->form)) {
                // Moved into the box's coordinates. Controls are chosen by where they stand and
                // not by their parent, so one that strays over the other group's frame is caught
                // too.
                const QRect bounds = InClientArea(*h->form, control).translated(-box->pos());
                if (bounds.intersects(box->rect())) {
                    controls.append({control->objectName(), inDevicePixels(bounds)});
                }
            }
            // Counted so that a style which draws no frame fails instead of passing with nothing
            // to cross. For GroupBox1 at scale 1 the check below asks for 2 * (289 + 137) * 0.8 =
            // 681.6, so at least 682 dark pixels; the remaining fifth allows for the gap at the
            // title.
            int linePixels = 0;
            QStringList crossed;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    // The title's glyphs are dark as well and would count as lines. On a
                    // background of grey 240, a pixel of 224 is a line pixel and one of 225 is
                    // not. Pixels lighter than the background give a negative difference and are
                    // passed over.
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
        for (QPushButton* button : ControlsOfKind<ui::ControlKind::Button>(*h->form)) {
            const QFontMetrics metrics(button->font());
            // The 4 pixels keep the text clear of the button's edges; the height below gets the
            // same allowance.
            QVERIFY(button->width() >= metrics.horizontalAdvance(button->text()) + 4);
            QVERIFY(button->height() >= metrics.height() + 4);
        }
        // The widest number each attribute box and the selector can show fits
        // in the room a line edit leaves for text: its width less the frame,
        // the edit's own margin of 2 pixels on each side and the text margins.
        const auto textRoom = [](const QLineEdit* edit) {
            const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
            const QMargins margins = edit->textMargins();
            // For a 25 pixel box with a frame of 2 and no text margins this gives 25 - 4 - 4 = 17
            // pixels.
            return edit->width() - 2 * frame - 2 * 2 - margins.left() - margins.right();
        };
        for (ui::TLabeledEdit* edit :
             {h->form->LabeledEdit7, h->form->LabeledEdit8, h->form->LabeledEdit9, h->form->LabeledEdit10,
              h->form->LabeledEdit11, h->form->LabeledEdit12, h->form->LabeledEdit13}) {
            QVERIFY2(edit->fontMetrics().horizontalAdvance(QStringLiteral("255")) <= textRoom(edit),
                     qPrintable(edit->objectName()));
        }
        // LabeledEdit6 shows two numbers with a bar between them, so its widest text is two of the
        // largest with the bar.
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
        // pixelSize() is -1 for a font set in points, so this also checks that the size was given
        // in pixels.
        QCOMPARE(font.pixelSize(), 11);
        // QFontInfo names the family that was really matched, while font.family() only repeats the
        // one asked for. Without Chinese glyphs on the machine the rest cannot be judged, so the
        // test is skipped and does not fail.
        if (!QFontDatabase::families(QFontDatabase::SimplifiedChinese).contains(QFontInfo(font).family())) {
            QSKIP("no font with Chinese glyphs is installed");
        }
        const QFontMetrics metrics(font);
        // Each of these characters fits in one UTF-16 unit, so going through the string by QChar
        // meets no half of a surrogate pair.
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
        // Checks the configuration itself: if a Chinese font were still found, the lines below
        // would not test the case they are meant for.
        QVERIFY(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
        QCOMPARE(h->form->font().pixelSize(), ui::PreferredFontPixelSize);
        QVERIFY(h->form->isVisible());
    }

    // Under a one-font configuration: that font is the only Chinese one,
    // and the window's Chinese text is drawn in it, at a size from the
    // smallest the window goes to up to the one the layout was made for.
    void chineseTextComesFromTheFontUnderTest() {
        // An unset variable and an empty one both give an empty string, so either skips the test.
        const QString expected = qEnvironmentVariable("VALDRUNE_TEST_CHINESE_FONT");
        if (expected.isEmpty()) {
            QSKIP("no font under test");
        }
        // An empty text means the configuration is in order; otherwise the text becomes the
        // failure message, ahead of font checks that would only fail as a result.
        const QString problem = FontUnderTestProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QFont font = h->form->font();
        // QRawFont gives the physical font chosen for simplified Chinese. The window's QFont may
        // name a Latin family first, so its own family would not tell which font draws these
        // characters.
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
        // Stricter than the range in chineseTextComesFromTheFontUnderTest(): here a step down to a
        // smaller size that still fits is a failure.
        QCOMPARE(h->form->font().pixelSize(), ui::PreferredFontPixelSize);
    }

    void aboutShowsNameVersionAndWhenEditsTakeEffect() {
        // The About box is read from the test seam's records, where exactly one notice must have
        // arrived by the time the action returns.
        h->form->N3->trigger();
        QCOMPARE(TestSeam::Notices().size(), std::size_t{1});
        const auto& about = TestSeam::Notices()[0];
        QCOMPARE(about.kind, TestSeam::NoticeKind::Message);
        // completeBaseName() cuts only at the last dot, so a program called "a.b.exe" would have
        // the title "a.b".
        QCOMPARE(about.title, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        // The version is joined to its neighbours as adjacent literals, so VALDRUNE_VERSION must
        // itself be a string literal. Only the beginning is compared, which leaves the text free
        // to go on after it.
        QVERIFY(
            about.text.startsWith(QStringLiteral("Valdrune存档修改器 " VALDRUNE_VERSION "\n\n"
                                                 "打开游戏存档，逐个槽位查看角色的属性和特技，"
                                                 "并可把属性改为一组固定的数值、把特技改为所选的特技。\n\n"
                                                 "修改只有在另存为存档之后才会生效。\n\n")));
        QVERIFY(about.text.startsWith(QStringLiteral("Valdrune存档修改器 " VALDRUNE_VERSION "\n")));
        QVERIFY(about.text.contains(QStringLiteral("另存为存档之后才会生效")));
        // Showing the box must neither open a save nor put anything into the fields; joining all
        // their texts checks them in one go.
        QVERIFY(SavePath.empty());
        QVERIFY(AllBoxTexts(*h->form).join(QString()).isEmpty());
    }
};

// Supplies main() with a QApplication and runs the slots. As the Q_OBJECT class is defined in a
// .cpp, moc's code for it has to be included below, after the definition.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"

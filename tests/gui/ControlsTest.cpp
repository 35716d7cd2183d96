// The window's own controls and dialogs on their own: the spin box's rules,
// the labelled edit, the skill chooser, the group-box title in the editor's
// style, the filters, the boxes and the seam.

#include "Controls.h"

#include "Dialogs.h"
#include "GuiHarness.h"
#include "Seam.h"
#include "Startup.h"
#include "Style.h"
#include "TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <climits>
#include <memory>

using namespace valdrune::ui;

// Qt Test runs initTestCase once, and init and cleanup around every test function and every data
// row. Each row therefore starts with a new window and a new seam, and nothing typed or queued
// carries over.
class ControlsTest : public QObject {
    Q_OBJECT

private:
    // Owns the spin box and the edit as its children. Their plain pointers are valid from init
    // until cleanup resets the window.
    std::unique_ptr<QWidget> window;
    TSpinEdit* spin = nullptr;
    QLineEdit* other = nullptr;

    // Key presses and focus changes need an active window. Gives false when the window does not
    // become active in time, so callers wrap it in QVERIFY.
    bool ShowWindow() {
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }
    // Selecting everything first makes the first key replace the old text. The keys arrive one by
    // one, so each accepted character is a text change of its own. The window has to be shown
    // before.
    void Type(const QString& text) {
        spin->setFocus(Qt::MouseFocusReason);
        spin->selectAll();
        QTest::keyClicks(spin, text);
    }

private slots:
    // The application as the program sets it up, named "valdrune-editor".
    void initTestCase() { SetUpApplication(); }

    // With the seam enabled, boxes are recorded and file dialogs answered by the test, so no modal
    // loop waits for a user.
    void init() {
        TestSeam::Enable();
        window = std::make_unique<QWidget>();
        window->resize(200, 100);
        spin = new TSpinEdit(window.get());
        spin->setGeometry(10, 10, 41, 22);
        other = new QLineEdit(window.get());
        other->setGeometry(10, 50, 80, 22);
    }
    // Runs after a failed test too. The window and its children go first, while the seam is still
    // on.
    void cleanup() {
        window.reset();
        TestSeam::Disable();
    }

    // Both bounds start at 0. Equal bounds mean no limit, which the stepping and SetValue rows
    // below rely on.
    void spinStartsAtZeroWithoutLimit() {
        QCOMPARE(spin->text(), QStringLiteral("0"));
        QCOMPARE(spin->Value(), 0);
        QCOMPARE(spin->MinValue(), 0);
        QCOMPARE(spin->MaxValue(), 0);
    }

    // Reading the value does not clamp it: 150 stays 150 under an upper bound of 100. Text that is
    // no integer gives the lower bound, be it empty, a lone sign or beyond the int range; with
    // bounds 3 and 9, empty text reads as 3.
    void spinValueOfText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minValue");
        QTest::addColumn<int>("maxValue");
        QTest::addColumn<int>("value");
        QTest::newRow("digits") << "42" << 0 << 100 << 42;
        QTest::newRow("negative") << "-5" << 0 << 100 << -5;
        QTest::newRow("plus sign") << "+7" << 0 << 100 << 7;
        QTest::newRow("above the range stays") << "150" << 0 << 100 << 150;
        QTest::newRow("empty is the lower bound") << "" << 0 << 100 << 0;
        QTest::newRow("lone minus is the lower bound") << "-" << 0 << 100 << 0;
        QTest::newRow("lone plus is the lower bound") << "+" << 0 << 100 << 0;
        QTest::newRow("empty with lower bound 3") << "" << 3 << 9 << 3;
        QTest::newRow("too large for an integer") << "99999999999" << 0 << 100 << 0;
        QTest::newRow("sign inside the digits") << "1-2" << 0 << 100 << 0;
    }
    void spinValueOfText() {
        QFETCH(QString, text);
        QFETCH(int, minValue);
        QFETCH(int, maxValue);
        QFETCH(int, value);
        spin->SetMinValue(minValue);
        spin->SetMaxValue(maxValue);
        spin->setText(text);
        QCOMPARE(spin->Value(), value);
        // Reading the value must not rewrite what the user has typed so far.
        QCOMPARE(spin->text(), text);
    }

    void spinRaisesChangeForEveryTextChangeOnly() {
        QVERIFY(ShowWindow());
        QSignalSpy changes(spin, &TSpinEdit::Changed);
        Type(QStringLiteral("150"));
        // The text goes from "0" to "1", "15" and "150", one signal each.
        QCOMPARE(changes.count(), 3);
        // Setting what is already shown raises nothing, by number or by text, so the count stays
        // at 3.
        spin->SetValue(150);
        spin->setText(QStringLiteral("150"));
        QCOMPARE(changes.count(), 3);
        spin->SetValue(7);
        QCOMPARE(changes.count(), 4);
        QCOMPARE(spin->text(), QStringLiteral("7"));
    }

    // New bounds leave the text alone and raise no signal. Other tests use this to put an
    // out-of-range text into a bounded box.
    void spinSettingBoundsDoesNotCorrect() {
        spin->setText(QStringLiteral("150"));
        QSignalSpy changes(spin, &TSpinEdit::Changed);
        spin->SetMinValue(0);
        spin->SetMaxValue(100);
        QCOMPARE(spin->text(), QStringLiteral("150"));
        QCOMPARE(changes.count(), 0);
    }

    // The bounds act only when they differ. With 0 and 0 any value passes, so -1 is shown as it
    // is; with 0 and 100, 101 becomes 100 and -1 becomes 0.
    void spinSetValueKeepsInsideDifferingBounds_data() {
        QTest::addColumn<int>("minValue");
        QTest::addColumn<int>("maxValue");
        QTest::addColumn<qint64>("set");
        QTest::addColumn<QString>("shown");
        // The braces give the value the column's exact type. A plain -1 would be an int, which Qt
        // Test rejects for a qint64 column.
        QTest::newRow("no limit below zero") << 0 << 0 << qint64{-1} << "-1";
        QTest::newRow("no limit far above") << 0 << 0 << qint64{5000} << "5000";
        QTest::newRow("above the range") << 0 << 100 << qint64{101} << "100";
        QTest::newRow("below the range") << 0 << 100 << qint64{-1} << "0";
        QTest::newRow("inside") << 0 << 100 << qint64{55} << "55";
    }
    void spinSetValueKeepsInsideDifferingBounds() {
        QFETCH(int, minValue);
        QFETCH(int, maxValue);
        QFETCH(qint64, set);
        QFETCH(QString, shown);
        spin->SetMinValue(minValue);
        spin->SetMaxValue(maxValue);
        spin->SetValue(set);
        QCOMPARE(spin->text(), shown);
    }

    // A step starts from the value read out of the text and ends inside the bounds. Typed 150
    // steps up to 151 and is cut to 100; typed -5 steps down to -6 and becomes 0; empty text reads
    // as 0 and steps to 1. Where the result equals the old text, no change is raised. At either
    // end of the int range the step has to stop, because going on would overflow.
    void spinSteps_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("maxValue");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("changes");
        QTest::newRow("button down from 0 without limit") << "0" << 0 << false << false << "-1" << 1;
        QTest::newRow("key down from 0 without limit") << "0" << 0 << false << true << "-1" << 1;
        QTest::newRow("button up inside") << "50" << 100 << true << false << "51" << 1;
        QTest::newRow("key up inside") << "50" << 100 << true << true << "51" << 1;
        QTest::newRow("button up at the top stays") << "100" << 100 << true << false << "100" << 0;
        QTest::newRow("key down at the bottom stays") << "0" << 100 << false << true << "0" << 0;
        QTest::newRow("button up from typed 150") << "150" << 100 << true << false << "100" << 1;
        QTest::newRow("key down from typed -5") << "-5" << 100 << false << true << "0" << 1;
        QTest::newRow("button up from empty") << "" << 100 << true << false << "1" << 1;
        QTest::newRow("button up at the largest integer stays")
            << "2147483647" << 0 << true << false << "2147483647" << 0;
        QTest::newRow("key down at the smallest integer stays")
            << "-2147483648" << 0 << false << true << "-2147483648" << 0;
    }
    void spinSteps() {
        QFETCH(QString, start);
        QFETCH(int, maxValue);
        QFETCH(bool, up);
        QFETCH(bool, withKey);
        QFETCH(QString, after);
        QFETCH(int, changes);
        QVERIFY(ShowWindow());
        // The text goes in before the bound. This works because setting a bound does not correct
        // the text.
        spin->setText(start);
        spin->SetMaxValue(maxValue);
        spin->setFocus(Qt::MouseFocusReason);
        // Attached only now, so the signals from setting the start text are not counted.
        QSignalSpy spy(spin, &TSpinEdit::Changed);
        if (withKey) {
            QTest::keyClick(spin, up ? Qt::Key_Up : Qt::Key_Down);
        } else {
            QTest::mouseClick(up ? spin->UpButton() : spin->DownButton(), Qt::LeftButton);
        }
        QCOMPARE(spin->text(), after);
        QCOMPARE(spy.count(), changes);
    }

    // A click on a button moves the focus from the other edit into the spin box and still counts
    // as a step, from 0 to 1.
    void spinButtonTakesTheFocus() {
        QVERIFY(ShowWindow());
        other->setFocus(Qt::MouseFocusReason);
        QVERIFY(other->hasFocus());
        QTest::mouseClick(spin->UpButton(), Qt::LeftButton);
        QVERIFY(spin->hasFocus());
        QCOMPARE(spin->text(), QStringLiteral("1"));
    }

    // Leaving the box corrects a number outside the bounds, and both bounds themselves count as
    // inside. Empty text and a lone minus stay as typed, although their value reads as the lower
    // bound.
    void spinCorrectsWhenTheFocusLeaves_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<int>("corrections");
        QTest::newRow("above to the upper bound") << "150"
                                                  << "100" << 1;
        QTest::newRow("below to the lower bound") << "-7"
                                                  << "0" << 1;
        QTest::newRow("inside stays") << "100"
                                      << "100" << 0;
        QTest::newRow("empty stays empty") << ""
                                           << "" << 0;
        QTest::newRow("lone minus stays") << "-"
                                          << "-" << 0;
    }
    void spinCorrectsWhenTheFocusLeaves() {
        QFETCH(QString, typed);
        QFETCH(QString, corrected);
        QFETCH(int, corrections);
        QVERIFY(ShowWindow());
        spin->SetMaxValue(100);
        spin->setFocus(Qt::MouseFocusReason);
        spin->selectAll();
        // Typing an empty string would send no key at all, so the selected "0" is deleted with
        // Backspace instead.
        if (typed.isEmpty()) {
            QTest::keyClick(spin, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(spin, typed);
        }
        QCOMPARE(spin->text(), typed);
        // Attached after the typing, so it counts the correction alone.
        QSignalSpy changes(spin, &TSpinEdit::Changed);
        // Tab takes the focus away; the wait below makes sure it has left before the text is
        // checked.
        QTest::keyClick(spin, Qt::Key_Tab);
        QTRY_VERIFY(!spin->hasFocus());
        QCOMPARE(spin->text(), corrected);
        QCOMPARE(changes.count(), corrections);
    }

    void spinKeepsTypedValueWhenAMenuOpens() {
        QVERIFY(ShowWindow());
        spin->SetMaxValue(100);
        Type(QStringLiteral("150"));
        // This is the event a widget gets when a menu pops up over it. Sent directly, it needs no
        // real menu. The user comes back to the box afterwards, so the typed 150 has to stay.
        QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
        QApplication::sendEvent(spin, &popup);
        QCOMPARE(spin->text(), QStringLiteral("150"));
        // The correction that was held back can still be asked for explicitly.
        spin->CorrectValue();
        QCOMPARE(spin->text(), QStringLiteral("100"));
    }

    void spinTakesOnlyDigitsAndSigns() {
        QVERIFY(ShowWindow());
        // Letters and the space are dropped, while a sign is let through even after digits. The
        // value rules above deal with such a text.
        Type(QStringLiteral("1a2 x-"));
        QCOMPARE(spin->text(), QStringLiteral("12-"));
    }

    // A handler may set the value again while the first signal is still being delivered. The inner
    // change runs to its end before the outer handler goes on, which gives the nested order in the
    // trace.
    void spinChangeHandlerCanRunInsideItself() {
        QStringList trace;
        connect(spin, &TSpinEdit::Changed, this, [&] {
            // Kept in a local, since the box already shows 0 when the outer call reaches its
            // "leave" entry.
            const int value = spin->Value();
            trace << QStringLiteral("enter %1").arg(value);
            if (value < 0) {
                spin->SetValue(0);
            }
            trace << QStringLiteral("leave %1").arg(value);
        });
        spin->SetValue(-3);
        QCOMPARE(trace, (QStringList{"enter -3", "enter 0", "leave 0", "leave -3"}));
        QCOMPARE(spin->text(), QStringLiteral("0"));
    }

    void labeledEditPutsItsLabelAbove() {
        // The window owns the edit. The last two numbers are the least width and height of the
        // label, as the checks below show.
        auto* edit = new TLabeledEdit(window.get(), QStringLiteral("  力"), 18, 13);
        edit->SetBounds(40, 112, 25, 21);
        QVERIFY(ShowWindow());
        const QRect label = edit->EditLabel()->geometry();
        QCOMPARE(label.left(), 40);
        // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first row
        // below it. From there the spacing leads exactly to the edit's top at 112.
        QCOMPARE(label.bottom() + 1 + TLabeledEdit::LabelSpacing, 112);
        QVERIFY(label.width() >= 18);
        QVERIFY(label.height() >= 13);
        QCOMPARE(edit->EditLabel()->text(), QStringLiteral("  力"));
        QCOMPARE(edit->EditLabel()->buddy(), edit);
        // The spaces that indent the caption are not part of the accessible name.
        QCOMPARE(edit->accessibleName(), QStringLiteral("力"));
        QVERIFY(edit->text().isEmpty());
        // Moving the edit has to take the label along: its left edge follows to 60, and its top
        // lies one spacing and one label height above 70.
        edit->move(60, 70);
        QCOMPARE(edit->EditLabel()->geometry().topLeft(),
                 QPoint(60, 70 - TLabeledEdit::LabelSpacing - label.height()));
    }

    void labeledEditWidensItsLabelForALongCaption() {
        auto* edit = new TLabeledEdit(window.get(), QStringLiteral("一段很长很长的说明文字"), 18, 13);
        edit->SetBounds(10, 40, 25, 21);
        const QFontMetrics metrics(edit->EditLabel()->font());
        // The caption needs more than the 18 pixels asked for, so the label takes the width of its
        // text instead of cutting it off.
        QCOMPARE(edit->EditLabel()->width(), metrics.horizontalAdvance(edit->EditLabel()->text()));
    }

    // A group box's title in the editor's style ends at the last row of its
    // glyphs. When a control under it stands higher, it rises into the rows
    // its line leaves empty above the glyphs, as far as the control needs
    // and never so far that the glyphs leave the box. Lower-case Latin
    // letters leave several such rows in any font.
    void groupTitleRisesAsFarAsTheControlUnderItNeeds_data() {
        QTest::addColumn<int>("controlLeft");
        // From the title's own last row plus one; INT_MAX: no control.
        QTest::addColumn<int>("controlTopBelowTitle");
        QTest::addColumn<bool>("reachesTheTopRow");
        QTest::newRow("no control") << 8 << INT_MAX << false;
        QTest::newRow("control below the title") << 8 << 4 << false;
        QTest::newRow("control right under the title") << 8 << 0 << false;
        QTest::newRow("control two rows into the title") << 8 << -2 << false;
        QTest::newRow("control beside the title") << 150 << -6 << false;
        QTest::newRow("control deeper than the empty rows") << 8 << -30 << true;
    }
    void groupTitleRisesAsFarAsTheControlUnderItNeeds() {
        QFETCH(int, controlLeft);
        QFETCH(int, controlTopBelowTitle);
        QFETCH(bool, reachesTheTopRow);
        // Declared before the box, so it is destroyed after it; a widget does not own the style it
        // is given.
        const auto style = std::make_unique<TEditorStyle>(QStringLiteral("fusion"));
        // Gone before the style it is drawn in.
        const auto owner = std::make_unique<QGroupBox>(QStringLiteral("ace"));
        QGroupBox* box = owner.get();
        box->setStyle(style.get());
        QFont font = box->font();
        // A size in pixels keeps the row counts independent of the screen's resolution.
        font.setPixelSize(11);
        box->setFont(font);
        box->setGeometry(0, 0, 200, 80);
        // Where the title sits with nothing under it. It has to be measured before the control is
        // added.
        const QRect alone = valdrune::guitest::GroupTitleRect(box);
        const QFontMetrics metrics(font);
        // The glyph top is counted from the baseline and is negative, so adding it to the ascent
        // gives the empty rows above the glyphs. With an ascent of 11 and a top of -6, that is 5,
        // plus the rows above the line itself. At least 3 are needed so that a rise of 2 stops
        // short of the box's top.
        const int emptyRows = metrics.ascent() + metrics.tightBoundingRect(box->title()).top() + alone.top();
        QVERIFY2(emptyRows >= 3, qPrintable(QString::number(emptyRows)));
        if (controlTopBelowTitle != INT_MAX) {
            auto* control = new QWidget(box);
            // Negative offsets reach into the title: with its last row at 12, an offset of -2 puts
            // the control's top at row 11.
            control->setGeometry(controlLeft, alone.bottom() + 1 + controlTopBelowTitle, 40, 20);
        }
        const QRect title = valdrune::guitest::GroupTitleRect(box);

        // The rows of the title's glyphs as the box draws them.
        QImage image(box->size(), QImage::Format_ARGB32);
        const QColor background = box->palette().color(QPalette::Window);
        image.fill(background);
        // Without flags neither the children nor the window background are drawn. The control
        // would otherwise cover the glyphs that are measured here.
        box->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        int inkTop = INT_MAX;
        int inkBottom = INT_MIN;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = title.left(); x <= title.right(); ++x) {
                // A pixel counts as ink when it is at least 64 grey levels darker than the
                // background. This leaves out faint smoothed edges, and it relies on dark text on
                // a light ground.
                if (qGray(background.rgb()) - qGray(image.pixel(x, y)) >= 64) {
                    inkTop = std::min(inkTop, y);
                    inkBottom = std::max(inkBottom, y);
                }
            }
        }
        // Fails when no ink was found, since the two start values are then still in reverse order.
        QVERIFY(inkTop <= inkBottom);
        QCOMPARE(inkBottom, title.bottom());
        // The title moves as a whole and is not squeezed.
        QCOMPARE(title.height(), alone.height());
        if (reachesTheTopRow) {
            // The control would need more rows than are empty, so the glyphs stop at the box's
            // first row instead of leaving it.
            QCOMPARE(inkTop, 0);
        } else if (controlLeft == 8 && controlTopBelowTitle < 0) {
            // The title ends right above the control. In the example it now ends at row 10, with
            // the control starting at 11.
            QCOMPARE(title.bottom() + 1, alone.bottom() + 1 + controlTopBelowTitle);
        } else {
            QCOMPARE(title, alone);
        }
    }

    // A chooser that completes or corrects input would turn the prefix into a whole item or drop
    // the leading space. Here the text has to stay as typed, both before and after Return.
    void comboKeepsWhatIsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("prefix of an item") << "连";
        QTest::newRow("an item") << "连舞";
        QTest::newRow("not an item") << "abc";
        QTest::newRow("item with a space in front") << " 连舞";
    }
    void comboKeepsWhatIsTyped() {
        QFETCH(QString, typed);
        auto* combo = new TComboBox(window.get(), 13);
        combo->setGeometry(10, 40, 65, 21);
        combo->addItems({QStringLiteral("空"), QStringLiteral("二连击"), QStringLiteral("连舞")});
        // No item is chosen, and the edit shows a text that is not in the list.
        combo->setCurrentIndex(-1);
        combo->setEditText(QStringLiteral("未选"));
        QVERIFY(ShowWindow());
        combo->setFocus(Qt::MouseFocusReason);
        combo->lineEdit()->selectAll();
        for (QChar c : typed) {
            // Key clicks can carry ASCII only. Other characters are committed the way an input
            // method does it.
            if (c.unicode() < 0x80) {
                QTest::keyClicks(combo->lineEdit(), QString(c));
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QApplication::sendEvent(combo->lineEdit(), &commit);
            }
        }
        QCOMPARE(combo->currentText(), typed);
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        QCOMPARE(combo->currentText(), typed);
        // An editable combo box by default adds an unknown text to its list on Return; the count
        // shows that this does not happen.
        QCOMPARE(combo->count(), 3);
    }

    // A filter is a row of pairs, display text and patterns, split by bars. Qt reads the patterns
    // from parentheses in the display text, so they are appended when the display does not name
    // them yet, and semicolons become spaces: "Saves|*.data;*.bak" turns into "Saves (*.data
    // *.bak)".
    void nameFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("nameFilters");
        QTest::newRow("display names its pattern") << "存档(*.data)|*.data" << QStringList{"存档(*.data)"};
        QTest::newRow("display is the pattern") << "*.data|*.data" << QStringList{"*.data"};
        QTest::newRow("pattern added") << "存档|*.data" << QStringList{"存档 (*.data)"};
        QTest::newRow("several patterns") << "Saves|*.data;*.bak" << QStringList{"Saves (*.data *.bak)"};
        QTest::newRow("two entries") << "存档(*.data)|*.data|全部|*"
                                     << QStringList{"存档(*.data)", "全部 (*)"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void nameFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, nameFilters);
        QCOMPARE(ToQtNameFilters(filter), nameFilters);
    }

    void openDialogAcceptsAnyNameAndFilters() {
        TOpenDialog open(window.get());
        open.SetFilter(QStringLiteral("存档(*.data)|*.data"));
        QFileDialog dialog;
        open.Configure(dialog);
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
        // AnyFile also accepts a name that does not exist, so a missing file is not held back by
        // the dialog.
        QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile);
        QCOMPARE(dialog.nameFilters(), QStringList{QStringLiteral("存档(*.data)")});
    }

    // What a file dialog keeps of its state goes into the test's own
    // configuration folder, not into the home of whoever runs the tests.
    void fileDialogKeepsItsStateInTheTestsOwnHome() {
#ifdef Q_OS_WIN
        QSKIP("the settings go to the registry of the test's wine prefix");
#else
        const QString home = QString::fromStdString(valdrune::guitest::OwnHome.Folder().string());
        // Checked before any dialog exists. A mismatch ends the test here, so nothing gets written
        // to another home.
        QCOMPARE(QDir::homePath(), home);
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), home + "/.config");
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                 home + "/.local/share");
        {
            // A QFileDialog writes its settings when it is destroyed, so the block has to end
            // before the file is looked for.
            QFileDialog dialog;
            dialog.setDirectory(home);
        }
        QVERIFY(QFileInfo::exists(home + "/.config/QtProject.conf"));
#endif
    }

    // Accepted as it is offered, the dialog chooses the offered name in the
    // folder it starts in.
    void saveDialogOffersTheNameInItsFolderAndAsksNothing() {
        const valdrune::fixture::TempDir folder;
        const QString start = valdrune::guitest::QtPath(folder.path().string());
        TSaveDialog save(window.get());
        save.SetInitialDir(start);
        save.SetFileName(QStringLiteral("com.example.data"));
        save.SetFilter(QStringLiteral("*.data|*.data"));
        QFileDialog dialog;
        // Qt's own dialog is made of widgets, so the Return key sent below reaches it.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        save.Configure(dialog);
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
        // The dialog does not ask before an existing file is replaced.
        QVERIFY(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(dialog.nameFilters(), QStringList{QStringLiteral("*.data")});
        QCOMPARE(dialog.directory().absolutePath(), start);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(dialog.result(), int{QDialog::Accepted});
        QCOMPARE(dialog.selectedFiles(), QStringList{start + QStringLiteral("/com.example.data")});
    }

    // Reads the folder back from a configured dialog that is never shown.
    void openDialogStartsInItsFolder() {
        const valdrune::fixture::TempDir folder;
        const QString start = valdrune::guitest::QtPath(folder.path().string());
        TOpenDialog open(window.get());
        open.SetInitialDir(start);
        QFileDialog dialog;
        open.Configure(dialog);
        QCOMPARE(dialog.directory().absolutePath(), start);
    }

    // Named "valdrune-editor" for the window system, the boxes still carry
    // the name of the program file, as the player started it.
    void boxesAreTitledWithTheProgramName() {
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("valdrune-editor"));
        // Makes sure the two names differ; otherwise the title checks could not tell which of them
        // was used.
        QVERIFY(program != QStringLiteral("valdrune-editor"));
        QCOMPARE(ApplicationTitle(), program);

        const auto message = CreateMessageBox(QStringLiteral("请保存后看效果！"));
        QCOMPARE(message->windowTitle(), program);
        QCOMPARE(message->text(), QStringLiteral("请保存后看效果！"));
        QCOMPARE(message->icon(), QMessageBox::NoIcon);
        QCOMPARE(message->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        // Left to detect the format itself, the box could take part of a path for markup. The
        // "<a>" in the error text below stands for such a path.
        QCOMPARE(message->textFormat(), Qt::PlainText);

        const auto error = CreateErrorBox(QStringLiteral("Cannot open file \"<a>\". x"));
        QCOMPARE(error->windowTitle(), program);
        QCOMPARE(error->icon(), QMessageBox::Critical);
        QCOMPARE(error->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(error->textFormat(), Qt::PlainText);
    }

    // Calls return at once and leave an entry with kind, text and title. The size is compared
    // first, because a mismatch ends the test before the entries are indexed.
    void seamRecordsBoxesInOrder() {
        ShowMessage(QStringLiteral("一"));
        ShowErrorBox(QStringLiteral("二"));
        QCOMPARE(TestSeam::Notices().size(), std::size_t{2});
        QCOMPARE(TestSeam::Notices()[0].kind, TestSeam::NoticeKind::Message);
        QCOMPARE(TestSeam::Notices()[1].kind, TestSeam::NoticeKind::Error);
        QCOMPARE(TestSeam::NoticeTexts(), (QStringList{"一", "二"}));
        QCOMPARE(TestSeam::Notices()[1].title, ApplicationTitle());
    }

    // Answers are used up in the order they were queued: the first call gets the file name, the
    // second the cancel, and the third finds the queue empty. Both cancelled calls look alike to
    // the caller, and the chosen name survives them; only the record's answered flag tells them
    // apart.
    void seamAnswersDialogsInOrderAndCancelsUnanswered() {
        TOpenDialog open(window.get());
        TestSeam::SetNextFileName(QStringLiteral("/tmp/a.data"));
        TestSeam::SetNextCancel();
        QVERIFY(open.Execute());
        QCOMPARE(open.FileName(), QStringLiteral("/tmp/a.data"));
        QVERIFY(!open.Execute());
        QCOMPARE(open.FileName(), QStringLiteral("/tmp/a.data"));
        QVERIFY(!open.Execute());
        QCOMPARE(TestSeam::FileDialogs().size(), std::size_t{3});
        QVERIFY(TestSeam::FileDialogs()[1].answered);
        QVERIFY(!TestSeam::FileDialogs()[2].answered);
    }

    // Accepted as offered: the offered name in the offered folder, a name
    // with a folder of its own as it is; with no name there is nothing to
    // accept.
    void seamAcceptsTheOffer_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("chosen");
        const auto row = [](const char* name, const QString& folder, const QString& offered,
                            const QString& chosen) {
            QTest::newRow(name) << folder << offered << chosen;
        };
        // Starts from the system's root so that the path is absolute on Windows as well, where a
        // drive letter is needed.
        const QString elsewhere = QDir::rootPath() + QStringLiteral("tmp/a.data");
        row("name in the folder", "/srv/game", "com.example.data", "/srv/game/com.example.data");
        row("path of its own", "/srv/game", elsewhere, elsewhere);
        row("no folder", QString(), "a.data", "a.data");
        // A null string, not merely an empty one, marks that nothing can be chosen.
        row("no name", "/srv/game", QString(), QString());
    }
    void seamAcceptsTheOffer() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, chosen);
        TSaveDialog save(window.get());
        save.SetInitialDir(folder);
        save.SetFileName(name);
        TestSeam::SetNextAcceptOffered();
        // Accepting succeeds exactly when there is a name to accept. Without one the call counts
        // as cancelled, and FileName keeps what was offered.
        QCOMPARE(save.Execute(), !chosen.isNull());
        QCOMPARE(save.FileName(), chosen.isNull() ? name : chosen);
        QCOMPARE(TestSeam::FileDialogs().size(), std::size_t{1});
        // The record holds folder and name as they were offered, not joined into the chosen path.
        QCOMPARE(TestSeam::FileDialogs()[0].directory, folder);
        QCOMPARE(TestSeam::FileDialogs()[0].fileName, name);
    }
};

// Supplies main with the application object in place before initTestCase runs. The class is
// declared in a source file, so its generated meta-object code has to be included after it.
QTEST_MAIN(ControlsTest)
#include "ControlsTest.moc"

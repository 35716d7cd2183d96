// 恢复备份… as a player uses it: edits saved in the window are put back and
// the restore undone through the dialog alone; what the dialog lists for a
// known history; no copies, cancel, failures; and its layout under the fonts
// and scales of the window's tests.

#include "Backup.h"
#include "GuiHarness.h"
#include "RecordLayout.h"
#include "RestoreDialog.h"
#include "SaveData.h"
#include "Utf8Path.h"

#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <filesystem>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace valdrune;
using namespace valdrune::guitest;

namespace {

// What each row of the dialog's list says, "time | bytes | differing slots".
QStringList ListedRows(const ui::TRestoreDialog& dialog) {
    QStringList rows;
    // An explicitly hidden list gives no rows, so an empty result stands for "no list in the
    // dialog". isHidden() asks about the list itself, whether or not its parent is on the screen
    // yet.
    if (dialog.CopyList->isHidden()) {
        return rows;
    }
    for (int row = 0; row < dialog.CopyList->rowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < dialog.CopyList->columnCount(); ++column) {
            texts << dialog.CopyList->item(row, column)->text();
        }
        rows << texts.join(QStringLiteral(" | "));
    }
    return rows;
}

// Joins with the same separator as ListedRows, so that an expected row and a listed one compare as
// plain strings.
QString Row(const QString& time, const QString& size, const QString& differing) {
    return QStringList{time, size, differing}.join(QStringLiteral(" | "));
}

// Chooses the `row`-th copy with a click, as a player does.
void ClickRow(ui::TRestoreDialog& dialog, int row) {
    // visualItemRect() answers in the viewport's coordinates, so the click has to go to the
    // viewport and not to the table. The row must be scrolled into view, or the click misses it.
    const QRect cell = dialog.CopyList->visualItemRect(dialog.CopyList->item(row, 0));
    QTest::mouseClick(dialog.CopyList->viewport(), Qt::LeftButton, {}, cell.center());
}

// The cast is unchecked: call this just on the dialog that N5 opens.
ui::TRestoreDialog& RestoreDialog(QDialog& dialog) {
    return static_cast<ui::TRestoreDialog&>(dialog);
}

// Answers the next restore dialog: chooses `row` and presses 恢复.
void RestoreRow(int row) {
    // The answer is stored here and runs later, when the dialog shows, so it must be set before N5
    // is triggered. `row` is captured by value because this function has returned by then.
    TestSeam::SetNextDialogAnswer([row](QDialog& shown) {
        ui::TRestoreDialog& dialog = RestoreDialog(shown);
        ClickRow(dialog, row);
        QTest::mouseClick(dialog.RestoreButton, Qt::LeftButton);
    });
}

// Answers the next restore dialog by keeping what it lists in `rows` and
// pressing 取消.
void ReadAndCancel(QStringList& rows) {
    // `rows` is captured by reference and filled while the dialog is up: the caller's list must
    // live until the trigger has returned, and what it held before is replaced.
    TestSeam::SetNextDialogAnswer([&rows](QDialog& shown) {
        ui::TRestoreDialog& dialog = RestoreDialog(shown);
        rows = ListedRows(dialog);
        QTest::mouseClick(dialog.CancelButton, Qt::LeftButton);
    });
}

std::int64_t StrengthOffset(int slot) {
    return FieldOffset(RecordBaseForSlot(slot), Field::Strength);
}

// Works on its own copy of the bytes, so callers can pass h->original and still compare against it
// later. Each slot named must lie within the buffer, as the index is not checked. A value equal to
// the byte already there makes no difference to list.
Bytes WithStrength(Bytes bytes, std::initializer_list<int> changed, std::uint8_t value) {
    for (int slot : changed) {
        bytes[static_cast<std::size_t>(StrengthOffset(slot))] = value;
    }
    return bytes;
}

// The save's own history in the window's backup folder.
SaveHistory HistoryOf(const Harness& w) {
    return SaveHistory(RealSavePath(Native(w.savePath)), w.form->BackupFolder(), true);
}

// Keeps `bytes` as the save's next copy, stamped `stamp` ("YYYYMMDDTHHMMSSZ").
void KeepCopy(const Harness& w, const Bytes& bytes, const std::string& stamp) {
    // The history names a new copy by itself, with the time of the call. The copy is therefore
    // kept first and renamed afterwards, which gives the tests known times while the number and
    // the checksum stay those of the real copy.
    SaveHistory history = HistoryOf(w);
    const std::filesystem::path kept = PathFromUtf8(history.Keep(bytes));
    const std::string name = Utf8FromPath(kept.filename());
    // "<number>-<stamp>-<crc32>.bak"
    const std::string crc = name.substr(name.size() - std::string_view("-01234567.bak").size());
    // The part up to and including the first dash is the number, so a name "1-<old
    // stamp>-<crc32>.bak" becomes "1-" + stamp + "-<crc32>.bak" in the same folder.
    std::filesystem::rename(kept, kept.parent_path() / (name.substr(0, name.find('-') + 1) + stamp + crc));
}

// The dialog shows local time, so expected times are computed from seconds since 1970 and not
// written out; the tests then hold in whatever time zone they run.
QString Time(std::int64_t time) {
    return Q(LocalTimeText(time));
}

} // namespace

// The tests drive the window through `h` and open the dialog by triggering N5. That call returns
// after the dialog has closed, so a test sets its answer first, lets the answer store what it sees
// in local variables, and checks those afterwards. Counts of copies rely on a backup folder that
// is empty when the test starts.
class RestoreTest : public WindowTest {
    Q_OBJECT

private slots:
    void itemIsDisabledUntilASaveIsOpen() {
        QVERIFY(!h->form->N5->isEnabled());
        // Nothing creates this file, so the open fails, and a failed open must leave the item
        // disabled.
        h->OpenPath(h->dir.file("missing.data"));
        QVERIFY(!h->form->N5->isEnabled());
        h->Open();
        QVERIFY(h->form->N5->isEnabled());
        // Indexes count from zero: the item is the third action of the menu.
        QCOMPARE(h->form->N1->actions().indexOf(h->form->N5), 2);
    }

    // Each SaveAs onto the opened path first keeps what the file held, so three saves leave three
    // copies. The first edit is made in slot 0 and the other two in slot 3, which is why the later
    // list names just those two slots.
    void threeEditsAreUndoneAndTheRestoreToo() {
        h->Open();
        h->Click(h->form->Button1);
        h->SaveAs(h->savePath);
        h->StepTo(3);
        // Taken in slot 3 before that slot is edited. The window stays on slot 3 until the end, so
        // the same boxes can be compared after the restore.
        const QStringList beforeEdits = AllBoxTexts(*h->form);
        h->Click(h->form->Button1);
        h->SaveAs(h->savePath);
        Choose(h->form->ComboBox1, QStringLiteral("破甲"));
        h->Click(h->form->Button2);
        h->SaveAs(h->savePath);
        const Bytes edited = h->SavedBytes();
        // Without a real difference here, the restore below would prove nothing.
        QVERIFY(edited != h->original);
        // Starts the count of dialogs and the list of notices afresh; the checks at the end cover
        // what happens from here on.
        TestSeam::ClearRecords();

        // The oldest of the three copies is the save before the first edit.
        QStringList rows;
        ReadAndCancel(rows);
        h->form->N5->trigger();
        QCOMPARE(rows.size(), qsizetype{3});
        // The list runs from new to old, so row 2 of three is the oldest copy.
        RestoreRow(2);
        h->form->N5->trigger();
        QCOMPARE(h->SavedBytes(), h->original);
        QCOMPARE(AllBoxTexts(*h->form), beforeEdits);

        // The restore kept the edited save as the newest copy.
        ReadAndCancel(rows);
        h->form->N5->trigger();
        QCOMPARE(rows.size(), qsizetype{4});
        // Differences are told against the save as it is now, which is the original again: the
        // edited copy differs in slots 0 and 3, and the oldest copy, in row 3, not at all.
        QVERIFY2(rows[0].endsWith(QStringLiteral(" | 槽位 0, 3")), qPrintable(rows[0]));
        QVERIFY2(rows[3].endsWith(QStringLiteral(" | 无（与存档完全相同）")), qPrintable(rows[3]));
        RestoreRow(0);
        h->form->N5->trigger();
        QCOMPARE(h->SavedBytes(), edited);
        QCOMPARE(h->form->LabeledEdit14->text(), QStringLiteral("破甲"));
        // Two dialogs were read and cancelled, and two restored a copy.
        QCOMPARE(TestSeam::DialogsShown(), 4);
        QVERIFY(Harness::Notices().isEmpty());
    }

    // After a restore the boxes show the restored copy, read afresh: before
    // it they show values that differ from the copy in every box, so that a
    // window still showing what it showed before fails.
    void boxesShowTheRestoredCopy() {
        // A copy whose slot 4 holds the sample's slot-0 character.
        fixture::Character moved = SampleInSlot(0);
        // The slot is changed before the save is built, so the character's record is written at
        // slot 4, where the sample holds somebody else.
        moved.slot = 4;
        KeepCopy(*h, fixture::BuildSave(std::span(&moved, 1), h->original.size()), "20240101T000000Z");
        h->Open();
        h->StepTo(4);
        const QStringList before = AttributeTexts(*h->form) + SkillAndIdentityTexts(*h->form);
        const QStringList expected = ExpectedAttributes(moved) + ExpectedSkillsAndIdentity(moved);
        QCOMPARE(before, ExpectedAttributes(SampleInSlot(4)) + ExpectedSkillsAndIdentity(SampleInSlot(4)));
        // A box with the same text before and after could not show whether it was refreshed, so
        // such a fixture fails here, before the restore is tried.
        for (qsizetype i = 0; i < before.size(); ++i) {
            QVERIFY2(before[i] != expected[i], qPrintable(QStringLiteral("box %1 tells nothing").arg(i)));
        }
        RestoreRow(0);
        h->form->N5->trigger();
        QVERIFY(Harness::Notices().isEmpty());
        QCOMPARE(AttributeTexts(*h->form) + SkillAndIdentityTexts(*h->form), expected);
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("4"));
        // The restore keeps the chosen slot: records are 66 bytes apart, so slot 4 starts at 264.
        QCOMPARE(RecordBase, 4 * 66);
    }

    // The opened save was removed (or moved away) since it was opened: its
    // copies are listed as differing in every slot they hold, and a restore
    // puts the copy back under the save's name and shows it.
    void restoreAfterTheSaveWasRemoved() {
        h->Open();
        h->Click(h->form->Button1);
        h->SaveAs(h->savePath);
        // Going to the next slot and back fills the boxes from the edited data. They then hold
        // 255|255, not the sample's values, and the comparison after the restore cannot pass on
        // old text.
        h->ClickUp();
        h->ClickDown();
        QCOMPARE(h->form->LabeledEdit6->text(), QStringLiteral("255|255"));
        std::filesystem::remove(PathFromUtf8(h->savePath));
        TestSeam::ClearRecords();

        QStringList rows;
        ReadAndCancel(rows);
        h->form->N5->trigger();
        QCOMPARE(rows.size(), qsizetype{1});
        // With no save to compare with, all 101 slots count as differing, 0 to 100.
        QVERIFY2(rows[0].endsWith(QStringLiteral(" | 槽位 0–100")), qPrintable(rows[0]));
        RestoreRow(0);
        h->form->N5->trigger();
        QVERIFY2(Harness::Notices().isEmpty(), qPrintable(Harness::Notices().join(" / ")));
        QCOMPARE(h->SavedBytes(), h->original);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        QCOMPARE(SkillAndIdentityTexts(*h->form), ExpectedSkillsAndIdentity(SampleInSlot(0)));
        // Nothing was there to keep, so the history holds the one copy still.
        QCOMPARE(HistoryOf(*h).Copies().size(), std::size_t{1});
    }

    void listsTimesSizesAndDifferingSlots() {
        // From old to new; the list shows them the other way round.
        KeepCopy(*h,
                 Bytes(h->original.begin(), h->original.begin() + static_cast<std::ptrdiff_t>(SizeToHold(5))),
                 "20240101T000000Z");
        Bytes notAField = h->original;
        // Flipping all bits changes the byte whatever its value. The last byte belongs to no
        // field, so the list must report a difference without naming a slot.
        notAField.back() ^= 0xFF;
        KeepCopy(*h, notAField, "20240210T101500Z");
        // Adjacent slots are joined into a range: 3, 7, 8 and 9 are listed as "3, 7–9".
        KeepCopy(*h, WithStrength(h->original, {3, 7, 8, 9}, 99), "20240315T083000Z");
        KeepCopy(*h, h->original, "20240316T120000Z");
        // Listed apart, after the history, and marked.
        fixture::WriteFile(std::filesystem::path(PathFromUtf8(h->form->BackupFolder())) /
                               "sample.data.20200101-120000-000.bak",
                           WithStrength(h->original, {100}, 7));
        h->Open();

        QStringList rows;
        bool noteShown = false;
        TestSeam::SetNextDialogAnswer([&](QDialog& shown) {
            ui::TRestoreDialog& dialog = RestoreDialog(shown);
            rows = ListedRows(dialog);
            // Read while the dialog is up, because isVisible() is false for a control once its
            // window has closed.
            noteShown = dialog.NameOnlyNote->isVisible();
            // No row has been clicked yet: the dialog must open ready to restore.
            QVERIFY(dialog.RestoreButton->isEnabled());
            dialog.reject();
        });
        h->form->N5->trigger();
        const QString size = QString::number(h->original.size());
        // The seconds are the stamps given above, 1710590400 being 2024-03-16 12:00:00 UTC. The
        // copy cut to the size for slot 5 lacks slots 6 to 100, and these count as differing. The
        // last row takes its time from the digits of the file's name, with no conversion to local
        // time, and carries the star that the note explains.
        QCOMPARE(rows,
                 (QStringList{
                     Row(Time(1710590400), size, QStringLiteral("无（与存档完全相同）")),
                     Row(Time(1710491400), size, QStringLiteral("槽位 3, 7–9")),
                     Row(Time(1707560100), size, QStringLiteral("无（只有字段以外的字节不同）")),
                     Row(Time(1704067200), QString::number(SizeToHold(5)), QStringLiteral("槽位 6–100")),
                     Row(QStringLiteral("2020-01-01 12:00:00 *"), size, QStringLiteral("槽位 100")),
                 }));
        QVERIFY(noteShown);
        QVERIFY(Harness::Notices().isEmpty());
    }

    // A copy that lost bytes on disk is listed, marked, and never put back.
    void aDamagedCopyIsListedAndRefused() {
        KeepCopy(*h, WithStrength(h->original, {1}, 9), "20240101T000000Z");
        KeepCopy(*h, WithStrength(h->original, {2}, 9), "20240102T000000Z");
        // Copies() has the newest first, so this is the copy of 2 January, which is also row 0 of
        // the dialog.
        const std::string damaged = HistoryOf(*h).Copies().at(0).path;
        // Cut to 100 bytes under an unchanged name, the file no longer matches the checksum the
        // name carries.
        std::filesystem::resize_file(PathFromUtf8(damaged), 100);
        h->Open();
        TestSeam::ClearRecords();
        QStringList rows;
        // Both flags start at the opposite of what is expected, so the test fails if the answer
        // does not run.
        bool enabledOnDamaged = true;
        bool enabledOnWhole = false;
        TestSeam::SetNextDialogAnswer([&](QDialog& shown) {
            ui::TRestoreDialog& dialog = RestoreDialog(shown);
            rows = ListedRows(dialog);
            // The whole copy is clicked first and the damaged one last, so that the attempts to
            // restore below are made with the damaged one chosen.
            ClickRow(dialog, 1);
            enabledOnWhole = dialog.RestoreButton->isEnabled();
            ClickRow(dialog, 0);
            enabledOnDamaged = dialog.RestoreButton->isEnabled();
            QTest::mouseClick(dialog.RestoreButton, Qt::LeftButton);
            // Return can press a dialog's default button, a second way to a restore besides the
            // click.
            QTest::keyClick(&dialog, Qt::Key_Return);
            if (dialog.isVisible()) {
                dialog.reject();
            }
        });
        h->form->N5->trigger();
        QCOMPARE(rows.size(), qsizetype{2});
        QCOMPARE(rows[0], Row(Time(1704153600), QStringLiteral("100"), QStringLiteral("已损坏，不能恢复")));
        QVERIFY(!enabledOnDamaged);
        QVERIFY(enabledOnWhole);
        QCOMPARE(h->SavedBytes(), h->original);
        // A restore would have kept the present save as a third copy.
        QCOMPARE(HistoryOf(*h).Copies().size(), std::size_t{2});
        QVERIFY(Harness::Notices().isEmpty());
    }

    void noCopiesSaysSo() {
        h->Open();
        QString heading;
        // Starts at true, as does the next flag, so that an answer that does not run cannot pass
        // for a hidden list and a disabled button.
        bool listShown = true;
        bool restoreEnabled = true;
        TestSeam::SetNextDialogAnswer([&](QDialog& shown) {
            ui::TRestoreDialog& dialog = RestoreDialog(shown);
            heading = dialog.Heading->text();
            listShown = dialog.CopyList->isVisible();
            restoreEnabled = dialog.RestoreButton->isEnabled();
            // A disabled button ignores the click; the unchanged save is checked below.
            QTest::mouseClick(dialog.RestoreButton, Qt::LeftButton);
        });
        h->form->N5->trigger();
        QCOMPARE(heading,
                 QStringLiteral(
                     "存档“sample.data”还没有备份：另存为存档替换它的时候，才会先把它原来的内容备份。"));
        QVERIFY(!listShown);
        QVERIFY(!restoreEnabled);
        QCOMPARE(h->SavedBytes(), h->original);
        QVERIFY(Harness::Notices().isEmpty());
    }

    void cancelWritesNothing() {
        // The copy differs from the save in slot 1, so a restore made by mistake would show in the
        // saved bytes.
        KeepCopy(*h, WithStrength(h->original, {1}, 9), "20240101T000000Z");
        h->Open();
        // An edit that is not saved: cancelling the dialog must not write it to the file either.
        h->Click(h->form->Button1);
        TestSeam::ClearRecords();
        TestSeam::SetNextDialogAnswer([](QDialog& shown) {
            ui::TRestoreDialog& dialog = RestoreDialog(shown);
            ClickRow(dialog, 0);
            QTest::mouseClick(dialog.CancelButton, Qt::LeftButton);
        });
        h->form->N5->trigger();
        QCOMPARE(TestSeam::DialogsShown(), 1);
        QCOMPARE(h->SavedBytes(), h->original);
        QCOMPARE(HistoryOf(*h).Copies().size(), std::size_t{1});
        QVERIFY(Harness::Notices().isEmpty());
    }

    // Each row gives the step that makes the restore fail, which failure to expect, and how many
    // copies the history holds afterwards. The step runs while the dialog is open, after the copy
    // has been listed.
    void failedRestoreShowsTheBoxAndChangesNothing_data() {
        QTest::addColumn<Step>("breakIt");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("copiesAfter");
        QTest::newRow("the copy is gone") << Step([](Harness& w) {
            for (const BackupCopy& copy : HistoryOf(w).Copies()) {
                std::filesystem::remove(PathFromUtf8(copy.path));
            }
        }) << QStringLiteral("open the copy")
                                          << 0;
#ifndef Q_OS_WIN
        // Left out on Windows, where a folder's read-only attribute does not stop files from being
        // created in it. The count of one says that the failed restore leaves no further copy
        // behind.
        QTest::newRow("the save's folder is read-only") << Step([](Harness& w) {
            std::filesystem::permissions(w.dir.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::remove);
        }) << QStringLiteral("create the save") << 1;
#endif
    }
    void failedRestoreShowsTheBoxAndChangesNothing() {
        QFETCH(Step, breakIt);
        QFETCH(QString, expected);
        QFETCH(int, copiesAfter);
#ifndef Q_OS_WIN
        // Permission bits do not hold root back, so the restore would succeed and the expected
        // failure would not come.
        if (geteuid() == 0 && QByteArray(QTest::currentDataTag()).contains("read-only")) {
            QSKIP("root writes into a read-only folder");
        }
#endif
        KeepCopy(*h, WithStrength(h->original, {1}, 9), "20240101T000000Z");
        // Noted before the copy may be removed, since the expected message needs its path.
        const std::string copy = HistoryOf(*h).Copies().at(0).path;
        h->Open();
        // Slot 1 is where the copy differs from the save, so boxes filled from the copy by mistake
        // would show it.
        h->StepTo(1);
        const QStringList shown = AllBoxTexts(*h->form);
        TestSeam::SetNextDialogAnswer([&](QDialog& dialog) {
            breakIt(*h);
            // No row is clicked: the button acts on the copy the dialog has chosen on opening.
            QTest::mouseClick(RestoreDialog(dialog).RestoreButton, Qt::LeftButton);
        });
        h->form->N5->trigger();
        os::SetFaultHookForTesting({});
        // Write access is given back before the first check, because a failed check leaves the
        // test at once and would leave the folder read-only.
        std::filesystem::permissions(h->dir.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        // The `expected` column is a key, not the message itself. One value selects the message
        // for a copy that cannot be opened; any other leads to the one for a save that cannot be
        // created, with the system's own text for denied access.
        const QString text =
            expected == QStringLiteral("open the copy")
                ? CannotOpen(copy)
                : QStringLiteral("Cannot create file \"%1\". %2")
                      .arg(Q(Native(h->savePath)), Q(fixture::CauseText(fixture::SystemCause::AccessDenied)));
        QCOMPARE(Harness::Notices(), QStringList{text});
        QCOMPARE(TestSeam::Notices()[0].kind, TestSeam::NoticeKind::Error);
        QCOMPARE(h->SavedBytes(), h->original);
        QCOMPARE(AllBoxTexts(*h->form), shown);
        QCOMPARE(HistoryOf(*h).Copies().size(), static_cast<std::size_t>(copiesAfter));
    }

    // The dialog opens high enough to show every row of a short list whole
    // and at least eight rows of a long one, which scrolls, with its buttons
    // whole, no higher than the screen.
    void dialogShowsItsRowsAndButtons_data() {
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("rowsShown");
        QTest::newRow("one copy") << 1 << 1;
        QTest::newRow("five copies") << 5 << 5;
        QTest::newRow("eight copies") << 8 << 8;
        // The last column is a minimum: of twenty copies at least eight must show whole, and the
        // list scrolls for the rest.
        QTest::newRow("twenty copies") << 20 << 8;
    }
    void dialogShowsItsRowsAndButtons() {
        QFETCH(int, copies);
        QFETCH(int, rowsShown);
        for (int n = 0; n < copies; ++n) {
            // Copy n changes slot n and is dated n + 10 March, so twenty copies run from the 10th
            // to the 29th: two digits each, and real dates.
            KeepCopy(*h, WithStrength(h->original, {n}, static_cast<std::uint8_t>(n)),
                     QStringLiteral("202403%1T083000Z").arg(n + 10).toStdString());
        }
        h->Open();
        int shownHere = 0;
        QString problem;
        // A failed QVERIFY in here would leave just the lambda, with the dialog still open.
        // Problems are collected as text instead and checked after the dialog has closed.
        TestSeam::SetNextDialogAnswer([&](QDialog& shown) {
            ui::TRestoreDialog& dialog = RestoreDialog(shown);
            // Sizes and positions are settled once the window is exposed; measured earlier they
            // could be those from before the layout.
            if (!QTest::qWaitForWindowExposed(&dialog)) {
                problem = QStringLiteral("not shown");
                return;
            }
            // The test's screens are small (400 × 300 at the scale of 2), and
            // too narrow for the list's columns, which the dialog keeps whole.
            const int room = dialog.screen()->availableGeometry().height();
            if (dialog.frameGeometry().height() > room) {
                problem = QStringLiteral("the dialog is %1 high, the screen %2")
                              .arg(dialog.frameGeometry().height())
                              .arg(room);
            }
            QTableWidget* list = dialog.CopyList;
            const QRect viewport = list->viewport()->rect();
            for (int row = 0; row < list->rowCount(); ++row) {
                // contains() asks for the whole cell, so a row cut off at the lower edge is not
                // counted.
                if (viewport.contains(list->visualItemRect(list->item(row, 0)))) {
                    ++shownHere;
                }
            }
            // A list that does not scroll shows every row whole.
            const bool scrolls = list->verticalScrollBar()->isVisible();
            // Scrolling and "some row is not whole" must go together: 8 of 20 rows with a scroll
            // bar agree, and so do 5 of 5 without one. A bar with all rows whole, or a cut row
            // without a bar, is a problem.
            if (scrolls != (shownHere < list->rowCount())) {
                problem += QStringLiteral(" %1 of %2 rows whole, %3")
                               .arg(shownHere)
                               .arg(list->rowCount())
                               .arg(scrolls ? QStringLiteral("scrolls") : QStringLiteral("does not scroll"));
            }
            for (QWidget* control :
                 QList<QWidget*>{dialog.Heading, list, dialog.RestoreButton, dialog.CancelButton}) {
                // Controls may sit inside other widgets, so their corners are mapped to the dialog
                // before being compared with its rectangle.
                const QRect bounds(control->mapTo(&dialog, QPoint(0, 0)), control->size());
                if (!control->isVisible() || !dialog.rect().contains(bounds)) {
                    problem += QStringLiteral(" %1 is not whole in the dialog").arg(control->objectName());
                }
            }
            dialog.reject();
        });
        h->form->N5->trigger();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(shownHere >= rowsShown, qPrintable(QString::number(shownHere)));
    }

    // Nothing clipped, nothing overlapping, everything named, with and
    // without copies, under the font and scale the test runs with.
    void dialogFitsItsTexts_data() {
        QTest::addColumn<bool>("withCopies");
        QTest::newRow("copies") << true;
        QTest::newRow("none") << false;
    }
    void dialogFitsItsTexts() {
        QFETCH(bool, withCopies);
        QVERIFY2(FontUnderTestProblem().isEmpty(), qPrintable(FontUnderTestProblem()));
        if (withCopies) {
            for (int n = 0; n < 10; ++n) {
                // Slots 3, 7 to 9 and one from 11 to 20 are written, which gives the last column
                // long texts to fit; the dates run from 10 to 19 March.
                KeepCopy(*h, WithStrength(h->original, {3, 7, 8, 9, 11 + n}, static_cast<std::uint8_t>(n)),
                         "2024031" + std::to_string(n) + "T083000Z");
            }
            fixture::WriteFile(std::filesystem::path(PathFromUtf8(h->form->BackupFolder())) /
                                   "sample.data.20200101-120000-000.bak",
                               WithStrength(h->original, {100}, 7));
        }
        h->Open();
        // Built directly and shown without waiting for an answer, so the checks can stand in the
        // test's own body, where a failed one ends the test.
        ui::TRestoreDialog dialog(QStringLiteral("sample.data"),
                                  ui::ListCopies(Native(h->savePath), h->form->BackupFolder()),
                                  h->form.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        const QList<QWidget*> controls{dialog.Heading, dialog.CopyList, dialog.NameOnlyNote,
                                       dialog.RestoreButton, dialog.CancelButton};
        QList<QWidget*> shown;
        for (QWidget* control : controls) {
            // Hidden controls need a name too, so this is checked before visibility.
            QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
            if (control->isVisible()) {
                shown << control;
            }
        }
        // With copies all five controls show, the note because of the copy known by its file name
        // alone. Without any, the list and the note are hidden, which leaves the heading and two
        // buttons.
        QCOMPARE(shown.size(), withCopies ? 5 : 3);
        const auto bounds = [&dialog](const QWidget* control) {
            return QRect(control->mapTo(&dialog, QPoint(0, 0)), control->size());
        };
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QVERIFY2(dialog.rect().contains(bounds(shown[i])), qPrintable(shown[i]->objectName()));
            // Starting at i + 1 compares each pair once and no control with itself.
            for (qsizetype j = i + 1; j < shown.size(); ++j) {
                QVERIFY2(!bounds(shown[i]).intersects(bounds(shown[j])),
                         qPrintable(shown[i]->objectName() + QStringLiteral(" overlaps ") +
                                    shown[j]->objectName()));
            }
        }
        for (const QLabel* label : {dialog.Heading, dialog.NameOnlyNote}) {
            if (label->isVisible()) {
                // heightForWidth() gives the height the wrapped text needs at the label's present
                // width; a lower label would cut off its last line.
                QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                         qPrintable(label->objectName()));
            }
        }
        for (const QPushButton* button : {dialog.RestoreButton, dialog.CancelButton}) {
            QVERIFY2(button->width() >= button->sizeHint().width() &&
                         button->height() >= button->sizeHint().height(),
                     qPrintable(button->text()));
        }
        // The rest measures the list, which is hidden when there are no copies.
        if (!withCopies) {
            return;
        }
        // Every column whole in the list, with its heading and its widest text.
        const QTableWidget* list = dialog.CopyList;
        const QHeaderView* header = list->horizontalHeader();
        int columnsWidth = 0;
        for (int column = 0; column < list->columnCount(); ++column) {
            QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                     qPrintable(QString::number(column)));
            // The item's text lies between margins of the focus frame's width
            // and one pixel more on either side.
            const int margins =
                2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
            for (int row = 0; row < list->rowCount(); ++row) {
                const QString text = list->item(row, column)->text();
                QVERIFY2(list->fontMetrics().horizontalAdvance(text) + margins <= header->sectionSize(column),
                         qPrintable(text));
            }
            columnsWidth += header->sectionSize(column);
        }
        // Together the columns must fit the viewport, not the whole list, whose frame and vertical
        // scroll bar take up some of its width.
        QVERIFY(columnsWidth <= list->viewport()->width());
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        // At least four rows show, on every screen.
        int rowsHeight = 0;
        // The eleven copies made above guarantee that the first four rows exist.
        for (int row = 0; row < 4; ++row) {
            rowsHeight += list->rowHeight(row);
        }
        QVERIFY(rowsHeight <= list->viewport()->height());
    }
};

// Supplies main() with the application object that the widgets need. The class is declared in this
// source file, so its generated moc code has to be included below it.
QTEST_MAIN(RestoreTest)
#include "RestoreTest.moc"

// The two 改 commands: what they write into the working copy, what reaches
// the file after Save As, and which slot they act on.

#include "GuiHarness.h"

#include <QAbstractItemView>
#include <filesystem>
#include <optional>

using namespace valdrune;
using namespace valdrune::guitest;

namespace {

using fixture::WithPreset;

// Builds the expected file for a skill edit. Each entry of skills goes to the byte at 395 + k of
// the slot, and a negative entry leaves that byte alone, while 0 is a real value and is written.
// So {-1, 15, -1, -1} changes the byte at 396 only. The bytes come in by value, so h->original
// stays usable for later comparisons and calls can be nested with WithPreset.
Bytes WithSkills(Bytes bytes, int slot, std::array<int, 4> skills) {
    for (int k = 0; k < 4; ++k) {
        if (skills[static_cast<std::size_t>(k)] >= 0) {
            bytes[fixture::OffsetInSlot(slot, 395 + k)] =
                static_cast<std::uint8_t>(skills[static_cast<std::size_t>(k)]);
        }
    }
    return bytes;
}

} // namespace

// The cases pick a slot, press Button1 for the attribute preset or Button2 for the four skills,
// save, and mostly compare the whole file with the original bytes plus the expected change. A
// write into another slot or a neighbouring byte therefore fails as well. h->original keeps the
// starting bytes, so saving over h->savePath does not disturb the comparison.
class EditCommandsTest : public WindowTest {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again for each data row, so every case
    // starts with the sample open on slot 0 and no edit pending.
    void init() {
        StartWindow();
        h->Open();
    }

    void presetOnSlotZeroReachesTheFile() {
        h->Click(h->form->Button1);
        QCOMPARE(Harness::Notices(), QStringList{SaveToSeeIt});
        QCOMPARE(TestSeam::Notices()[0].kind, TestSeam::NoticeKind::Message);
        // Nothing is saved and nothing is shown anew until Save As.
        QCOMPARE(h->SavedBytes(), h->original);
        // The boxes must still show the file's values: the command changes the working copy, not
        // the display.
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        h->SaveAs(h->savePath);
        const Bytes saved = h->SavedBytes();
        QCOMPARE(saved.size(), h->original.size());
        const std::array<int, 11> expected{255, 255, 1, 45, 45, 45, 255, 45, 45, 45, 45};
        // Paired with expected by index: 351 and 353 get 255, 354 gets 1, 358 gets 255 and the
        // rest 45. 352 is skipped, and it and 363, just past the last one, are checked below to be
        // unchanged.
        const std::array<std::size_t, 11> offsets{351, 353, 354, 355, 356, 357, 358, 359, 360, 361, 362};
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            QCOMPARE(int{saved[offsets[i]]}, expected[i]);
        }
        QCOMPARE(saved[352], h->original[352]);
        QCOMPARE(saved[363], h->original[363]);
        QCOMPARE(saved, WithPreset(h->original, 0));
    }

    void presetActsOnTheShownSlot_data() {
        QTest::addColumn<int>("slot");
        QTest::newRow("slot 0") << 0;
        QTest::newRow("slot 3") << 3;
        QTest::newRow("slot 100") << 100;
    }
    void presetActsOnTheShownSlot() {
        QFETCH(int, slot);
        h->TypeSlot(QString::number(slot));
        h->Click(h->form->Button1);
        h->SaveAs(h->savePath);
        QCOMPARE(h->SavedBytes(), WithPreset(h->original, slot));
        // Stepping away and back makes the window read the saved slot again. At 100 the up step
        // has nowhere to go, so up and down end on 99 and one more step up is needed to return to
        // 100.
        h->ClickUp();
        h->ClickDown();
        if (slot == 100) {
            QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("99"));
            h->ClickUp();
        }
        QCOMPARE(AttributeTexts(*h->form),
                 (QStringList{"255|255", "1", "45", "45", "45", "255", "45", "45", "45", "45"}));
    }

    void skillChoices_data() {
        QTest::addColumn<QStringList>("choices");
        // The byte expected for each chooser, with -1 where nothing may be written.
        QTest::addColumn<QList<int>>("written");
        const QString none = QStringLiteral("未选");
        QTest::newRow("only the third")
            << QStringList{none, none, "夹击", none} << QList<int>{-1, -1, 16, -1};
        // 空 is a skill entry with number 0 and overwrites the byte; 未选 means no choice and keeps
        // it.
        QTest::newRow("空 clears the first")
            << QStringList{"空", none, none, none} << QList<int>{0, -1, -1, -1};
        QTest::newRow("all four") << QStringList{"造化弄人", "二连击", "统帅", "空"}
                                  << QList<int>{23, 1, 12, 0};
        // Only an exact entry counts: a trailing space, foreign text or a fragment of a name
        // writes nothing.
        QTest::newRow("unknown text writes nothing")
            << QStringList{"夹击 ", "abc", "连", none} << QList<int>{-1, -1, -1, -1};
        QTest::newRow("nothing chosen") << QStringList{none, none, none, none} << QList<int>{-1, -1, -1, -1};
    }
    void skillChoices() {
        QFETCH(QStringList, choices);
        QFETCH(QList<int>, written);
        const std::array<ui::TComboBox*, 4> combos{h->form->ComboBox1, h->form->ComboBox2, h->form->ComboBox3,
                                                   h->form->ComboBox4};
        for (std::size_t k = 0; k < combos.size(); ++k) {
            // 未选 is what a chooser shows from the start, so it is left untouched rather than
            // chosen.
            if (choices[static_cast<qsizetype>(k)] != QStringLiteral("未选")) {
                Choose(combos[k], choices[static_cast<qsizetype>(k)]);
            }
        }
        h->Click(h->form->Button2);
        QCOMPARE(Harness::Notices(), QStringList{SaveToSeeIt});
        h->SaveAs(h->savePath);
        QCOMPARE(h->SavedBytes(),
                 WithSkills(h->original, 0, {written[0], written[1], written[2], written[3]}));
        // The choosers keep what was chosen.
        for (std::size_t k = 0; k < combos.size(); ++k) {
            QCOMPARE(combos[k]->currentText(), choices[static_cast<qsizetype>(k)]);
        }
    }

    void skillPickedFromTheListIsWritten() {
        ui::TComboBox* combo = h->form->ComboBox4;
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        QTRY_VERIFY(list->isVisible());
        // The row in the list is also the number written: row 21 is 女士杀手 and the file gets 21.
        const QModelIndex item = list->model()->index(21, 0);
        // Without scrolling, the row could lie outside the viewport and the click would miss it.
        list->scrollTo(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(combo->currentText(), QStringLiteral("女士杀手"));
        h->StepTo(4);
        h->Click(h->form->Button2);
        h->SaveAs(h->savePath);
        QCOMPARE(h->SavedBytes(), WithSkills(h->original, 4, {-1, -1, -1, 21}));
    }

    void skillsOnSlotOneHundred() {
        h->TypeSlot(QStringLiteral("100"));
        Choose(h->form->ComboBox1, QStringLiteral("贯通"));
        Choose(h->form->ComboBox4, QStringLiteral("黑寡妇"));
        h->Click(h->form->Button2);
        h->SaveAs(h->savePath);
        const Bytes saved = h->SavedBytes();
        // 66 * 100 + 395 = 6995 is computed by hand here, as a check that does not rest on
        // OffsetInSlot.
        QCOMPARE(int{saved[66 * 100 + 395]}, 18);
        QCOMPARE(int{saved[66 * 100 + 398]}, 22);
        QCOMPARE(saved, WithSkills(h->original, 100, {18, -1, -1, 22}));
    }

    // Changing the slot reads the file again and drops edits that were not saved, so coming back
    // to slot 0 does not bring the preset back.
    void presetIsGoneAfterTheSlotChangesBack() {
        h->Click(h->form->Button1);
        h->ClickUp();
        h->ClickDown();
        h->SaveAs(h->savePath);
        QCOMPARE(h->SavedBytes(), h->original);
    }

    // No slot change comes between the two commands, so both edits gather in the same working copy
    // and one save writes them together.
    void bothCommandsReachTheFileWithOneSave() {
        h->StepTo(4);
        Choose(h->form->ComboBox2, QStringLiteral("集中"));
        h->Click(h->form->Button1);
        h->Click(h->form->Button2);
        QCOMPARE(Harness::Notices(), (QStringList{SaveToSeeIt, SaveToSeeIt}));
        h->SaveAs(h->savePath);
        QCOMPARE(h->SavedBytes(), WithSkills(WithPreset(h->original, 4), 4, {-1, 19, -1, -1}));
    }

    void presetLeavesCharacterAndSkills() {
        h->StepTo(4);
        h->Click(h->form->Button1);
        h->SaveAs(h->savePath);
        const Bytes saved = h->SavedBytes();
        // 365 and 395 to 398 are the character and skill bytes; 352, 363 and 364 lie between or
        // just after the bytes the preset writes.
        for (int offset : {365, 395, 396, 397, 398, 352, 363, 364}) {
            QCOMPARE(saved[fixture::OffsetInSlot(4, offset)], h->original[fixture::OffsetInSlot(4, offset)]);
        }
    }

    void commandRightAfterTypingBeyondTheRangeActsOnSlotOneHundred_data() {
        QTest::addColumn<bool>("skills");
        QTest::newRow("attributes") << false;
        QTest::newRow("skills") << true;
    }
    void commandRightAfterTypingBeyondTheRangeActsOnSlotOneHundred() {
        QFETCH(bool, skills);
        // Chosen before the slot is typed, so that nothing comes between the typing and the
        // command.
        Choose(h->form->ComboBox1, QStringLiteral("韧性"));
        h->TypeSlot(QStringLiteral("150"));
        // Typing alone does not clamp: the base is 150 * 66 = 9900 until the command corrects the
        // slot to 100, giving 6600.
        QCOMPARE(RecordBase, 150 * 66);
        // Activated without taking the focus from the selector.
        (skills ? h->form->Button2 : h->form->Button1)->click();
        QVERIFY(h->form->SpinEdit1->hasFocus());
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("100"));
        QCOMPARE(RecordBase, 100 * 66);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(100)));
        QCOMPARE(Harness::Notices(), QStringList{SaveToSeeIt});
        // The working copy must not have grown from a write at the uncorrected base.
        QVERIFY(SaveImage.size() == h->original.size());
        h->SaveAs(h->savePath);
        QCOMPARE(h->SavedBytes(),
                 skills ? WithSkills(h->original, 100, {15, -1, -1, -1}) : WithPreset(h->original, 100));
    }

    // Here a real click moves the focus to the button, unlike the case above, and the slot must
    // still be corrected before the preset is written.
    void commandAfterClickingAwayFromATypedSlotActsOnSlotOneHundred() {
        h->TypeSlot(QStringLiteral("150"));
        h->Click(h->form->Button1);
        QVERIFY(h->form->Button1->hasFocus());
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("100"));
        h->SaveAs(h->savePath);
        QCOMPARE(h->SavedBytes(), WithPreset(h->original, 100));
    }

    // A lone minus sign counts as slot 0, not as the slot 4 shown before, and the command leaves
    // the text as typed.
    void commandOnATypedNegativeSlotActsOnSlotZero() {
        h->StepTo(4);
        h->TypeSlot(QStringLiteral("-"));
        QCOMPARE(RecordBase, 0);
        h->form->Button1->click();
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("-"));
        h->SaveAs(h->savePath);
        QCOMPARE(h->SavedBytes(), WithPreset(h->original, 0));
    }

    // An Open whose file cannot be read leaves the window showing the slot it
    // showed before, with both 改 enabled: they act on that slot of the
    // working copy, which the failed read left as it was.
    void failedOpen_data() {
        QTest::addColumn<bool>("skills");
        // 0 means the chosen file does not exist; 3 means it exists but the third read of it
        // fails.
        QTest::addColumn<int>("failingRead");
        QTest::newRow("attributes, file missing") << false << 0;
        QTest::newRow("skills, file missing") << true << 0;
        QTest::newRow("attributes, third read fails") << false << 3;
    }
    void failedOpen() {
        QFETCH(bool, skills);
        QFETCH(int, failingRead);
        h->StepTo(4);
        const QStringList shown = AllBoxTexts(*h->form);
        std::string chosen = h->dir.file("nothing.data");
        std::optional<FailNthReload> failure;
        if (failingRead > 0) {
            chosen = h->dir.file("other.data");
            // The same bytes as the sample, so the expected result is the same in every row.
            fixture::WriteFile(chosen, h->original);
            failure.emplace(failingRead);
        }
        h->OpenPath(chosen);
        // The forced failure ends here, before the command and the save that follow.
        failure.reset();
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(chosen)});
        QCOMPARE(SavePath, chosen);
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("4"));
        // With the third read failing, two reads have already succeeded, so the boxes are compared
        // only when the file is missing.
        if (failingRead == 0) {
            QCOMPARE(AllBoxTexts(*h->form), shown);
        }
        QVERIFY(h->form->Button1->isEnabled());
        QVERIFY(h->form->Button2->isEnabled());
        QCOMPARE(RecordBase, 4 * 66);

        // Clears the error notice, so that the next check sees only what the command reports.
        TestSeam::ClearRecords();
        Choose(h->form->ComboBox2, QStringLiteral("韧性"));
        h->Click(skills ? h->form->Button2 : h->form->Button1);
        QCOMPARE(Harness::Notices(), QStringList{SaveToSeeIt});
        const std::string copy = h->dir.file("copy.data");
        h->SaveAs(copy);
        QCOMPARE(fixture::ReadFile(copy),
                 skills ? WithSkills(h->original, 4, {-1, 15, -1, -1}) : WithPreset(h->original, 4));
    }

    void commandWhoseCorrectionFailsWritesNothing() {
        h->TypeSlot(QStringLiteral("150"));
        // Removed after the typing, so that the first read to fail is the one that corrects 150 to
        // 100. The single error notice shows that the command stopped there without its usual
        // message.
        std::filesystem::remove(h->savePath);
        h->form->Button1->click();
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(h->savePath)});
        const std::string copy = h->dir.file("copy.data");
        h->SaveAs(copy);
        // Fails only if both bytes hold 255, as the preset would leave them.
        QVERIFY(fixture::ReadFile(copy)[fixture::OffsetInSlot(100, 351)] != 255 ||
                fixture::ReadFile(copy)[fixture::OffsetInSlot(100, 358)] != 255);
    }
};

QTEST_MAIN(EditCommandsTest)
#include "EditCommandsTest.moc"

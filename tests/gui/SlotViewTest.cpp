// The slot view: what the boxes show for a slot, and the selector's rules as
// a player meets them with the buttons, the keys and by typing.

#include "GuiHarness.h"

#include <filesystem>

using namespace valdrune;
using namespace valdrune::guitest;

// Drives the slot selector of the editor's window by buttons, keys and typed text, then compares
// the boxes with what the save holds for that slot. A slot change moves RecordBase to the slot
// times 66 and reads the file again, so a test that alters the file on disk has to change the slot
// before it looks at the boxes. Tests over the sample begin with OpenSample, while the others
// build a Harness over bytes of their own, or over no save, and show it first. RecordBase and
// SaveImage are read directly to check the state behind the boxes.
class SlotViewTest : public WindowTest {
    Q_OBJECT

private:
    // QVERIFY returns from this helper only, so a notice on opening marks the test as failed while
    // the rest of its body still runs.
    void OpenSample() {
        StartWindow();
        h->Open();
        QVERIFY(Harness::Notices().isEmpty());
    }

private slots:
    // Each test starts the window it needs, some over a save of their own.
    void init() {}

    void showsEachSlotOfTheSample_data() {
        QTest::addColumn<int>("slot");
        // 0 and 100 are the two ends of the selector's range. Slot 100 also passes through slots 1
        // and 10 while it is typed, so the boxes must follow the last keystroke.
        for (int slot : {0, 1, 2, 4, 50, 100}) {
            QTest::newRow(qPrintable(QStringLiteral("slot %1").arg(slot))) << slot;
        }
    }
    void showsEachSlotOfTheSample() {
        QFETCH(int, slot);
        OpenSample();
        h->TypeSlot(QString::number(slot));
        // Records are 66 bytes apart: slot 50 gives 50 * 66 = 3300, which is added to the offsets
        // of slot 0's fields.
        QCOMPARE(RecordBase, std::int64_t{slot} * 66);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(slot)));
        QCOMPARE(SkillAndIdentityTexts(*h->form), ExpectedSkillsAndIdentity(SampleInSlot(slot)));
        QVERIFY(h->form->LabeledEdit3->text().isEmpty());
        QVERIFY(Harness::Notices().isEmpty());
    }

    // Each field gets a value of its own, so a wrong offset shows as 200 and two swapped fields
    // show as each other's number.
    void slotTwoReadsItsOwnOffsets() {
        // Every byte of the file is 200 except the ones slot 2 must read.
        Bytes save(8192, 200);
        // Slot 2 lies 2 * 66 = 132 bytes past slot 0, whose first life byte is at 351, and 351 +
        // 132 = 483. The two life values are not neighbours: byte 484 between them stays 200 and
        // must not be shown.
        const std::array<std::pair<int, int>, 16> fields{{{483, 1},
                                                          {485, 2},
                                                          {486, 3},
                                                          {487, 4},
                                                          {488, 5},
                                                          {489, 6},
                                                          {490, 7},
                                                          {491, 8},
                                                          {492, 9},
                                                          {493, 10},
                                                          {494, 11},
                                                          {497, 16},
                                                          {527, 12},
                                                          {528, 13},
                                                          {529, 14},
                                                          {530, 15}}};
        for (auto [offset, value] : fields) {
            save[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(value);
        }
        h = std::make_unique<Harness>(save);
        QVERIFY(h->Show());
        h->Open();
        h->StepTo(2);
        // 生命 483|485, 等级 486, 力 487, 魔 488, 速 489, 行动 490, 守 491, 技 492, 运 493, 抗 494.
        QCOMPARE(AttributeTexts(*h->form),
                 (QStringList{"1|2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
        // The skill ids 12 to 15 are shown as texts. The one character byte, 16, fills the last
        // two boxes.
        QCOMPARE(SkillAndIdentityTexts(*h->form),
                 (QStringList{"统帅", "先制攻击", "暴走", "韧性", "Halvie", "魔/杖"}));
    }

    // The file is read once for every field shown, so one slot change costs ReadsPerRefresh reads.
    // A key press has to cost the same as a button click, which catches a refresh that runs twice.
    void everySlotChangeReloadsTheFileOnceForEachFieldShown() {
        OpenSample();
        ReloadCounter reloads;
        h->ClickUp();
        QCOMPARE(reloads.count(), ReadsPerRefresh);
        QTest::keyClick(h->form->SpinEdit1, Qt::Key_Up);
        QCOMPARE(reloads.count(), 2 * ReadsPerRefresh);
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("2"));
    }

    // An id without a text is shown as its decimal number, and a character without one leaves the
    // last box empty.
    void idsOutsideTheTablesShowTheStoredNumber() {
        OpenSample();
        h->StepTo(4);
        h->ClickUp();
        h->ClickUp();
        h->ClickUp();
        // Slot 7: skills 30, 2, 255, 5 and character 25.
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(7)));
        QCOMPARE(SkillAndIdentityTexts(*h->form), (QStringList{"30", "连舞", "255", "铁臂", "25", ""}));
        // Down to slot 6, where the ids are 0. Zero has texts of its own and is not shown as a
        // number.
        h->ClickDown();
        QCOMPARE(SkillAndIdentityTexts(*h->form),
                 (QStringList{"空", "空", "空", "空", "未登陆人物", "不详"}));
    }

    void highestIdsInTheTablesStillShowTheirText() {
        Bytes save = fixture::SampleSave();
        // The last id with a text stands beside the first without one: skill 23 has a text and
        // skill 24 shows as "24". For characters the same edge lies between 20 and 21.
        save[395] = 23;
        save[396] = 24;
        save[365] = 20;
        h = std::make_unique<Harness>(save);
        QVERIFY(h->Show());
        h->Open();
        QCOMPARE(SkillAndIdentityTexts(*h->form), (QStringList{"造化弄人", "24", "空", "空", "Vossk", "杖"}));
        save[365] = 21;
        // Writing the file alone does not change the boxes. Going up to slot 1 and back to slot 0
        // makes the window read the new character byte.
        fixture::WriteFile(h->savePath, save);
        h->ClickUp();
        h->ClickDown();
        QCOMPARE(SkillAndIdentityTexts(*h->form), (QStringList{"造化弄人", "24", "空", "空", "21", ""}));
    }

    // The upper bound is not applied while typing, so 150 is accepted and its record is looked up
    // at 150 * 66 = 9900. Only leaving the selector brings the number down to 100 and refreshes
    // the boxes.
    void typedSlotBeyondTheRangeIsShownUntilTheFocusLeaves() {
        OpenSample();
        h->TypeSlot(QStringLiteral("150"));
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("150"));
        QCOMPARE(RecordBase, 150 * 66);
        // Slot 150 lies beyond the end of the save: every field reads as 0.
        QCOMPARE(AttributeTexts(*h->form), (QStringList{"0|0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}));
        QCOMPARE(SkillAndIdentityTexts(*h->form),
                 (QStringList{"空", "空", "空", "空", "未登陆人物", "不详"}));

        QTest::keyClick(h->form->SpinEdit1, Qt::Key_Tab);
        // Waits for the correction by running the event loop, so the checks after it see the
        // window once the focus change has been handled.
        QTRY_COMPARE(h->form->SpinEdit1->text(), QStringLiteral("100"));
        QCOMPARE(QApplication::focusWidget(), h->form->LabeledEdit14);
        QCOMPARE(RecordBase, 100 * 66);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(100)));
        QCOMPARE(SkillAndIdentityTexts(*h->form), ExpectedSkillsAndIdentity(SampleInSlot(100)));
        QVERIFY(Harness::Notices().isEmpty());
    }

    void typedSlotIsCorrectedWhenAnotherControlIsClicked() {
        OpenSample();
        h->TypeSlot(QStringLiteral("150"));
        h->Click(h->form->LabeledEdit1);
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("100"));
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(100)));
    }

    // Alt gives the menu bar the focus for choosing a menu from the keyboard;
    // the selector was not left for another control, so a typed slot stays
    // as typed. It is corrected once the focus goes on to another control,
    // whether from the menu bar or after coming back to the selector.
    void typedSlotStaysWhileTheMenuBarHasTheFocus_data() {
        QTest::addColumn<bool>("backWithEscape");
        QTest::newRow("back with Escape, then Tab") << true;
        QTest::newRow("another control clicked") << false;
    }
    // Both rows start from 150 with the menu bar focused and must end at slot 100. They differ
    // only in whether the focus passes through the selector again before it reaches another
    // control.
    void typedSlotStaysWhileTheMenuBarHasTheFocus() {
        QFETCH(bool, backWithEscape);
        OpenSample();
        h->TypeSlot(QStringLiteral("150"));
        QTest::keyClick(h->form->SpinEdit1, Qt::Key_Alt);
        QCOMPARE(QApplication::focusWidget(), h->form->MainMenu1);
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("150"));
        QCOMPARE(RecordBase, 150 * 66);
        if (backWithEscape) {
            // Coming back to the selector is not leaving it, so 150 must survive this step too.
            // The Tab that follows is what corrects it.
            QTest::keyClick(h->form->MainMenu1, Qt::Key_Escape);
            QCOMPARE(QApplication::focusWidget(), h->form->SpinEdit1);
            QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("150"));
            QTest::keyClick(h->form->SpinEdit1, Qt::Key_Tab);
        } else {
            h->Click(h->form->LabeledEdit1);
        }
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("100"));
        QCOMPARE(RecordBase, 100 * 66);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(100)));
        QVERIFY(Harness::Notices().isEmpty());
    }

    // With 500 bytes slot 0 is complete, its last field being at 398. Slot 4 starts its fields at
    // 351 + 4 * 66 = 615, past the end, so they read as 0 without an error.
    void slotsBeyondAShortFileReadAsZero() {
        h = std::make_unique<Harness>(fixture::BuildSave(fixture::SampleCharacters(), 500));
        QVERIFY(h->Show());
        h->Open();
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        h->TypeSlot(QStringLiteral("4"));
        QCOMPARE(AttributeTexts(*h->form), (QStringList{"0|0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}));
        QVERIFY(Harness::Notices().isEmpty());
    }

    void emptySelectorShowsSlotZero() {
        OpenSample();
        // Starts from slot 4, where RecordBase is 264, so that the 0 expected below can only come
        // from emptying the selector.
        h->StepTo(4);
        h->TypeSlot(QString());
        QCOMPARE(h->form->SpinEdit1->text(), QString());
        QCOMPARE(RecordBase, 0);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        QCOMPARE(SkillAndIdentityTexts(*h->form), ExpectedSkillsAndIdentity(SampleInSlot(0)));
        QVERIFY(Harness::Notices().isEmpty());
        // Unlike a number above the range, an empty selector is not rewritten when the focus
        // leaves it.
        QTest::keyClick(h->form->SpinEdit1, Qt::Key_Tab);
        QCOMPARE(h->form->SpinEdit1->text(), QString());
    }

    // Down from 0 asks for -1. The selector puts itself back to 0, and that sets off a second
    // change inside the first. The inner change refreshes everything, then the outer one shows the
    // question and reads the skills and the character again.
    void downFromZeroBeforeTheBoundsAreSetShowsSlotZeroAndAsks() {
        OpenSample();
        // Opening a save leaves the upper bound at 0. The first slot change sets the range to 0 to
        // 100, as the last two checks show.
        QCOMPARE(h->form->SpinEdit1->MaxValue(), 0);
        ReloadCounter reloads;
        h->ClickDown();
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("0"));
        QCOMPARE(Harness::Notices(), QStringList{OpenSaveFirst});
        QCOMPARE(TestSeam::Notices()[0].kind, TestSeam::NoticeKind::Message);
        QCOMPARE(RecordBase, 0);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        QCOMPARE(SkillAndIdentityTexts(*h->form), ExpectedSkillsAndIdentity(SampleInSlot(0)));
        // Slot 0 in full from the nested change, then the skills and the
        // character once more.
        QCOMPARE(reloads.count(), ReadsPerRefresh + SkillsAndIdentityReads);
        QCOMPARE(h->form->SpinEdit1->MinValue(), 0);
        QCOMPARE(h->form->SpinEdit1->MaxValue(), 100);
    }

    void typedNegativeSlotShowsSlotZeroAndAsks() {
        OpenSample();
        h->StepTo(4);
        // Counting starts after the steps to slot 4, so only the reads caused by typing are in the
        // total.
        ReloadCounter reloads;
        h->TypeSlot(QStringLiteral("-5"));
        // "-" is not a number and shows slot 0; "-5" is put back to 0.
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("0"));
        QCOMPARE(Harness::Notices(), QStringList{OpenSaveFirst});
        // The "-" costs one full refresh. The "-5" costs another from the nested change, plus the
        // skills and character read again by the outer one.
        QCOMPARE(reloads.count(), 2 * ReadsPerRefresh + SkillsAndIdentityReads);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
    }

    // The error raised by the inner refresh has to leave the outer change as well. If it were
    // swallowed on the way, the question would follow the error box.
    void failureInTheNestedChangeStopsTheOuterOne() {
        OpenSample();
        std::filesystem::remove(h->savePath);
        h->ClickDown();
        // One error box, and neither the question nor the second refresh.
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(h->savePath)});
        QCOMPARE(TestSeam::Notices()[0].kind, TestSeam::NoticeKind::Error);
        // The selector was already back at 0 when the read failed, so the failure does not leave
        // -1 in it.
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("0"));
    }

    // Each row is one way to change the selector, kept as a callable so that the same checks run
    // after every one of them.
    void withoutASaveTheSelectorAsksOnceAndReadsNothing_data() {
        QTest::addColumn<Step>("move");
        QTest::newRow("up button") << Step([](Harness& w) { w.ClickUp(); });
        QTest::newRow("down button") << Step([](Harness& w) { w.ClickDown(); });
        QTest::newRow("up key") << Step([](Harness& w) {
            w.form->SpinEdit1->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(w.form->SpinEdit1, Qt::Key_Up);
        });
        QTest::newRow("typed 5") << Step([](Harness& w) { w.TypeSlot(QStringLiteral("5")); });
        QTest::newRow("typed -") << Step([](Harness& w) { w.TypeSlot(QStringLiteral("-")); });
        QTest::newRow("emptied") << Step([](Harness& w) { w.TypeSlot(QString()); });
    }
    // Putting the selector back to 0 is itself a change, yet the question must appear only once.
    void withoutASaveTheSelectorAsksOnceAndReadsNothing() {
        QFETCH(Step, move);
        h = std::make_unique<Harness>();
        QVERIFY(h->Show());
        ReloadCounter reloads;
        move(*h);
        QCOMPARE(Harness::Notices(), QStringList{OpenSaveFirst});
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("0"));
        QCOMPARE(reloads.count(), 0);
        QVERIFY(AllBoxTexts(*h->form).join(QString()).isEmpty());
        QVERIFY(SaveImage.empty());
        QVERIFY(!h->form->Button1->isEnabled());
    }

    // The first click ends with the selector back at 0, so the second is a real change again and
    // asks again.
    void eachMoveWithoutASaveAsksAgain() {
        h = std::make_unique<Harness>();
        QVERIFY(h->Show());
        h->ClickUp();
        h->ClickUp();
        QCOMPARE(Harness::Notices(), (QStringList{OpenSaveFirst, OpenSaveFirst}));
    }

    // The edit lives only in SaveImage. The next slot change reads the file over it, so the byte
    // at 351 goes back from 255 to what the file holds.
    void unsavedEditIsGoneAfterTheSlotChangesBack() {
        OpenSample();
        h->Click(h->form->Button1);
        QCOMPARE(int{SaveImage[351]}, 255);
        // The boxes still show what was read before the edit.
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        h->ClickUp();
        h->ClickDown();
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        QCOMPARE(int{SaveImage[351]}, int{h->original[351]});
    }

    void savedEditShowsAfterTheSlotIsShownAgain() {
        OpenSample();
        h->Click(h->form->Button1);
        // Saved over the opened file itself, because that is the file the next slot change reads.
        h->SaveAs(h->savePath);
        h->ClickUp();
        h->ClickDown();
        QCOMPARE(AttributeTexts(*h->form),
                 (QStringList{"255|255", "1", "45", "45", "45", "255", "45", "45", "45", "45"}));
    }

    void choosersKeepTheirChoiceAcrossSlots() {
        OpenSample();
        h->form->ComboBox1->setCurrentIndex(16);
        h->form->ComboBox2->setFocus(Qt::MouseFocusReason);
        // Selects the present text so that the typed text replaces it and is not added to it.
        h->form->ComboBox2->lineEdit()->selectAll();
        TypeText(h->form->ComboBox2->lineEdit(), QStringLiteral("随便"));
        // Changes the slot both by steps and by typing. Neither may reset a choice from the list,
        // a free text or the two choosers left alone.
        h->StepTo(4);
        h->TypeSlot(QStringLiteral("100"));
        QCOMPARE(h->form->ComboBox1->currentText(), QStringLiteral("夹击"));
        QCOMPARE(h->form->ComboBox2->currentText(), QStringLiteral("随便"));
        QCOMPARE(h->form->ComboBox3->currentText(), QStringLiteral("未选"));
        QCOMPARE(h->form->ComboBox4->currentText(), QStringLiteral("未选"));
    }
};

QTEST_MAIN(SlotViewTest)
#include "SlotViewTest.moc"

// The Open and Save As commands as a player uses them from the menu: what is
// shown after an Open, what Save As writes, the dialogs' set-up, cancels and
// the errors of a missing or unwritable file.

#include "BuildInfo.h"
#include "GuiHarness.h"
#include "Startup.h"

#include <filesystem>

using namespace valdrune;
using namespace valdrune::guitest;

namespace {

// A copy of the sample save as `<folder>/sample.data` in the test's folder.
std::string SaveIn(const Harness& w, const std::string& folder) {
    // The folder may already exist, which create_directories accepts. The write below needs it, as
    // nothing here shows WriteFile making folders.
    std::filesystem::create_directories(w.dir.path() / folder);
    const std::string path = w.dir.file(folder + "/sample.data");
    // The bytes are the sample's own, so saves made in different folders differ only in their
    // path.
    fixture::WriteFile(path, w.original);
    return Native(path);
}

} // namespace

class FileCommandsTest : public WindowTest {
    Q_OBJECT

private:
    // The folder an Open dialog starts in and the name it offers.
    using Offer = std::pair<QString, QString>;
    // What the Open dialog offers now; the dialog is cancelled.
    Offer OpenDialogOffer() const {
        // Dialogs from earlier steps are dropped first, so that exactly one record must remain
        // after the trigger.
        TestSeam::ClearRecords();
        TestSeam::SetNextCancel();
        h->form->N2->trigger();
        const std::vector<TestSeam::FileDialogRequest>& dialogs = TestSeam::FileDialogs();
        // QCOMPARE cannot be used here, because on failure it returns without a value. The marker
        // text takes its place: it equals no expected folder, so the caller's comparison fails and
        // shows it.
        return dialogs.size() == 1 ? Offer{dialogs[0].directory, dialogs[0].fileName}
                                   : Offer{QStringLiteral("(no single dialog)"), QString()};
    }

private slots:
    void openShowsSlotZeroAndEnablesTheButtons() {
        // The counter has to be in place before the open, as the helper expects its count to equal
        // ReadsPerRefresh exactly.
        ReloadCounter reloads;
        h->Open();
        QCOMPARE(TestSeam::FileDialogs().size(), std::size_t{1});
        QCOMPARE(TestSeam::FileDialogs()[0].kind, TestSeam::DialogKind::Open);
        QCOMPARE(TestSeam::FileDialogs()[0].filter, QStringLiteral("存档(*.data)|*.data"));
        QVERIFY(TestSeam::FileDialogs()[0].fileName.isEmpty());
        CheckShowsOpenedSample(*h, h->savePath, reloads);
        if (QTest::currentTestFailed()) {
            return;
        }
        // The working copy holds the whole file, not just the record of the slot on show.
        QCOMPARE(SaveImage.size(), h->original.size());
    }

    void openWhileTheSelectorShowsSevenShowsSlotZero() {
        h->Open();
        h->StepTo(7);
        // Index 4 is the name box, after the four skill boxes. This proves that slot 7 was really
        // on show before the second open.
        QCOMPARE(SkillAndIdentityTexts(*h->form)[4], QStringLiteral("25"));
        h->OpenPath(h->savePath);
        // Opening leaves the selector's text alone while the record base goes back to 0, so the
        // two disagree until the selector is next used.
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("7"));
        QCOMPARE(RecordBase, 0);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        QCOMPARE(SkillAndIdentityTexts(*h->form),
                 (QStringList{"二连击", "破甲", "空", "空", "Tavrin", "剑"}));

        // The edit commands now act on slot 0, not on the 7 the selector shows.
        h->Click(h->form->Button1);
        // Saving over the opened file lets SavedBytes read the edit back from savePath.
        h->SaveAs(h->savePath);
        const Bytes saved = h->SavedBytes();
        // The edit set this byte to 255 in slot 0, while the same byte of slot 7 keeps its 1. An
        // edit that followed the selector would give the reverse.
        QCOMPARE(int{saved[351]}, 255);
        QCOMPARE(int{saved[fixture::OffsetInSlot(7, 351)]}, 1);
    }

    void cancelledOpenKeepsEverything() {
        h->Open();
        // Slot 4 is chosen so that a cancel that wrongly went back to slot 0 would show in the
        // boxes and in RecordBase, which must stay 4 * 66 = 264.
        h->StepTo(4);
        const QStringList before = AllBoxTexts(*h->form);
        TestSeam::SetNextCancel();
        h->form->N2->trigger();
        QCOMPARE(AllBoxTexts(*h->form), before);
        QCOMPARE(SavePath, h->savePath);
        QCOMPARE(RecordBase, 4 * 66);
        QVERIFY(h->form->Button1->isEnabled());
        QVERIFY(Harness::Notices().isEmpty());
    }

    void cancelledOpenBeforeAnyOpenChangesNothing() {
        TestSeam::SetNextCancel();
        h->form->N2->trigger();
        // This is the core's path of the opened save. The harness has its own savePath filled in
        // already, which does not count as an open.
        QVERIFY(SavePath.empty());
        QVERIFY(!h->form->Button1->isEnabled());
        // Joining all the texts checks every box at once: a single character in one of them makes
        // the result non-empty.
        QVERIFY(AllBoxTexts(*h->form).join(QString()).isEmpty());
    }

    void openOfAMissingFileShowsTheErrorAndKeepsTheButtons() {
        const std::string missing = h->dir.file("nothing.data");
        h->OpenPath(missing);
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(missing)});
        QCOMPARE(TestSeam::Notices()[0].kind, TestSeam::NoticeKind::Error);
        // The path is taken over even though the open failed, so later reads go to the missing
        // file.
        QCOMPARE(SavePath, missing);
        QVERIFY(!h->form->Button1->isEnabled());
        QVERIFY(!h->form->Button2->isEnabled());
        QVERIFY(AllBoxTexts(*h->form).join(QString()).isEmpty());

        // Every later read fails the same way: the selector no longer asks
        // for a save.
        TestSeam::ClearRecords();
        // A single notice is expected for the whole refresh, since it stops at its first failed
        // read instead of reporting each one.
        h->ClickUp();
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(missing)});
    }

    void openOfAnotherFileAfterAFailedOneWorks() {
        h->Open();
        // The file disappears after a good open, so the click below makes the failed read and
        // leaves one notice behind.
        std::filesystem::remove(h->savePath);
        const std::string other = h->dir.file("other.data");
        fixture::WriteFile(other, fixture::SampleSave());
        h->ClickUp();
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(h->savePath)});
        h->OpenPath(other);
        // The records were not cleared, so a count still at 1 means that opening the other file
        // added no notice.
        QCOMPARE(Harness::Notices().size(), 1);
        QCOMPARE(SavePath, other);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
    }

    void removedSaveStopsTheRefreshWithTheError() {
        h->Open();
        h->StepTo(4);
        const QStringList before = AllBoxTexts(*h->form);
        std::filesystem::remove(h->savePath);
        // The click moves from slot 4 to 5. The selector and RecordBase (5 * 66 = 330) move on
        // before the read fails, while the boxes keep slot 4's texts.
        h->ClickUp();
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(h->savePath)});
        QCOMPARE(TestSeam::Notices()[0].title,
                 QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        QCOMPARE(AllBoxTexts(*h->form), before);
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("5"));
        QCOMPARE(RecordBase, 5 * 66);
        // The program goes on: once the file is back the view works again.
        fixture::WriteFile(h->savePath, h->original);
        // This goes on from 5 to slot 6, whose name box shows the text checked below. The notice
        // count stays at the one from the failed click.
        h->ClickUp();
        QCOMPARE(Harness::Notices().size(), 1);
        QCOMPARE(SkillAndIdentityTexts(*h->form)[4], QStringLiteral("未登陆人物"));
    }

    void failedReadKeepsTheBoxesNotYetSet() {
        h->Open();
        h->StepTo(3);
        {
            // Going to slot 4, LifeA and LifeB are read and Level fails.
            FailNthReload failure(3);
            h->ClickUp();
        }
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(h->savePath)});
        const fixture::Character& slot4 = SampleInSlot(4);
        const fixture::Character& slot3 = SampleInSlot(3);
        // The expected texts are slot 3's apart from the first box. Life is one box filled after
        // reads 1 and 2, so it already shows slot 4, while Level and all that follow were not
        // reached.
        QStringList expected = ExpectedAttributes(slot3);
        expected[0] = QStringLiteral("%1|%2").arg(slot4.lifeA).arg(slot4.lifeB);
        QCOMPARE(AttributeTexts(*h->form), expected);
        // The name box belongs to the second pass, which a failure in the first pass keeps from
        // running.
        QCOMPARE(SkillAndIdentityTexts(*h->form)[4], QStringLiteral("未登陆人物"));
    }

    // Until a save was opened the working copy holds nothing: Save As asks
    // for a save first, shows no dialog and writes nothing, not even over
    // the file a dialog would have been answered with.
    void saveAsBeforeASuccessfulOpenWritesNothing_data() {
        QTest::addColumn<Step>("before");
        // The lambdas are wrapped in Step explicitly because a data row's value must have exactly
        // the type its column was declared with.
        QTest::newRow("at start") << Step([](Harness&) {});
        QTest::newRow("after a cancelled open") << Step([](Harness& w) {
            TestSeam::SetNextCancel();
            w.form->N2->trigger();
        });
        QTest::newRow("after a failed open")
            << Step([](Harness& w) { w.OpenPath(w.dir.file("missing.data")); });
    }
    void saveAsBeforeASuccessfulOpenWritesNothing() {
        QFETCH(Step, before);
        before(*h);
        // The cancelled or failed open in the rows leaves its own dialog and notice, which would
        // spoil the checks below.
        TestSeam::ClearRecords();
        const std::string target = h->dir.file("old.data");
        // Three known bytes stand in the file beforehand, so even a write that only emptied or
        // shortened it would be noticed.
        fixture::WriteFile(target, Bytes{1, 2, 3});
        h->SaveAs(target);
        QCOMPARE(Harness::Notices(), QStringList{OpenSaveFirst});
        QCOMPARE(TestSeam::Notices()[0].kind, TestSeam::NoticeKind::Message);
        QVERIFY(TestSeam::FileDialogs().empty());
        QCOMPARE(fixture::ReadFile(target), (Bytes{1, 2, 3}));
        QCOMPARE(h->SavedBytes(), h->original);
        // The two entries are sample.data and old.data. A backup folder made by the refused save
        // would be a third.
        QCOMPARE(std::distance(std::filesystem::directory_iterator(h->dir.path()), {}), 2);
        QVERIFY(!h->form->Button1->isEnabled());
    }

    // Save As starts in the folder of the save last opened, whose bytes the
    // working copy holds, and offers the game's own name there.
    void saveDialogStartsBesideTheOpenedSave_data() {
        QTest::addColumn<Step>("steps");
        QTest::addColumn<QString>("folder");
        QTest::newRow("opened") << Step([](Harness& w) { w.OpenPath(SaveIn(w, "game")); }) << "game";
        QTest::newRow("another opened since") << Step([](Harness& w) {
            w.OpenPath(SaveIn(w, "game"));
            w.OpenPath(SaveIn(w, "copies"));
        }) << "copies";
        // The failed open leaves the first save's bytes in the working copy, so the dialog still
        // starts beside that save and not in the folder of the missing file.
        QTest::newRow("a failed open since") << Step([](Harness& w) {
            w.OpenPath(SaveIn(w, "game"));
            w.OpenPath(w.dir.file("missing.data"));
        }) << "game";
        QTest::newRow("saved elsewhere since") << Step([](Harness& w) {
            w.OpenPath(SaveIn(w, "game"));
            // The folder has to be made first, as Save As fails when its target folder does not
            // exist.
            std::filesystem::create_directory(w.dir.path() / "copies");
            w.SaveAs(Native(w.dir.file("copies/saved.data")));
        }) << "game";
    }
    void saveDialogStartsBesideTheOpenedSave() {
        QFETCH(Step, steps);
        QFETCH(QString, folder);
        steps(*h);
        TestSeam::ClearRecords();
        // Cancelling is enough, since the request is recorded with its folder and name whatever
        // the answer is.
        TestSeam::SetNextCancel();
        h->form->N4->trigger();
        QCOMPARE(TestSeam::FileDialogs().size(), std::size_t{1});
        const TestSeam::FileDialogRequest& dialog = TestSeam::FileDialogs()[0];
        QCOMPARE(dialog.kind, TestSeam::DialogKind::Save);
        QCOMPARE(dialog.directory, QtPath(h->dir.file(folder.toStdString())));
        QCOMPARE(dialog.fileName, QStringLiteral(VALDRUNE_GAME_SAVE_NAME));
        QVERIFY(Harness::Notices().isEmpty());
    }

    // The player opens the game's save, edits it and takes Save As as it is
    // offered: the edit lands in that save, and nothing beside the program.
    void acceptingTheSaveDialogsOfferSavesOverTheOpenedSave() {
        const std::string game = h->dir.file(VALDRUNE_GAME_SAVE_NAME);
        fixture::WriteFile(game, h->original);
        h->OpenPath(game);
        h->Click(h->form->Button1);
        TestSeam::SetNextAcceptOffered();
        h->form->N4->trigger();
        // The one notice comes from the edit button; the save itself adds none.
        QCOMPARE(Harness::Notices(), QStringList{SaveToSeeIt});
        QCOMPARE(fixture::ReadFile(game), fixture::WithPreset(h->original, 0));
        // sample.data was never opened here, so it must come through untouched.
        QCOMPARE(h->SavedBytes(), h->original);
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral(VALDRUNE_GAME_SAVE_NAME))));
        // Neither the edit nor the save refills the boxes, so they still show the sample's values.
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        // Going to slot 1 and back makes the window read slot 0 from the file again, which now
        // holds the saved edit. The list that follows is in the order of AttributeTexts: life
        // 255|255, level 1, and 255 again in the sixth box, 行动.
        h->ClickUp();
        h->ClickDown();
        QCOMPARE(AttributeTexts(*h->form),
                 (QStringList{"255|255", "1", "45", "45", "45", "255", "45", "45", "45", "45"}));
    }

    // Open offers no name and starts where a file was last chosen, in
    // either dialog; a cancelled dialog chose nothing.
    void openStartsInTheFolderLastUsed() {
        // No file has been chosen in this window yet, so the dialog gets no folder.
        // OpenDialogOffer cancels its own dialog, so asking repeatedly does not change the answer.
        QCOMPARE(OpenDialogOffer(), (Offer{QString(), QString()}));
        h->OpenPath(SaveIn(*h, "game"));
        QCOMPARE(OpenDialogOffer(), (Offer{QtPath(h->dir.file("game")), QString()}));
        std::filesystem::create_directory(h->dir.path() / "copies");
        h->SaveAs(Native(h->dir.file("copies/saved.data")));
        QCOMPARE(OpenDialogOffer(), (Offer{QtPath(h->dir.file("copies")), QString()}));
        TestSeam::SetNextCancel();
        // This cancels the Save dialog; the Open dialog's offer must stay at the folder of the
        // last accepted choice.
        h->form->N4->trigger();
        QCOMPARE(OpenDialogOffer(), (Offer{QtPath(h->dir.file("copies")), QString()}));
        // A file that could not be opened was still chosen there.
        h->OpenPath(h->dir.file("missing.data"));
        // The failed open moves the start folder from copies to the test's own folder, unlike the
        // Save dialog's folder, which follows successful opens only.
        QCOMPARE(OpenDialogOffer(), (Offer{QtPath(h->dir.path().string()), QString()}));
    }

    void saveAsOffersTheGameSaveNameEveryTime() {
        h->Open();
        h->SaveAs(h->dir.file("first.data"));
        h->SaveAs(h->dir.file("second.data"));
        QCOMPARE(TestSeam::FileDialogs().size(), std::size_t{3});
        // Record 0 is the Open dialog; 1 and 2 are the two saves. The second matters most: the
        // name chosen in the first must not replace the one offered.
        for (std::size_t i : {std::size_t{1}, std::size_t{2}}) {
            const auto& dialog = TestSeam::FileDialogs()[i];
            QCOMPARE(dialog.kind, TestSeam::DialogKind::Save);
            QCOMPARE(dialog.fileName, QStringLiteral(VALDRUNE_GAME_SAVE_NAME));
            QCOMPARE(dialog.filter, QStringLiteral("*.data|*.data"));
        }
        // The dialog object does keep the last chosen path, although the next offer does not use
        // it.
        QCOMPARE(h->form->SaveDialog1->FileName(), Q(h->dir.file("second.data")));
    }

    void saveAsWritesTheWorkingCopyAndKeepsTheOpenedPath() {
        h->Open();
        const std::string target = h->dir.file("copy.data");
        h->SaveAs(target);
        // With no edit made, the copy must match the opened file byte for byte.
        QCOMPARE(fixture::ReadFile(target), h->original);
        QCOMPARE(SavePath, h->savePath);
    }

    void saveAsReplacesAnExistingFileWithoutAsking() {
        h->Open();
        const std::string target = h->dir.file("old.data");
        fixture::WriteFile(target, Bytes{1, 2, 3});
        h->SaveAs(target);
        // Comparing the whole content shows that the old bytes were replaced, not written around
        // or added to.
        QCOMPARE(fixture::ReadFile(target), h->original);
        QVERIFY(Harness::Notices().isEmpty());
    }

    void cancelledSaveAsWritesNothing() {
        h->Open();
        TestSeam::SetNextCancel();
        h->form->N4->trigger();
        QVERIFY(Harness::Notices().isEmpty());
        // Only sample.data may be there: a cancel must leave neither a new save nor a backup
        // folder behind.
        QCOMPARE(std::distance(std::filesystem::directory_iterator(h->dir.path()), {}), 1);
    }

    void saveAsIntoAMissingFolderShowsTheError() {
        h->Open();
        const std::string target = (h->dir.path() / "missing" / "save.data").string();
        h->SaveAs(target);
        // The cause is the missing path, not the missing file that CannotOpen expects. Both values
        // go into one arg call, so a percent sign in the path is not taken for a placeholder.
        QCOMPARE(Harness::Notices(),
                 QStringList{QStringLiteral("Cannot create file \"%1\". %2")
                                 .arg(Q(target), QString::fromStdString(fixture::CauseText(
                                                     fixture::SystemCause::PathNotFound)))});
        QCOMPARE(TestSeam::Notices()[0].kind, TestSeam::NoticeKind::Error);
        QVERIFY(!std::filesystem::exists(target));
        // A failed save leaves the opened path and the view as the open set them.
        QCOMPARE(SavePath, h->savePath);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
    }

    void saveElsewhereThenAReadReloadsTheOpenedFile() {
        h->Open();
        h->Click(h->form->Button1);
        const std::string other = h->dir.file("other.data");
        h->SaveAs(other);
        QCOMPARE(int{fixture::ReadFile(other)[351]}, 255);
        // The reads made by stepping to slot 1 and back come from the opened file, not from
        // other.data, and replace the working copy. The unsaved-there edit is lost, so again.data
        // equals the original bytes.
        h->ClickUp();
        h->ClickDown();
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        const std::string again = h->dir.file("again.data");
        h->SaveAs(again);
        QCOMPARE(fixture::ReadFile(again), h->original);
    }

    // A save given on the command line (打开方式, a file dropped onto the
    // program or its desktop entry) opens as Open does.
    void saveGivenAtStartOpensAsOpenDoes_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("sample.data");
        QTest::newRow("Chinese name with spaces") << QStringLiteral("我的 存档.data");
    }
    void saveGivenAtStartOpensAsOpenDoes() {
        QFETCH(QString, name);
        const std::string path = h->dir.file(name.toStdString());
        // In the plain row this is the sample the harness has already written; only the other name
        // needs a new file.
        if (path != h->savePath) {
            try {
                fixture::WriteFile(path, h->original);
            } catch (const std::exception& error) {
                // wine under the C locale cannot store a Chinese name.
                QSKIP(qPrintable(
                    QStringLiteral("cannot make %1: %2").arg(name, QString::fromUtf8(error.what()))));
            }
        }
        // Set up after the file is written and before the open, so only the window's own reads are
        // counted.
        ReloadCounter reloads;
        // The list is laid out like a command line: the program's name first, then the save.
        const std::optional<QString> save =
            ui::SaveGivenAtStart({QStringLiteral("valdrune-editor"), Q(path)});
        QVERIFY(save.has_value());
        h->form->OpenSave(*save);
        CheckShowsOpenedSample(*h, Native(path), reloads);
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(TestSeam::FileDialogs().empty());
    }

    // A relative path is the file in the folder the program started in, and
    // messages name it in full.
    void relativeSaveGivenAtStartIsMadeAbsolute() {
        // The current folder belongs to the whole process. It is put back before the first check
        // because a failing check returns at once and would leave later tests in a temporary
        // folder.
        const QString before = QDir::currentPath();
        QDir::setCurrent(Q(h->dir.path().string()));
        const std::optional<QString> save =
            ui::SaveGivenAtStart({QStringLiteral("valdrune-editor"), QStringLiteral("sample.data")});
        // A name with no file behind it still gives a value; the error appears only when the
        // window tries to open it.
        const std::optional<QString> missing =
            ui::SaveGivenAtStart({QStringLiteral("valdrune-editor"), QStringLiteral("没有的.data")});
        QDir::setCurrent(before);
        QVERIFY(save.has_value() && missing.has_value());
        // The current folder is already the old one again, so this works only if the path was made
        // absolute when it was taken.
        h->form->OpenSave(*save);
        QCOMPARE(SavePath, Native(h->savePath));
        h->form->OpenSave(*missing);
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(Native(h->dir.file("没有的.data")))});
        QCOMPARE(TestSeam::Notices()[0].kind, TestSeam::NoticeKind::Error);
        // After the failed open the boxes go on showing the save opened before it.
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
    }

    void withoutASaveGivenNothingOpens() {
        // Three ways of giving nothing: the program's name alone, an empty argument, and a list
        // without even the program's name.
        QVERIFY(!ui::SaveGivenAtStart({QStringLiteral("valdrune-editor")}).has_value());
        QVERIFY(!ui::SaveGivenAtStart({QStringLiteral("valdrune-editor"), QString()}).has_value());
        QVERIFY(!ui::SaveGivenAtStart({}).has_value());
    }
};

// The macro supplies main(), with the application object that widgets need, and runs the private
// slots as tests. The .moc include is needed because a class with Q_OBJECT is defined in this
// .cpp.
QTEST_MAIN(FileCommandsTest)
#include "FileCommandsTest.moc"

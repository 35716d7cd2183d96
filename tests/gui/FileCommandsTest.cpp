// The Open and Save As commands as a player uses them from the menu: what is
// shown after an Open, what Save As writes, the dialogs' set-up, cancels and
// the errors of a missing or unwritable file.

#include "BuildInfo.h"
#include "GuiHarness.h"
#include "Startup.h"

#include <filesystem>

using namespace valdrune;
using namespace valdrune::guitest;

class FileCommandsTest : public WindowTest {
    Q_OBJECT

private slots:
    void openShowsSlotZeroAndEnablesTheButtons() {
        ReloadCounter reloads;
        h->Open();
        QCOMPARE(TestSeam::FileDialogs().size(), std::size_t{1});
        QCOMPARE(TestSeam::FileDialogs()[0].kind, TestSeam::DialogKind::Open);
        QCOMPARE(TestSeam::FileDialogs()[0].filter, QStringLiteral("存档(*.data)|*.data"));
        QVERIFY(TestSeam::FileDialogs()[0].fileName.isEmpty());
        QCOMPARE(SavePath, h->savePath);
        QCOMPARE(RecordBase, 0);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        QCOMPARE(SkillAndIdentityTexts(*h->form),
                 (QStringList{"二连击", "破甲", "空", "空", "Tavrin", "剑"}));
        QVERIFY(h->form->LabeledEdit3->text().isEmpty());
        QVERIFY(h->form->Button1->isEnabled());
        QVERIFY(h->form->Button2->isEnabled());
        QCOMPARE(reloads.count(), 16);
        QVERIFY(Harness::Notices().isEmpty());
        QCOMPARE(SaveImage.size(), h->original.size());
    }

    void openWhileTheSelectorShowsSevenShowsSlotZero() {
        h->Open();
        h->StepTo(7);
        QCOMPARE(SkillAndIdentityTexts(*h->form)[4], QStringLiteral("25"));
        h->OpenPath(h->savePath);
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("7"));
        QCOMPARE(RecordBase, 0);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        QCOMPARE(SkillAndIdentityTexts(*h->form),
                 (QStringList{"二连击", "破甲", "空", "空", "Tavrin", "剑"}));

        // The edit commands now act on slot 0, not on the 7 the selector shows.
        h->Click(h->form->Button1);
        h->SaveAs(h->savePath);
        const Bytes saved = h->SavedBytes();
        QCOMPARE(int{saved[351]}, 255);
        QCOMPARE(int{saved[fixture::OffsetInSlot(7, 351)]}, 1);
    }

    void cancelledOpenKeepsEverything() {
        h->Open();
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
        QVERIFY(SavePath.empty());
        QVERIFY(!h->form->Button1->isEnabled());
        QVERIFY(AllBoxTexts(*h->form).join(QString()).isEmpty());
    }

    void openOfAMissingFileShowsTheErrorAndKeepsTheButtons() {
        const std::string missing = h->dir.file("nothing.data");
        h->OpenPath(missing);
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(missing)});
        QCOMPARE(TestSeam::Notices()[0].kind, TestSeam::NoticeKind::Error);
        QCOMPARE(SavePath, missing);
        QVERIFY(!h->form->Button1->isEnabled());
        QVERIFY(!h->form->Button2->isEnabled());
        QVERIFY(AllBoxTexts(*h->form).join(QString()).isEmpty());

        // Every later read fails the same way: the selector no longer asks
        // for a save.
        TestSeam::ClearRecords();
        h->ClickUp();
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(missing)});
    }

    void openOfAnotherFileAfterAFailedOneWorks() {
        h->Open();
        std::filesystem::remove(h->savePath);
        const std::string other = h->dir.file("other.data");
        fixture::WriteFile(other, fixture::SampleSave());
        h->ClickUp();
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(h->savePath)});
        h->OpenPath(other);
        QCOMPARE(Harness::Notices().size(), 1);
        QCOMPARE(SavePath, other);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
    }

    void removedSaveStopsTheRefreshWithTheError() {
        h->Open();
        h->StepTo(4);
        const QStringList before = AllBoxTexts(*h->form);
        std::filesystem::remove(h->savePath);
        h->ClickUp();
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(h->savePath)});
        QCOMPARE(TestSeam::Notices()[0].title,
                 QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        QCOMPARE(AllBoxTexts(*h->form), before);
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("5"));
        QCOMPARE(RecordBase, 5 * 66);
        // The program goes on: once the file is back the view works again.
        fixture::WriteFile(h->savePath, h->original);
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
        QStringList expected = ExpectedAttributes(slot3);
        expected[0] = QStringLiteral("%1|%2").arg(slot4.lifeA).arg(slot4.lifeB);
        QCOMPARE(AttributeTexts(*h->form), expected);
        QCOMPARE(SkillAndIdentityTexts(*h->form)[4], QStringLiteral("未登陆人物"));
    }

    void saveAsBeforeAnyOpenWritesAnEmptyFile() {
        const std::string target = h->dir.file("empty.data");
        h->SaveAs(target);
        QVERIFY(Harness::Notices().isEmpty());
        QVERIFY(std::filesystem::exists(target));
        QCOMPARE(std::filesystem::file_size(target), std::uintmax_t{0});
        QVERIFY(SavePath.empty());
    }

    void saveAsOffersTheGameSaveNameEveryTime() {
        h->Open();
        h->SaveAs(h->dir.file("first.data"));
        h->SaveAs(h->dir.file("second.data"));
        QCOMPARE(TestSeam::FileDialogs().size(), std::size_t{3});
        for (std::size_t i : {std::size_t{1}, std::size_t{2}}) {
            const auto& dialog = TestSeam::FileDialogs()[i];
            QCOMPARE(dialog.kind, TestSeam::DialogKind::Save);
            QCOMPARE(dialog.fileName, QStringLiteral(VALDRUNE_GAME_SAVE_NAME));
            QCOMPARE(dialog.filter, QStringLiteral("*.data|*.data"));
        }
        QCOMPARE(h->form->SaveDialog1->FileName(), Q(h->dir.file("second.data")));
    }

    void saveAsWritesTheWorkingCopyAndKeepsTheOpenedPath() {
        h->Open();
        const std::string target = h->dir.file("copy.data");
        h->SaveAs(target);
        QCOMPARE(fixture::ReadFile(target), h->original);
        QCOMPARE(SavePath, h->savePath);
    }

    void saveAsReplacesAnExistingFileWithoutAsking() {
        h->Open();
        const std::string target = h->dir.file("old.data");
        fixture::WriteFile(target, Bytes{1, 2, 3});
        h->SaveAs(target);
        QCOMPARE(fixture::ReadFile(target), h->original);
        QVERIFY(Harness::Notices().isEmpty());
    }

    void cancelledSaveAsWritesNothing() {
        h->Open();
        TestSeam::SetNextCancel();
        h->form->N4->trigger();
        QVERIFY(Harness::Notices().isEmpty());
        QCOMPARE(std::distance(std::filesystem::directory_iterator(h->dir.path()), {}), 1);
    }

    void saveAsIntoAMissingFolderShowsTheError() {
        h->Open();
        const std::string target = (h->dir.path() / "missing" / "save.data").string();
        h->SaveAs(target);
        QCOMPARE(Harness::Notices(),
                 QStringList{QStringLiteral("Cannot create file \"%1\". %2")
                                 .arg(Q(target), QString::fromStdString(fixture::CauseText(
                                                     fixture::SystemCause::PathNotFound)))});
        QCOMPARE(TestSeam::Notices()[0].kind, TestSeam::NoticeKind::Error);
        QVERIFY(!std::filesystem::exists(target));
        QCOMPARE(SavePath, h->savePath);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
    }

    void saveElsewhereThenAReadReloadsTheOpenedFile() {
        h->Open();
        h->Click(h->form->Button1);
        const std::string other = h->dir.file("other.data");
        h->SaveAs(other);
        QCOMPARE(int{fixture::ReadFile(other)[351]}, 255);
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
        if (path != h->savePath) {
            try {
                fixture::WriteFile(path, h->original);
            } catch (const std::exception& error) {
                // wine under the C locale cannot store a Chinese name.
                QSKIP(qPrintable(
                    QStringLiteral("cannot make %1: %2").arg(name, QString::fromUtf8(error.what()))));
            }
        }
        ReloadCounter reloads;
        const std::optional<QString> save =
            ui::SaveGivenAtStart({QStringLiteral("valdrune-editor"), Q(path)});
        QVERIFY(save.has_value());
        h->form->OpenSave(*save);
        QCOMPARE(SavePath, Native(path));
        QCOMPARE(RecordBase, 0);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        QCOMPARE(SkillAndIdentityTexts(*h->form),
                 (QStringList{"二连击", "破甲", "空", "空", "Tavrin", "剑"}));
        QVERIFY(h->form->Button1->isEnabled());
        QVERIFY(h->form->Button2->isEnabled());
        QCOMPARE(reloads.count(), 16);
        QVERIFY(Harness::Notices().isEmpty());
        QVERIFY(TestSeam::FileDialogs().empty());
    }

    // A relative path is the file in the folder the program started in, and
    // messages name it in full.
    void relativeSaveGivenAtStartIsMadeAbsolute() {
        const QString before = QDir::currentPath();
        QDir::setCurrent(Q(h->dir.path().string()));
        const std::optional<QString> save =
            ui::SaveGivenAtStart({QStringLiteral("valdrune-editor"), QStringLiteral("sample.data")});
        const std::optional<QString> missing =
            ui::SaveGivenAtStart({QStringLiteral("valdrune-editor"), QStringLiteral("没有的.data")});
        QDir::setCurrent(before);
        QVERIFY(save.has_value() && missing.has_value());
        h->form->OpenSave(*save);
        QCOMPARE(SavePath, Native(h->savePath));
        h->form->OpenSave(*missing);
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(Native(h->dir.file("没有的.data")))});
        QCOMPARE(TestSeam::Notices()[0].kind, TestSeam::NoticeKind::Error);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
    }

    void withoutASaveGivenNothingOpens() {
        QVERIFY(!ui::SaveGivenAtStart({QStringLiteral("valdrune-editor")}).has_value());
        QVERIFY(!ui::SaveGivenAtStart({QStringLiteral("valdrune-editor"), QString()}).has_value());
        QVERIFY(!ui::SaveGivenAtStart({}).has_value());
    }
};

QTEST_MAIN(FileCommandsTest)
#include "FileCommandsTest.moc"

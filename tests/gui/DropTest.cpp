// A save dropped onto the window: which drags the window takes and which it
// refuses as they enter, and that a dropped save is opened as Open opens the
// file chosen in its dialog, errors included.

#include "GuiHarness.h"
#include "Utf8Path.h"

#include <filesystem>

using namespace valdrune;
using namespace valdrune::guitest;

namespace {

// The sample's slot-4 character, stored in slot 0 of a save of its own, so
// that the boxes tell this save from the sample.
fixture::Character OtherSlotZero() {
    fixture::Character c = SampleInSlot(4);
    c.slot = 0;
    return c;
}

Bytes OtherSave() {
    const fixture::Character c = OtherSlotZero();
    return fixture::BuildSave(std::span<const fixture::Character>(&c, 1));
}

} // namespace

class DropTest : public WindowTest {
    Q_OBJECT

private slots:
    void dragsThatAreTakenOrRefused_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("taken");
        const auto row = [](const char* name, QStringList files, QStringList addresses, bool taken) {
            QTest::newRow(name) << files << addresses << taken;
        };
        row("one .data file", {"sample.data"}, {}, true);
        row("extension in capitals", {"SAMPLE.DATA"}, {}, true);
        row("extension in mixed case", {"sample.Data"}, {}, true);
        row("a .data file that does not exist", {"nothing.data"}, {}, true);
        row("two .data files", {"sample.data", "other.data"}, {}, false);
        row("another extension", {"notes.txt"}, {}, false);
        row(".data not the extension", {"sample.data.bak"}, {}, false);
        row("no dot before data", {"sampledata"}, {}, false);
        row("a folder named .data", {"folder.data"}, {}, false);
        row("a web address", {}, {"https://example.org/sample.data"}, false);
        row("a local file and a web address", {"sample.data"}, {"https://example.org/other.data"}, false);
        row("nothing at all", {}, {}, false);
    }
    void dragsThatAreTakenOrRefused() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, addresses);
        QFETCH(bool, taken);
        for (const char* name :
             {"SAMPLE.DATA", "sample.Data", "sampledata", "notes.txt", "sample.data.bak"}) {
            fixture::WriteFile(h->dir.file(name), h->original);
        }
        std::filesystem::create_directory(h->dir.path() / "folder.data");
        QList<QUrl> urls;
        for (const QString& file : files) {
            urls << FileUrl(h->dir.file(file.toStdString()));
        }
        for (const QString& address : addresses) {
            urls << QUrl(address);
        }

        const DragAnswers answers = DropFiles(h->form.get(), urls);
        QCOMPARE(answers.enter, taken);
        QCOMPARE(answers.move, taken);
        QCOMPARE(answers.drop, taken);
        if (taken) {
            QCOMPARE(answers.action, Qt::CopyAction);
            // A URL's path has "/" on every system; the window opens it in
            // the system's own form.
            QCOMPARE(SavePath, Native(urls[0].toLocalFile().toStdString()));
        } else {
            QVERIFY(SavePath.empty());
            QVERIFY(!h->form->Button1->isEnabled());
            QVERIFY(Harness::Notices().isEmpty());
        }
        // Never through the Open dialog.
        QVERIFY(TestSeam::FileDialogs().empty());
    }

    void dropOpensTheSaveAsOpenDoes() {
        ReloadCounter reloads;
        QVERIFY(DropFiles(h->form.get(), {FileUrl(h->savePath)}).drop);
        CheckShowsOpenedSample(*h, h->savePath, reloads);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("0"));

        // The save is open as after Open: the edits work on it.
        h->Click(h->form->Button1);
        QCOMPARE(Harness::Notices(), QStringList{SaveToSeeIt});
        const std::string target = h->dir.file("edited.data");
        h->SaveAs(target);
        QCOMPARE(int{fixture::ReadFile(target)[351]}, 255);
        // and Save As starts beside it.
        QCOMPARE(TestSeam::FileDialogs().size(), std::size_t{1});
        QCOMPARE(TestSeam::FileDialogs()[0].directory, QtPath(h->dir.path().string()));
    }

    void dropWhileASaveIsOpenReplacesItAndLeavesTheSelector() {
        h->Open();
        h->StepTo(4);
        const std::string other = h->dir.file("other.data");
        fixture::WriteFile(other, OtherSave());

        QVERIFY(DropFiles(h->form.get(), {FileUrl(other)}).drop);
        QCOMPARE(SavePath, other);
        QCOMPARE(RecordBase, 0);
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("4"));
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(OtherSlotZero()));
        QCOMPARE(SkillAndIdentityTexts(*h->form), ExpectedSkillsAndIdentity(OtherSlotZero()));
        QVERIFY(Harness::Notices().isEmpty());
        QCOMPARE(TestSeam::FileDialogs().size(), std::size_t{1});

        // Later reads come from the dropped save, whose slot 4 is empty; the
        // sample is not touched.
        h->ClickUp();
        h->ClickDown();
        QCOMPARE(RecordBase, 4 * 66);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(fixture::Character{}));
        QCOMPARE(h->SavedBytes(), h->original);
    }

    void droppedMissingFileShowsTheError_data() {
        QTest::addColumn<bool>("saveOpen");
        QTest::newRow("before any open") << false;
        QTest::newRow("while a save is open") << true;
    }
    void droppedMissingFileShowsTheError() {
        QFETCH(bool, saveOpen);
        if (saveOpen) {
            h->Open();
        }
        const QStringList before = AllBoxTexts(*h->form);
        const std::string missing = h->dir.file("nothing.data");

        QVERIFY(DropFiles(h->form.get(), {FileUrl(missing)}).drop);
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(missing)});
        QCOMPARE(TestSeam::Notices()[0].kind, TestSeam::NoticeKind::Error);
        QCOMPARE(TestSeam::Notices()[0].title,
                 QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        QCOMPARE(SavePath, missing);
        QCOMPARE(h->form->Button1->isEnabled(), saveOpen);
        QCOMPARE(h->form->Button2->isEnabled(), saveOpen);
        QCOMPARE(AllBoxTexts(*h->form), before);

        // Every later read fails the same way until another save opens.
        TestSeam::ClearRecords();
        h->ClickUp();
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(missing)});
        TestSeam::ClearRecords();
        QVERIFY(DropFiles(h->form.get(), {FileUrl(h->savePath)}).drop);
        QVERIFY(Harness::Notices().isEmpty());
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        QVERIFY(h->form->Button1->isEnabled());
    }

    void dropOfAPathWithSpacesAndChinese() {
        std::filesystem::create_directory(PathFromUtf8(h->dir.file("我的 存档")));
        const std::string path = Native(h->dir.file("我的 存档/存档 一 (副本).data"));
        fixture::WriteFile(PathFromUtf8(path), OtherSave());
        const QUrl url = FileUrl(path);
        // As a file manager sends it: percent-encoded.
        QVERIFY(url.toEncoded().contains("%E5%AD%98%E6%A1%A3%20%E4%B8%80"));

        QVERIFY(DropFiles(h->form.get(), {url}).drop);
        QCOMPARE(SavePath, path);
        QVERIFY(Harness::Notices().isEmpty());
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(OtherSlotZero()));
        QCOMPARE(SkillAndIdentityTexts(*h->form), ExpectedSkillsAndIdentity(OtherSlotZero()));

        // Once it is gone, the error names it as it is spelt.
        std::filesystem::remove(PathFromUtf8(path));
        h->ClickUp();
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(path)});
    }

    // A file manager offers the path as text too; dropped on a box it opens
    // the save and is not typed into the box.
    void dropOnAControlOpensTheSave_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("姓名 box") << "LabeledEdit1";
        QTest::newRow("特技一 box") << "LabeledEdit14";
        QTest::newRow("slot selector") << "SpinEdit1";
        QTest::newRow("skill chooser") << "ComboBox1";
        QTest::newRow("改 button") << "Button2";
        QTest::newRow("group box") << "GroupBox2";
    }
    void dropOnAControlOpensTheSave() {
        QFETCH(QString, control);
        auto* widget = h->form->findChild<QWidget*>(control);
        QVERIFY(widget != nullptr);
        // The drag reaches the chooser's edit, which lies over it.
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            widget = combo->lineEdit();
        }
        QMimeData data;
        data.setUrls({FileUrl(h->savePath)});
        data.setText(Q(h->savePath));

        const DragAnswers answers = DragAndDrop(widget, data);
        QVERIFY(answers.enter);
        QVERIFY(answers.drop);
        QCOMPARE(SavePath, h->savePath);
        QCOMPARE(SkillAndIdentityTexts(*h->form),
                 (QStringList{"二连击", "破甲", "空", "空", "Tavrin", "剑"}));
        QCOMPARE(h->form->SpinEdit1->text(), QStringLiteral("0"));
        QCOMPARE(h->form->ComboBox1->currentText(), QStringLiteral("未选"));

        // A file that is not a save is refused there too, and not typed in.
        SavePath.clear();
        QMimeData notes;
        notes.setUrls({FileUrl(h->dir.file("notes.txt"))});
        notes.setText(QStringLiteral("notes"));
        const DragAnswers refused = DragAndDrop(widget, notes);
        QVERIFY(!refused.enter);
        QVERIFY(!refused.drop);
        QVERIFY(SavePath.empty());
        QCOMPARE(SkillAndIdentityTexts(*h->form)[0], QStringLiteral("二连击"));
        QCOMPARE(h->form->ComboBox1->currentText(), QStringLiteral("未选"));
    }

    void textDraggedOntoABoxIsLeftToTheBox() {
        QMimeData text;
        text.setText(QStringLiteral("sample.data"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h->form->LabeledEdit1, &enter);
        QVERIFY(enter.isAccepted());
        QDragEnterEvent onWindow(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h->form.get(), &onWindow);
        QVERIFY(!onWindow.isAccepted());
    }

    // Opening leaves the file where it is: a drag that only offers to move
    // it is refused, one that offers a link is taken as a link.
    void dropActions_data() {
        QTest::addColumn<Qt::DropActions>("offered");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<Qt::DropAction>("action");
        QTest::newRow("copy, move or link")
            << (Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) << true << Qt::CopyAction;
        QTest::newRow("move or link") << (Qt::MoveAction | Qt::LinkAction) << true << Qt::LinkAction;
        QTest::newRow("move only") << Qt::DropActions(Qt::MoveAction) << false << Qt::IgnoreAction;
    }
    void dropActions() {
        QFETCH(Qt::DropActions, offered);
        QFETCH(bool, taken);
        QFETCH(Qt::DropAction, action);
        QMimeData data;
        data.setUrls({FileUrl(h->savePath)});
        const DragAnswers answers = DragAndDrop(h->form.get(), data, offered);
        QCOMPARE(answers.enter, taken);
        QCOMPARE(answers.drop, taken);
        if (taken) {
            QCOMPARE(answers.action, action);
        }
        QCOMPARE(SavePath.empty(), !taken);
        QVERIFY(std::filesystem::exists(h->savePath));
    }
};

QTEST_MAIN(DropTest)
#include "DropTest.moc"

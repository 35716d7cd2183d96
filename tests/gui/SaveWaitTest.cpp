// The window while a save or a restore waits for another of our programs to
// finish with the save: it goes on drawing, but nothing else of it runs
// inside the save. A drop, a menu item, a button, the slot selector or a
// shortcut used meanwhile is refused and changes nothing; the save then
// completes with the working copy as it was when it began, or fails cleanly
// when the other program keeps the save too long.

#include "Backup.h"
#include "GuiHarness.h"
#include "OsFile.h"

#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

using namespace valdrune;
using namespace valdrune::guitest;

namespace {

// The other program: this test program started again in the role
// "hold-lock", set through VALDRUNE_TEST_CHILD. It reads the path of a lock
// file from its standard input, takes the lock with the core's own call, as
// valdrune-save does around a save, says "locked", and keeps the lock until
// its standard input ends. Played before any test runs.
const bool PlayedRole = [] {
    const char* role = std::getenv("VALDRUNE_TEST_CHILD");
    if (role == nullptr || std::string_view(role) != "hold-lock") {
        return false;
    }
    std::string path;
    std::getline(std::cin, path);
    os::FileLock lock;
    if (os::LockFile(path, std::chrono::seconds(10), {}, lock) || !lock.Held()) {
        std::_Exit(1);
    }
    std::cout << "locked" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    // Ending the process gives the lock back.
    std::_Exit(0);
}();

// Another process holding the lock of the save at `save`'s history in the
// window's backup folder, from construction until Release().
class LockHolder {
public:
    LockHolder(const std::string& save, const std::string& backupFolder) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VALDRUNE_TEST_CHILD"), QStringLiteral("hold-lock"));
        child_.setProcessEnvironment(environment);
        child_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child_.start(QCoreApplication::applicationFilePath(), {});
        const std::string lock = SaveHistory(RealSavePath(save), backupFolder, true).LockPath();
        child_.write(QByteArray::fromStdString(lock + "\n"));
        while (child_.waitForReadyRead(10000)) {
            if (child_.canReadLine()) {
                held_ = child_.readLine().trimmed() == "locked";
                break;
            }
        }
    }
    ~LockHolder() {
        if (child_.state() != QProcess::NotRunning) {
            child_.kill();
            child_.waitForFinished();
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Held() const { return held_; }
    // Ends the other program, which gives the lock back.
    void Release() {
        child_.closeWriteChannel();
        child_.waitForFinished(10000);
    }

private:
    QProcess child_;
    bool held_ = false;
};

// Runs `during` once the save the caller starts next waits for the lock:
// the first events the window lets run while a save waits. Records whether
// it really ran inside the wait: the busy cursor shows and the target still
// holds its old bytes.
class DuringTheWait {
public:
    DuringTheWait(const Harness& w, std::function<void()> during) : before_(w.SavedBytes()) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this, &w, during = std::move(during)] {
            insideTheWait_ = QApplication::overrideCursor() != nullptr && w.SavedBytes() == before_;
            during();
            ran_ = true;
        });
        timer_.start(0);
    }
    bool RanInsideTheWait() const { return ran_ && insideTheWait_; }

private:
    QTimer timer_;
    Bytes before_;
    bool ran_ = false;
    bool insideTheWait_ = false;
};

// What the window shows and what it has done, to tell whether anything
// changed.
struct WindowState {
    std::string savePath;
    std::int64_t recordBase = 0;
    QString slot;
    QStringList boxes;
    QStringList notices;
    std::size_t fileDialogs = 0;
    int dialogsShown = 0;
    bool operator==(const WindowState&) const = default;
};

WindowState StateOf(const Harness& w) {
    return {SavePath,
            RecordBase,
            w.form->SpinEdit1->text(),
            AllBoxTexts(*w.form),
            Harness::Notices(),
            TestSeam::FileDialogs().size(),
            TestSeam::DialogsShown()};
}

QString Describe(const WindowState& state) {
    return QStringLiteral("path %1, record %2, slot %3, boxes %4, notices [%5], %6 file dialogs, %7 dialogs")
        .arg(Q(state.savePath))
        .arg(state.recordBase)
        .arg(state.slot, state.boxes.join(QStringLiteral(",")), state.notices.join(QStringLiteral(" / ")))
        .arg(state.fileDialogs)
        .arg(state.dialogsShown);
}

// The sample's slot-4 character in slot 0 of a save of `size` bytes: a save
// the boxes tell from the sample.
Bytes OtherSave(std::size_t size) {
    fixture::Character c = SampleInSlot(4);
    c.slot = 0;
    return fixture::BuildSave(std::span<const fixture::Character>(&c, 1), size);
}

} // namespace

class SaveWaitTest : public WindowTest {
    Q_OBJECT

private:
    // A dropped save in a folder of its own, so that where Save As starts
    // tells which save is open.
    std::string WriteDroppedSave(std::size_t size) {
        std::filesystem::create_directory(h->dir.path() / "dropped");
        const std::string path = Native(h->dir.file("dropped/dropped.data"));
        fixture::WriteFile(path, OtherSave(size));
        return path;
    }

    // Opens the sample, saves the preset of slot 0 over it and shows the
    // slot again: its history holds the sample, and the boxes show the
    // preset, which the sample's slot 0 differs from in every attribute.
    void SaveAnEditAndShowIt() {
        h->Open();
        h->Click(h->form->Button1);
        h->SaveAs(h->savePath);
        h->ClickUp();
        h->ClickDown();
        QCOMPARE(h->form->LabeledEdit6->text(), QStringLiteral("255|255"));
        TestSeam::ClearRecords();
    }

private slots:
    // A save dropped onto the window while Save As or 恢复 waits is refused
    // as it enters; the save writes what it was started with, and the window
    // goes on showing the save it showed. A dropped save of the size of the
    // working copy would otherwise have its bytes written over the target, and
    // a larger one would leave the save writing from memory it no longer owns.
    void dropDuringTheWaitIsRefused_data() {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<qint64>("droppedSize");
        QTest::addColumn<bool>("released");
        QTest::addColumn<QString>("onto");
        const auto sample = static_cast<qint64>(fixture::SampleSave().size());
        const qint64 larger = sample + (1 << 20);
        const QString window = QStringLiteral("Form1");
        QTest::newRow("Save As, a save of the same size dropped") << false << sample << true << window;
        QTest::newRow("Save As, a larger save dropped") << false << larger << true << window;
        QTest::newRow("Save As, a larger save dropped on a box")
            << false << larger << true << QStringLiteral("LabeledEdit6");
        QTest::newRow("Save As gives up, a larger save dropped") << false << larger << false << window;
        QTest::newRow("restore, a save of the same size dropped") << true << sample << true << window;
        QTest::newRow("restore, a larger save dropped") << true << larger << true << window;
    }
    void dropDuringTheWaitIsRefused() {
        QFETCH(bool, restore);
        QFETCH(qint64, droppedSize);
        QFETCH(bool, released);
        QFETCH(QString, onto);
        QWidget* target = onto == h->form->objectName() ? h->form.get() : h->form->findChild<QWidget*>(onto);
        QVERIFY(target != nullptr);
        const std::string dropped = WriteDroppedSave(static_cast<std::size_t>(droppedSize));
        const Bytes droppedBytes = fixture::ReadFile(dropped);
        Bytes expected;
        if (restore) {
            // The copy of the sample kept by the save of the preset goes back.
            SaveAnEditAndShowIt();
            expected = h->original;
            TestSeam::SetNextDialogAnswer([](QDialog& dialog) { dialog.accept(); });
        } else {
            h->Open();
            h->Click(h->form->Button1);
            TestSeam::ClearRecords();
            expected = fixture::WithPreset(h->original, 0);
        }
        const WindowState before = StateOf(*h);

        LockHolder other(h->savePath, h->form->BackupFolder());
        QVERIFY(other.Held());
        DragAnswers answers;
        WindowState waitBegan;
        WindowState whileWaiting;
        const DuringTheWait during(*h, [&] {
            waitBegan = StateOf(*h);
            answers = DropFiles(target, {FileUrl(dropped)});
            whileWaiting = StateOf(*h);
            if (released) {
                other.Release();
            }
        });
        if (restore) {
            h->form->N5->trigger();
        } else {
            h->SaveAs(h->savePath);
        }
        QVERIFY(during.RanInsideTheWait());
        QCOMPARE(waitBegan.boxes, before.boxes);
        QVERIFY2(whileWaiting == waitBegan, qPrintable(Describe(whileWaiting)));
        QCOMPARE(fixture::ReadFile(dropped), droppedBytes);
        QVERIFY(!QApplication::overrideCursor());

        if (!released) {
            QCOMPARE(Harness::Notices(),
                     QStringList{QStringLiteral("Cannot create file \"%1\". 另一个程序正在使用这个存档")
                                     .arg(Q(h->savePath))});
            QCOMPARE(h->SavedBytes(), h->original);
            QCOMPARE(SavePath, h->savePath);
            QCOMPARE(AllBoxTexts(*h->form), before.boxes);
        } else {
            QVERIFY2(Harness::Notices().isEmpty(), qPrintable(Harness::Notices().join(" / ")));
            QCOMPARE(h->SavedBytes(), expected);
            QCOMPARE(SavePath, h->savePath);
            // After a restore the boxes show the restored save, read afresh.
            if (restore) {
                QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
            } else {
                QCOMPARE(AllBoxTexts(*h->form), before.boxes);
            }
        }
        // The sample is still the open save: the next slot is read from it,
        // and Save As starts beside it.
        TestSeam::ClearRecords();
        h->ClickUp();
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(1)));
        TestSeam::SetNextCancel();
        h->form->N4->trigger();
        QCOMPARE(TestSeam::FileDialogs().size(), std::size_t{1});
        QCOMPARE(TestSeam::FileDialogs()[0].directory, QtPath(h->dir.path().string()));
        QVERIFY(Harness::Notices().isEmpty());
        // The drag was told as it entered that the window takes nothing.
        QVERIFY(!answers.enter);
        QVERIFY(!answers.move);
        QVERIFY(!answers.drop);
    }

    // Whatever else a player, a screen reader or a queued event does while a
    // save waits is refused with nothing changed; once the save is over, the
    // same acts work again.
    void actsDuringTheWaitAreRefused_data() {
        QTest::addColumn<Step>("act");
        QTest::newRow("打开存档") << Step([](Harness& w) {
            TestSeam::SetNextFileName(Q(w.dir.file("dropped/dropped.data")));
            w.form->N2->trigger();
        });
        QTest::newRow("另存为存档") << Step([](Harness& w) {
            TestSeam::SetNextCancel();
            w.form->N4->trigger();
        });
        QTest::newRow("恢复备份…") << Step([](Harness& w) { w.form->N5->trigger(); });
        QTest::newRow("关于") << Step([](Harness& w) { w.form->N3->trigger(); });
        QTest::newRow("打开存档's shortcut") << Step([](Harness& w) {
            TestSeam::SetNextCancel();
            QTest::keySequence(w.form.get(), w.form->N2->shortcut());
        });
        QTest::newRow("另存为存档's shortcut") << Step([](Harness& w) {
            TestSeam::SetNextCancel();
            QTest::keySequence(w.form.get(), w.form->N4->shortcut());
        });
        QTest::newRow("属性的改, clicked") << Step([](Harness& w) { w.Click(w.form->Button1); });
        QTest::newRow("特技的改, clicked") << Step([](Harness& w) { w.Click(w.form->Button2); });
        QTest::newRow("特技的改, pressed by a screen reader")
            << Step([](Harness& w) { w.form->Button2->click(); });
        QTest::newRow("the selector's up button") << Step([](Harness& w) { w.ClickUp(); });
        QTest::newRow("the Up key in the selector") << Step([](Harness& w) {
            w.form->SpinEdit1->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(w.form->SpinEdit1, Qt::Key_Up);
        });
        QTest::newRow("a slot typed into the selector") << Step([](Harness& w) { w.TypeSlot("4"); });
    }
    void actsDuringTheWaitAreRefused() {
        QFETCH(Step, act);
        const QByteArray tag = QTest::currentDataTag();
        if ((tag.startsWith("打开存档's shortcut") && h->form->N2->shortcut().isEmpty()) ||
            (tag.startsWith("另存为存档's shortcut") && h->form->N4->shortcut().isEmpty())) {
            QSKIP("the platform has no such shortcut");
        }
        WriteDroppedSave(fixture::SampleSave().size() + (1 << 20));
        SaveAnEditAndShowIt();
        // Chosen before the save and not applied: 特技的改 would write it.
        Choose(h->form->ComboBox1, QStringLiteral("破甲"));
        h->Click(h->form->Button1);
        TestSeam::ClearRecords();
        const WindowState before = StateOf(*h);

        LockHolder other(h->savePath, h->form->BackupFolder());
        QVERIFY(other.Held());
        WindowState waitBegan;
        WindowState whileWaiting;
        const DuringTheWait during(*h, [&] {
            waitBegan = StateOf(*h);
            act(*h);
            QCoreApplication::sendPostedEvents();
            whileWaiting = StateOf(*h);
            other.Release();
        });
        h->SaveAs(h->savePath);
        QVERIFY(during.RanInsideTheWait());
        QCOMPARE(waitBegan.boxes, before.boxes);
        QVERIFY2(whileWaiting == waitBegan, qPrintable(Describe(whileWaiting)));
        QVERIFY2(Harness::Notices().isEmpty(), qPrintable(Harness::Notices().join(" / ")));
        // The save wrote the working copy as it was: the preset, no skill.
        QCOMPARE(h->SavedBytes(), fixture::WithPreset(h->original, 0));
        QCOMPARE(AllBoxTexts(*h->form), before.boxes);

        // Nothing was left queued to run after the save either, and the act
        // itself works once no save runs.
        QCoreApplication::processEvents();
        const WindowState after = StateOf(*h);
        QVERIFY2(after.boxes == before.boxes && after.slot == before.slot &&
                     after.savePath == before.savePath,
                 qPrintable(Describe(after)));
        act(*h);
        QCoreApplication::processEvents();
        QVERIFY2(!(StateOf(*h) == after), qPrintable(Describe(StateOf(*h))));
    }
};

QTEST_MAIN(SaveWaitTest)
#include "SaveWaitTest.moc"

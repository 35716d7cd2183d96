// The window when the disk or the files fail it: every failure shows its exact
// error text, the program goes on working, and no byte of the player's save
// is lost.

#include "Backup.h"
#include "BackupFolder.h"
#include "BuildInfo.h"
#include "Dialogs.h"
#include "GuiHarness.h"
#include "HoldingProcess.h"
#include "OtherParty.h"
#include "Startup.h"
#include "SystemCause.h"
#include "Utf8Path.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
#ifndef Q_OS_WIN
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

// The user database as the window sees it: without the user's entry while
// this is set, as for an account that only a container or a directory
// service knows.
static bool UserNotInDatabase = false;

extern "C" passwd* getpwuid(uid_t uid) {
    using Lookup = passwd* (*)(uid_t);
    static const auto real = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getpwuid"));
    return UserNotInDatabase ? nullptr : real(uid);
}
#endif

using namespace valdrune;
using namespace valdrune::guitest;
namespace fs = std::filesystem;

namespace {

// The boxes of an empty slot read from bytes that are all zero (or missing).
const QStringList ZeroAttributes{"0|0", "0", "0", "0", "0", "0", "0", "0", "0", "0"};
const QStringList ZeroSkillsAndIdentity{"空", "空", "空", "空", "未登陆人物", "不详"};

// The variable that names the folder of the per-user data folders.
#ifdef Q_OS_WIN
constexpr const char* DataHomeVariable = "LOCALAPPDATA";
#else
constexpr const char* DataHomeVariable = "XDG_DATA_HOME";
#endif

QString CreateError(const std::string& path, const QString& cause) {
    return QStringLiteral("Cannot create file \"%1\". %2").arg(Q(path), cause);
}

QString OpenError(const std::string& path, const QString& cause) {
    return QStringLiteral("Cannot open file \"%1\". %2").arg(Q(path), cause);
}

// The system's text for a cause (SystemCause.h).
QString Cause(fixture::SystemCause cause) {
    return QString::fromStdString(fixture::CauseText(cause));
}

// The last box shown must be an error box with `text`.
bool LastErrorIs(const QString& text) {
    const auto& notices = TestSeam::Notices();
    return !notices.empty() && notices.back().kind == TestSeam::NoticeKind::Error &&
           notices.back().text == text;
}

// What a row holds while the save runs (a lock, a folder to put back);
// nothing for most.
using Held = std::shared_ptr<void>;
using Arrange = std::function<Held(Harness&)>;

// The one history in the window's backup folder, as the core names it in
// its messages.
std::string OnlyHistory(const Harness& w) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(PathFromUtf8(w.form->BackupFolder()))) {
        found.push_back(Utf8FromPath(entry.path()));
    }
    return found.size() == 1 ? found.front() : std::string("not one history");
}

// Fails the n-th durable create (a history's record, or a copy) with ENOSPC.
void FailCreate(int n) {
    os::SetFaultHookForTesting([n, seen = 0](os::OsOp op) mutable {
        return op == os::OsOp::CreateNew && ++seen == n ? os::Fault{os::Fault::Kind::Fail, ENOSPC}
                                                        : os::Fault{};
    });
}

} // namespace

Q_DECLARE_METATYPE(Arrange)

class FaultTest : public WindowTest {
    Q_OBJECT

private:
    void OpenAndApplyPreset() {
        h->Open();
        h->Click(h->form->Button1);
        QCOMPARE(Harness::Notices(), QStringList{SaveToSeeIt});
        TestSeam::ClearRecords();
    }

private slots:

    // A step of Save As fails on the disk: the error names the target and the
    // cause, the target keeps its old bytes, and the next Save As works.
    void failingSaveKeepsTheFileAndTheEditorGoesOn_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("cause");
        // The cause as the system words the errno value; on Windows, the Win32
        // code that stands for its class.
        const auto row = [](const char* name, os::OsOp op, int error, unsigned long windowsCode) {
            QTest::newRow(name) << static_cast<int>(op) << error
                                << QString::fromStdString(fixture::CauseText(error, windowsCode));
        };
        row("disk full while writing", os::OsOp::Write, ENOSPC, 112);
        row("flush fails", os::OsOp::Flush, EIO, 1117);
        row("close fails", os::OsOp::Close, EIO, 1117);
#ifdef EDQUOT // not in the Windows C library
        row("quota while creating", os::OsOp::CreateTemp, EDQUOT, 0);
#endif
        row("no permission to create", os::OsOp::CreateTemp, EACCES, 5);
        row("rename fails", os::OsOp::Rename, EXDEV, 17);
    }
    void failingSaveKeepsTheFileAndTheEditorGoesOn() {
        QFETCH(int, op);
        QFETCH(int, error);
        QFETCH(QString, cause);
        OpenAndApplyPreset();
        // The steps of the replace, which begins with its temporary file; the
        // copy's own steps come before it.
        os::SetFaultHookForTesting([&, inReplace = false](os::OsOp current) mutable {
            inReplace = inReplace || current == os::OsOp::CreateTemp;
            return inReplace && static_cast<int>(current) == op ? os::Fault{os::Fault::Kind::Fail, error}
                                                                : os::Fault{};
        });
        h->SaveAs(h->savePath);
        os::SetFaultHookForTesting({});

        QCOMPARE(Harness::Notices(), QStringList{CreateError(h->savePath, cause)});
        QVERIFY(LastErrorIs(CreateError(h->savePath, cause)));
        QCOMPARE(h->SavedBytes(), h->original);
        for (const auto& entry : fs::directory_iterator(h->dir.path())) {
            QVERIFY2(!entry.path().filename().string().starts_with(os::TempFilePrefix),
                     "a temporary file is left");
        }

        // The working copy still holds the edit, and a save now goes through.
        h->SaveAs(h->savePath);
        QCOMPARE(Harness::Notices().size(), qsizetype{1});
        QCOMPARE(h->SavedBytes(), fixture::WithPreset(h->original, 0));
    }

    // The game holds the save open while the player saves over it: after the
    // wait the error names the game's program, a line below it says to close
    // the game first, and nothing is written.
    void saveOverAFileTheGameHoldsOpenIsRefusedAndSaysToCloseIt() {
        OpenAndApplyPreset();
        const fs::path scratch = h->dir.path() / "holder";
        fs::create_directories(scratch);
        const fixture::HoldingProcess game(h->savePath, scratch);
        QVERIFY(game.Holding());
        h->SaveAs(h->savePath);
        const QString program = Q(fixture::HoldingProcess::ProgramName());
        const QString cause = program.isEmpty()
                                  ? QStringLiteral("另一个程序正在使用这个存档")
                                  : QStringLiteral("另一个程序（%1）正在使用这个存档").arg(program);
        QCOMPARE(Harness::Notices(), QStringList{CreateError(h->savePath, cause)});
        QVERIFY(LastErrorIs(CreateError(h->savePath, cause)));
        QCOMPARE(TestSeam::Notices().back().hint, QStringLiteral("请先关闭游戏，再保存。"));
        QCOMPARE(h->SavedBytes(), h->original);
        QVERIFY(SaveHistory(RealSavePath(h->savePath), h->form->BackupFolder(), false).Copies().empty());

        // The box as the player sees it: the error's own text, the hint below.
        const auto box =
            ui::CreateErrorBox(CreateError(h->savePath, cause), QStringLiteral("请先关闭游戏，再保存。"));
        QCOMPARE(box->text(), CreateError(h->savePath, cause));
        QCOMPARE(box->informativeText(), QStringLiteral("请先关闭游戏，再保存。"));
    }

    // Only the folder could not be flushed after the rename: the save holds
    // the new bytes, whole, and the window reports no failure.
    void folderNotFlushedAfterTheRenameIsASave() {
        OpenAndApplyPreset();
        os::SetFaultHookForTesting([inReplace = false](os::OsOp current) mutable {
            inReplace = inReplace || current == os::OsOp::CreateTemp;
            return inReplace && current == os::OsOp::FlushFolder ? os::Fault{os::Fault::Kind::Fail, EIO}
                                                                 : os::Fault{};
        });
        h->SaveAs(h->savePath);
        os::SetFaultHookForTesting({});
        QCOMPARE(Harness::Notices(), QStringList{});
        QCOMPARE(h->SavedBytes(), fixture::WithPreset(h->original, 0));
    }

    // A program that takes no lock writes the file while Save As writes its
    // new bytes: what it wrote is what the rename replaces, and is kept as a
    // copy beside the copy of the bytes the save found.
    void targetChangedBetweenItsCopyAndTheRenameIsKeptAsACopy() {
        OpenAndApplyPreset();
        Bytes changed = h->original;
        changed[1000] = 0x5A;
        os::SetFaultHookForTesting([&, done = false](os::OsOp current) mutable {
            if (current == os::OsOp::CreateTemp && !done) {
                done = true;
                fixture::WriteFile(h->savePath, changed);
            }
            return os::Fault{};
        });
        h->SaveAs(h->savePath);
        os::SetFaultHookForTesting({});
        QCOMPARE(Harness::Notices(), QStringList{});
        QCOMPARE(h->SavedBytes(), fixture::WithPreset(h->original, 0));
        std::vector<Bytes> kept;
        for (const BackupCopy& copy :
             SaveHistory(RealSavePath(h->savePath), h->form->BackupFolder(), false).Copies()) {
            kept.insert(kept.begin(), fixture::ReadFile(copy.path));
        }
        QVERIFY(kept == (std::vector<Bytes>{h->original, changed}));
    }

    void shortWritesStillSaveEverything() {
        OpenAndApplyPreset();
        os::SetFaultHookForTesting([](os::OsOp op) {
            return op == os::OsOp::Write ? os::Fault{os::Fault::Kind::ShortWrite, 0} : os::Fault{};
        });
        h->SaveAs(h->savePath);
        os::SetFaultHookForTesting({});
        QVERIFY(Harness::Notices().isEmpty());
        QCOMPARE(h->SavedBytes(), fixture::WithPreset(h->original, 0));
    }

    // A refresh reads its fields in a fixed order and sets each box
    // right after the reads it needs; when the n-th read fails, the boxes
    // whose reads all came before it show the new slot, the others keep the
    // slot shown before, and nothing after the failure runs.
    void failingNthReadOfARefreshLeavesTheBoxesBeforeIt_data() {
        QTest::addColumn<int>("n");
        for (int n = 1; n <= ReadsPerRefresh; ++n) {
            QTest::newRow(qPrintable(QStringLiteral("read %1").arg(n))) << n;
        }
    }
    void failingNthReadOfARefreshLeavesTheBoxesBeforeIt() {
        QFETCH(int, n);
        // The last read each box needs, in the order of AttributeTexts and
        // SkillAndIdentityTexts: 生命 needs LifeA and LifeB, the name and
        // the class both need the character id, read last.
        const QList<int> lastRead = LastReadOfEachBox();
        // Slots 2 and 4 of the sample differ in every box.
        h->Open();
        h->TypeSlot(QStringLiteral("4"));
        const QStringList slot4 = AttributeTexts(*h->form) + SkillAndIdentityTexts(*h->form);
        h->TypeSlot(QStringLiteral("2"));
        const QStringList slot2 = AttributeTexts(*h->form) + SkillAndIdentityTexts(*h->form);
        QCOMPARE(slot2.size(), lastRead.size());
        for (qsizetype i = 0; i < slot2.size(); ++i) {
            QVERIFY2(slot2[i] != slot4[i], qPrintable(QStringLiteral("box %1 tells nothing").arg(i)));
        }
        TestSeam::ClearRecords();
        {
            FailNthReload failure(n);
            h->TypeSlot(QStringLiteral("4"));
        }
        QVERIFY(LastErrorIs(OpenError(h->savePath, Cause(fixture::SystemCause::FileNotFound))));
        QCOMPARE(Harness::Notices().size(), qsizetype{1});
        QStringList expected;
        for (qsizetype i = 0; i < slot2.size(); ++i) {
            expected << (lastRead[i] < n ? slot4[i] : slot2[i]);
        }
        QCOMPARE(AttributeTexts(*h->form) + SkillAndIdentityTexts(*h->form), expected);
    }

    // Targets that cannot take the save, as the player may pick them.
    void unwritableTargets_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing folder")
            << QStringLiteral("no such folder/save.data") << Cause(fixture::SystemCause::PathNotFound);
        QTest::newRow("a folder") << QStringLiteral("folder.data")
                                  << Cause(fixture::SystemCause::IsADirectory);
        QTest::newRow("inside a file")
            << QStringLiteral("sample.data/save.data") << Cause(fixture::SystemCause::NotADirectory);
    }
    void unwritableTargets() {
        QFETCH(QString, name);
        QFETCH(QString, cause);
        fs::create_directory(h->dir.path() / "folder.data");
        OpenAndApplyPreset();
        const std::string target = Native(h->dir.file(name.toStdString()));
        h->SaveAs(target);
        QVERIFY(LastErrorIs(CreateError(target, cause)));
        QCOMPARE(h->SavedBytes(), h->original);
        QVERIFY(fs::is_directory(h->dir.path() / "folder.data"));
        h->SaveAs(h->savePath);
        QCOMPARE(h->SavedBytes(), fixture::WithPreset(h->original, 0));
    }

    // Files that cannot be a save: each shows the open error, nothing else
    // changes, and opening a real save afterwards works.
    void filesThatAreNoSave_data() {
        QTest::addColumn<MakePath>("make");
        QTest::addColumn<QString>("cause");
#ifndef Q_OS_WIN // Windows has no FIFOs in its file system
        QTest::newRow("fifo") << MakePath([](const Harness& w) {
            const std::string path = w.dir.file("not a save.data");
            return ::mkfifo(path.c_str(), 0600) == 0 ? path : std::string("mkfifo failed");
        }) << QStringLiteral("不是普通文件");
#endif
        // The device that is always there: /dev/zero, on Windows NUL.
        QTest::newRow("device") << MakePath([](const Harness&) {
#ifdef Q_OS_WIN
            return std::string("NUL");
#else
            return std::string("/dev/zero");
#endif
        }) << QStringLiteral("不是普通文件");
        QTest::newRow("a folder") << MakePath([](const Harness& w) {
            const std::string path = w.dir.file("not a save.data");
            fs::create_directory(path);
            return path;
        }) << Cause(fixture::SystemCause::IsADirectory);
        QTest::newRow("missing") << MakePath([](const Harness& w) { return w.dir.file("not a save.data"); })
                                 << Cause(fixture::SystemCause::FileNotFound);
        QTest::newRow("larger than 64 MiB") << MakePath([](const Harness& w) {
            const std::string path = w.dir.file("huge.data");
            fixture::WriteFile(path, fixture::SampleSave());
            fs::resize_file(path, os::LargestFileLoaded + 1);
            return path;
        }) << Cause(fixture::SystemCause::FileTooLarge);
    }
    void filesThatAreNoSave() {
        QFETCH(MakePath, make);
        QFETCH(QString, cause);
        const std::string path = make(*h);
        h->OpenPath(path);
        QCOMPARE(Harness::Notices(), QStringList{OpenError(path, cause)});
        QVERIFY(LastErrorIs(OpenError(path, cause)));
        QVERIFY(!h->form->Button1->isEnabled());
        QVERIFY(h->form->LabeledEdit6->text().isEmpty());
        QVERIFY(SaveImage.empty());

        TestSeam::ClearRecords();
        h->Open();
        QVERIFY(Harness::Notices().isEmpty());
        QVERIFY(h->form->Button1->isEnabled());
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
    }

    // The opened save changes on disk between two reads: the next slot shown
    // comes from the file as it is now.
    // Each row changes the file while slot 0 is shown, moves on and checks the boxes.
    void openedSaveChangesBetweenReads_data() {
        QTest::addColumn<Step>("change");
        QTest::newRow("replaced") << Step([](Harness& w) {
            fixture::Character moved = SampleInSlot(4);
            moved.slot = 1;
            const std::string other = w.dir.file("new.data");
            fixture::WriteFile(other, fixture::BuildSave(std::span(&moved, 1)));
            fs::rename(other, w.savePath);
            w.ClickUp();
            QCOMPARE(AttributeTexts(*w.form), ExpectedAttributes(SampleInSlot(4)));
            QCOMPARE(w.form->LabeledEdit1->text(), QStringLiteral("Nalia"));
        });
        QTest::newRow("truncated") << Step([](Harness& w) {
            fs::resize_file(w.savePath, 400);
            w.ClickUp();
            QCOMPARE(AttributeTexts(*w.form), ZeroAttributes);
            QCOMPARE(SkillAndIdentityTexts(*w.form), ZeroSkillsAndIdentity);
        });
        QTest::newRow("grown") << Step([](Harness& w) {
            fs::resize_file(w.savePath, 16u << 20);
            w.StepTo(4);
            QCOMPARE(AttributeTexts(*w.form), ExpectedAttributes(SampleInSlot(4)));
            QCOMPARE(SaveImage.size(), std::size_t{16u << 20});
        });
        QTest::newRow("removed") << Step([](Harness& w) {
            const QStringList slotZero = AllBoxTexts(*w.form);
            fs::remove(w.savePath);
            w.ClickUp();
            QCOMPARE(Harness::Notices(), QStringList{CannotOpen(w.savePath)});
            QCOMPARE(AllBoxTexts(*w.form), slotZero);
            QCOMPARE(SaveImage.size(), w.original.size()); // the working copy stays
            // Save As still writes the working copy: nothing of the save is lost.
            w.SaveAs(w.savePath);
            QCOMPARE(w.SavedBytes(), w.original);
        });
    }
    void openedSaveChangesBetweenReads() {
        QFETCH(Step, change);
        h->Open();
        change(*h);
    }

    void emptyAndShortSaves_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("0 bytes") << 0;
        QTest::newRow("ends before slot 0") << 300;
        QTest::newRow("ends inside slot 0") << 356;
    }
    void emptyAndShortSaves() {
        QFETCH(int, size);
        Bytes bytes = fixture::SampleSave();
        bytes.resize(static_cast<std::size_t>(size));
        fixture::WriteFile(h->savePath, bytes);
        h->Open();
        QStringList expected = ZeroAttributes;
        if (size > 351) {
            expected[0] = QStringLiteral("%1|%2").arg(SampleInSlot(0).lifeA).arg(SampleInSlot(0).lifeB);
            expected[1] = QString::number(SampleInSlot(0).level);
            expected[2] = QString::number(SampleInSlot(0).strength);
        }
        QCOMPARE(AttributeTexts(*h->form), expected);
        QCOMPARE(SkillAndIdentityTexts(*h->form), ZeroSkillsAndIdentity);
        QVERIFY(Harness::Notices().isEmpty());

        h->Click(h->form->Button1);
        h->SaveAs(h->savePath);
        QCOMPARE(h->SavedBytes(), fixture::WithPreset(bytes, 0));
    }

    void largeSaveShowsEverySlotCorrectly() {
        Bytes large = fixture::SampleSave();
        large.resize(16u << 20, 0xEE);
        fixture::WriteFile(h->savePath, large);
        h->Open();
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        h->TypeSlot(QStringLiteral("100"));
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(100)));
        QCOMPARE(h->form->LabeledEdit1->text(), QStringLiteral("Vossk"));
        h->Click(h->form->Button2);
        h->SaveAs(h->savePath);
        QCOMPARE(h->SavedBytes(), large);
    }

    void unusualPaths_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces") << QStringLiteral("my save  file .data");
        QTest::newRow("chinese") << QStringLiteral("存档 第一章.data");
        QTest::newRow("255 bytes") << QString(250, QLatin1Char('a')) + QStringLiteral(".data");
        QTest::newRow("255 bytes chinese")
            << QStringLiteral("存档") + QString(244, QLatin1Char('b')) + QStringLiteral(".data");
    }
    void unusualPaths() {
        QFETCH(QString, name);
        QVERIFY(name.toUtf8().size() <= 255);
        const std::string path = h->dir.file(name.toStdString());
        fixture::WriteFile(path, h->original);
        h->OpenPath(path);
        QVERIFY(Harness::Notices().isEmpty());
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        h->Click(h->form->Button1);
        h->SaveAs(path);
        QCOMPARE(fixture::ReadFile(path), fixture::WithPreset(h->original, 0));

        fs::remove(PathFromUtf8(path));
        TestSeam::ClearRecords();
        h->ClickUp();
        QCOMPARE(Harness::Notices(), QStringList{CannotOpen(path)});
    }

    void symbolicLinks() {
        const std::string link = h->dir.file("link.data");
        std::error_code error;
        fs::create_symlink("sample.data", link, error);
        if (error) {
            // Windows lets only administrators and developer mode make them.
            QSKIP(qPrintable(QStringLiteral("cannot make a symbolic link here: ") + Q(error.message())));
        }
        h->OpenPath(link);
        QCOMPARE(AttributeTexts(*h->form), ExpectedAttributes(SampleInSlot(0)));
        h->Click(h->form->Button1);
        h->SaveAs(link);
        QVERIFY(fs::is_symlink(link));
        QCOMPARE(h->SavedBytes(), fixture::WithPreset(h->original, 0));
        // The link now shows the saved file.
        h->ClickUp();
        h->ClickDown();
        QCOMPARE(h->form->LabeledEdit6->text(), QStringLiteral("255|255"));
    }

    // Save As over an existing file keeps its old bytes in the save's history.
    void replacedSaveIsBackedUp() {
        h->form->UseBackupFolder((h->dir.path() / "backups").string());
        OpenAndApplyPreset();
        h->SaveAs(h->savePath);
        QVERIFY(Harness::Notices().isEmpty());
        const auto copies = SaveHistory(RealSavePath(h->savePath), h->form->BackupFolder(), false).Copies();
        QCOMPARE(copies.size(), std::size_t{1});
        QVERIFY(QRegularExpression(
                    QStringLiteral(
                        R"([/\\]sample\.data~[0-9a-f]{16}[/\\]0000000001-\d{8}T\d{6}Z-[0-9a-f]{8}\.bak$)"))
                    .match(Q(copies[0].path))
                    .hasMatch());
        QCOMPARE(fixture::ReadFile(copies[0].path), h->original);
        QCOMPARE(h->SavedBytes(), fixture::WithPreset(h->original, 0));

        // A new file needs no copy.
        h->SaveAs(h->dir.file("fresh.data"));
        QVERIFY(SaveHistory(RealSavePath(h->dir.file("fresh.data")), h->form->BackupFolder(), false)
                    .Copies()
                    .empty());
    }

    void failedBackupStopsTheSaveAndNamesTheSave() {
        const fs::path taken = h->dir.path() / "backups";
        fixture::WriteFile(taken, Bytes{0});
        h->form->UseBackupFolder(taken.string());
        OpenAndApplyPreset();
        h->SaveAs(h->savePath);
        QCOMPARE(
            Harness::Notices(),
            QStringList{
                QStringLiteral("Cannot create file \"%1\". 无法保留副本：无法使用备份文件夹“%2”：%3")
                    .arg(Q(h->savePath), Q(taken.string()), Cause(fixture::SystemCause::NotADirectory))});
        QCOMPARE(h->SavedBytes(), h->original);
    }

    // The reasons of the window's own for a save it cannot make, in Chinese
    // inside "Cannot create file "…". ", as the box shows them. Each row makes
    // the situation (the history's files, another program's lock, a system
    // call that fails through the fault hook) before the save; {history}
    // stands for the save's history folder.
    void reasonsOfOurOwnAreShownInChinese_data() {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("asUnprivilegedUser");
        const QString diskFull = Cause(fixture::SystemCause::DiskFull);
        QTest::newRow("another program holds the lock") << Arrange([](Harness& w) -> Held {
            return std::make_shared<fixture::HeldLock>(
                SaveHistory(RealSavePath(w.savePath), w.form->BackupFolder(), true).LockPath());
        }) << QStringLiteral("另一个程序正在使用这个存档")
                                                        << false;
        QTest::newRow("the history's record cannot be written") << Arrange([](Harness&) {
            FailCreate(1);
            return Held();
        }) << QStringLiteral("无法保留副本：无法创建备份文件夹“{history}”：") + diskFull
                                                                << false;
        QTest::newRow("the copy cannot be written") << Arrange([](Harness& w) {
            w.SaveAs(w.savePath);
            FailCreate(1);
            return Held();
        }) << QStringLiteral("无法保留副本：无法写入备份文件夹“{history}”：") + diskFull
                                                    << false;
#ifndef Q_OS_WIN // no symbolic links, owners or permission bits of this kind there
        QTest::newRow("the history is a symbolic link") << Arrange([](Harness& w) {
            w.SaveAs(w.savePath);
            const fs::path history = PathFromUtf8(OnlyHistory(w));
            fs::rename(history, w.dir.path() / "elsewhere");
            fs::create_symlink(w.dir.path() / "elsewhere", history);
            return Held();
        }) << QStringLiteral("无法保留副本：无法使用备份文件夹“{history}”：是一个符号链接")
                                                        << false;
        if (fixture::RunningAsRoot()) {
            QTest::newRow("the history is another user's") << Arrange([](Harness& w) {
                w.SaveAs(w.savePath);
                fixture::GiveToUnprivilegedUser(PathFromUtf8(OnlyHistory(w)));
                return Held();
            }) << QStringLiteral("无法保留副本：无法使用备份文件夹“{history}”：属于另一个用户")
                                                           << false;
        }
        QTest::newRow("the history cannot be listed")
            << Arrange([](Harness& w) {
                   w.SaveAs(w.savePath);
                   const fs::path history = PathFromUtf8(OnlyHistory(w));
                   fs::permissions(history, fs::perms::owner_write | fs::perms::owner_exec |
                                                fs::perms::group_write | fs::perms::group_exec |
                                                fs::perms::others_write | fs::perms::others_exec);
                   fixture::GiveToUnprivilegedUser(w.dir.path());
                   // Put back, so that the test's folder can be removed.
                   return Held(nullptr, [history](void*) { fs::permissions(history, fs::perms::owner_all); });
               })
            << QStringLiteral("无法保留副本：无法列出备份文件夹“{history}”：") +
                   Cause(fixture::SystemCause::AccessDenied)
            << true;
#endif
    }
    void reasonsOfOurOwnAreShownInChinese() {
        QFETCH(Arrange, arrange);
        QFETCH(QString, reason);
        QFETCH(bool, asUnprivilegedUser);
        OpenAndApplyPreset();
        Bytes before;
        {
            const Held held = arrange(*h);
            TestSeam::ClearRecords();
            before = h->SavedBytes();
#ifndef Q_OS_WIN
            std::optional<fixture::AsUnprivilegedUser> user;
            if (asUnprivilegedUser) {
                user.emplace();
            }
#else
            QVERIFY(!asUnprivilegedUser);
#endif
            h->SaveAs(h->savePath);
            os::SetFaultHookForTesting({});
        }
        QCOMPARE(Harness::Notices(),
                 QStringList{CreateError(h->savePath,
                                         reason.replace(QStringLiteral("{history}"), Q(OnlyHistory(*h))))});
        QCOMPARE(h->SavedBytes(), before);
    }

#ifndef Q_OS_WIN
    // While another program holds the save's lock, the save waits about two
    // seconds with the window still drawing, then fails and writes nothing.
    void saveWhileAnotherProgramHoldsTheLockFailsAndTheWindowKeepsDrawing() {
        const std::string lock =
            SaveHistory(RealSavePath(h->savePath), h->form->BackupFolder(), true).LockPath();
        const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
        OpenAndApplyPreset();
        int ticks = 0;
        QTimer drawing;
        QObject::connect(&drawing, &QTimer::timeout, [&] { ++ticks; });
        drawing.start(50);
        QElapsedTimer clock;
        clock.start();
        h->SaveAs(h->savePath);
        const qint64 waited = clock.elapsed();
        ::close(held);
        QCOMPARE(
            Harness::Notices(),
            QStringList{
                QStringLiteral("Cannot create file \"%1\". 另一个程序正在使用这个存档").arg(Q(h->savePath))});
        QCOMPARE(h->SavedBytes(), h->original);
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY2(waited < 10000, qPrintable(QString::number(waited)));
        QVERIFY(!QApplication::overrideCursor());
    }
#endif

    // Without a home folder there is no folder for the copies, and the window
    // refuses to save, as valdrune-save does, saying why. An empty HOME is no
    // home; without HOME the home is the user's entry in the user database.
    void noBackupFolderRefusesTheSave_data() {
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QString>("cause");
#ifdef Q_OS_WIN
        QTest::newRow("no local application data")
            << QByteArray("relative/home") << QStringLiteral("找不到备份文件夹：LOCALAPPDATA 未设置");
#else
        QTest::newRow("HOME unset")
            << QByteArray()
            << QStringLiteral("找不到备份文件夹：没有主文件夹（HOME 未设置或为空，用户数据库中也没有）");
        QTest::newRow("HOME empty")
            << QByteArray("")
            << QStringLiteral("找不到备份文件夹：没有主文件夹（HOME 未设置或为空，用户数据库中也没有）");
        QTest::newRow("HOME relative")
            << QByteArray("relative/home") << QStringLiteral("找不到备份文件夹：HOME 不是绝对路径");
#endif
    }
    void noBackupFolderRefusesTheSave() {
        QFETCH(QByteArray, home);
        QFETCH(QString, cause);
        const QByteArray savedHome = qgetenv("HOME");
        const bool hadHome = qEnvironmentVariableIsSet("HOME");
        const QByteArray data = qgetenv(DataHomeVariable);
        qunsetenv(DataHomeVariable);
        if (home.isNull()) {
            qunsetenv("HOME");
        } else {
            qputenv("HOME", home);
        }
#ifndef Q_OS_WIN
        UserNotInDatabase = true;
#endif
        // As the window's start-up leaves it: the folder is worked out at the save.
        h->form->UseBackupFolder({});
        h->form->UseDefaultBackupFolder();
        OpenAndApplyPreset();
        h->SaveAs(h->savePath);
        const std::string found = h->form->BackupFolder();
#ifndef Q_OS_WIN
        UserNotInDatabase = false;
#endif
        if (hadHome) {
            qputenv("HOME", savedHome);
        } else {
            qunsetenv("HOME");
        }
        qputenv(DataHomeVariable, data);
        QVERIFY2(found.empty(), found.c_str());
        QCOMPARE(Harness::Notices(),
                 QStringList{QStringLiteral("Cannot create file \"%1\". %2").arg(Q(h->savePath), cause)});
        QCOMPARE(h->SavedBytes(), h->original);
    }

#ifndef Q_OS_WIN
    // The start-up leaves the backup folder to the first save, which then
    // keeps its copy under the data home as valdrune-save would.
    void defaultBackupFolderIsWorkedOutAtTheFirstSave() {
        const QByteArray saved = qgetenv(DataHomeVariable);
        const std::string dataHome = h->dir.file("data home");
        qputenv(DataHomeVariable, QByteArray::fromStdString(dataHome));
        h->form->UseBackupFolder({});
        h->form->UseDefaultBackupFolder();
        const std::string atStart = h->form->BackupFolder();
        OpenAndApplyPreset();
        h->SaveAs(h->savePath);
        if (saved.isNull()) {
            qunsetenv(DataHomeVariable);
        } else {
            qputenv(DataHomeVariable, saved);
        }
        QVERIFY2(atStart.empty(), atStart.c_str());
        QVERIFY2(Harness::Notices().isEmpty(), qPrintable(Harness::Notices().join('\n')));
        QCOMPARE(QString::fromStdString(h->form->BackupFolder()),
                 QString::fromStdString(dataHome + "/valdrune-editor/backups"));
        const auto copies = SaveHistory(RealSavePath(h->savePath), h->form->BackupFolder(), false).Copies();
        QCOMPARE(copies.size(), std::size_t{1});
        QCOMPARE(fixture::ReadFile(copies[0].path), h->original);
    }
#endif

    // The window and the command-line tool keep their copies in one folder:
    // under the data home on Linux, the local application data on Windows.
#ifdef Q_OS_WIN
    void backupFolderFollowsTheDataHome_data() {
        QTest::addColumn<QByteArray>("dataHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("local application data")
            << QByteArray(R"(C:\Users\player\AppData\Local)")
            << QStringLiteral(R"(C:\Users\player\AppData\Local\valdrune-editor\backups)");
        QTest::newRow("unset") << QByteArray() << QString();
    }
#else
    void backupFolderFollowsTheDataHome_data() {
        QTest::addColumn<QByteArray>("dataHome");
        QTest::addColumn<QString>("expected");
        const QString home = QDir::homePath();
        QTest::newRow("absolute") << QByteArray("/srv/player data")
                                  << QStringLiteral("/srv/player data/valdrune-editor/backups");
        QTest::newRow("relative is ignored")
            << QByteArray("relative/data") << home + QStringLiteral("/.local/share/valdrune-editor/backups");
        QTest::newRow("unset") << QByteArray()
                               << home + QStringLiteral("/.local/share/valdrune-editor/backups");
    }
#endif
    void backupFolderFollowsTheDataHome() {
        QFETCH(QByteArray, dataHome);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv(DataHomeVariable);
        const QString name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("valdrune-editor"));
        if (dataHome.isNull()) {
            qunsetenv(DataHomeVariable);
        } else {
            qputenv(DataHomeVariable, dataHome);
        }
        const QString folder = ui::DefaultBackupFolder();
        QCoreApplication::setApplicationName(name);
        if (saved.isNull()) {
            qunsetenv(DataHomeVariable);
        } else {
            qputenv(DataHomeVariable, saved);
        }
        QCOMPARE(folder, expected);
    }

    void aboutSaysHowToGetASaveBack() {
        h->form->UseBackupFolder("/home/player/.local/share/valdrune-editor/backups");
        h->form->N3->trigger();
        QCOMPARE(Harness::Notices().size(), qsizetype{1});
        QCOMPARE(Harness::Notices()[0],
                 QStringLiteral("Valdrune存档修改器 " VALDRUNE_VERSION "\n\n"
                                "打开游戏存档，逐个槽位查看角色的属性和特技，"
                                "并可把属性改为一组固定的数值、把特技改为所选的特技。\n\n"
                                "修改只有在另存为存档之后才会生效。\n\n"
                                "游戏（或别的程序）开着这个存档时不会保存：另存为先等两秒，"
                                "然后什么也不写，并说出是哪个程序。请先关闭游戏，再保存。\n\n"
                                "另存为替换已有的文件之前，旧文件会先备份；每个存档（按它真正的路径）"
                                "有自己的备份，按先后编号，保留最早的一个和最新的 200 个"
                                "（每个存档最多 256 MiB）。备份不成就不保存。备份在：\n"
                                "/home/player/.local/share/valdrune-editor/backups\n\n"
                                "要取回存档原来的内容，打开存档后选“打开”菜单中的“恢复备份…”。"
                                "损坏的备份会标出来，不能恢复。"));
        // Nothing in it is set out in columns of spaces, which no
        // proportional font keeps lined up.
        QVERIFY(!Harness::Notices()[0].contains(QStringLiteral("  ")));
    }
};

QTEST_MAIN(FaultTest)
#include "FaultTest.moc"

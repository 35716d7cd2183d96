#pragma once

// What every window test needs: a fresh Form1 over a fresh copy of a save in
// a temporary folder, the dialog seam answering the dialogs and recording the
// boxes, and helpers that read the boxes the way a player reads them.

#include "CharacterRecord.h"
#include "OsFile.h"
#include "SaveFixture.h"
#include "SaveImage.h"
#include "Seam.h"
#include "SystemCause.h"
#include "Tables.h"
#include "TestHome.h"
#include "Unit1.h"
#include "WindowLayout.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace valdrune::guitest {

using Bytes = std::vector<std::uint8_t>;
using ui::TestSeam;

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

inline QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// `path` with the system's own separators ("\" on Windows), the form in
// which the window hands the core every path it is given, and so the form
// the core's messages name it in.
inline std::string Native(const std::string& path) {
    return QDir::toNativeSeparators(Q(path)).toStdString();
}

// `path` in Qt's own spelling, "/" on every system and nothing to clean up:
// the form in which the window tells its dialogs where to start.
inline QString QtPath(const std::string& path) {
    return QDir::cleanPath(QDir::fromNativeSeparators(Q(path)));
}

// Types `text` into `widget` as a player would: Latin letters, digits and
// signs as key presses, Chinese through the input method, which commits each
// character as it is chosen.
inline void TypeText(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(widget, QString(c));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(widget, &commit);
        }
    }
}

// A box the slot view fills: its control, the field it shows (the
// character's name or class), and the read of a refresh after which it is
// filled, counted from 1 over both passes.
struct FilledBox {
    std::string_view name;
    const FieldInfo* info;
    bool className;
    int lastRead;
};

// The reads of one pass and of a whole refresh of the boxes.
inline constexpr int StatsReads = static_cast<int>(CountReads(WindowPass::Stats));
inline constexpr int SkillsAndIdentityReads = static_cast<int>(CountReads(WindowPass::SkillsAndIdentity));
inline constexpr int ReadsPerRefresh = StatsReads + SkillsAndIdentityReads;

// The boxes `pass` fills, in the order it fills them: each field's box once
// its read is done, the life pair's one box after both reads, the
// character's name and class boxes after its read.
inline std::vector<FilledBox> BoxesFilledBy(WindowPass pass) {
    const int before = pass == WindowPass::SkillsAndIdentity ? StatsReads : 0;
    std::vector<FilledBox> boxes;
    for (std::size_t k = 1; k <= CountReads(pass); ++k) {
        for (const FieldInfo& info : Fields) {
            if (info.pass != pass || info.readOrder != static_cast<int>(k)) {
                continue;
            }
            const int lastRead = before + info.readOrder;
            if (info.shown == Shown::Character) {
                boxes.push_back({ui::NameBox, &info, false, lastRead});
                boxes.push_back({ui::ClassBox, &info, true, lastRead});
            } else if (info.shown != Shown::LifePair) {
                boxes.push_back({ui::BoxOf(info.field), &info, false, lastRead});
            } else if (info.readOrder ==
                       std::max(InfoOf(LifeFields[0]).readOrder, InfoOf(LifeFields[1]).readOrder)) {
                boxes.push_back({ui::BoxOf(info.field), &info, false, lastRead});
            }
        }
    }
    return boxes;
}

inline QStringList BoxTexts(const ui::TForm1& form, WindowPass pass) {
    QStringList texts;
    for (const FilledBox& box : BoxesFilledBy(pass)) {
        texts << form.findChild<QLineEdit*>(FromUtf8(box.name))->text();
    }
    return texts;
}

// The texts of the attribute boxes in the order the slot view fills them:
// 生命, 等级, 力, 魔, 速, 行动, 守, 技, 运, 抗.
inline QStringList AttributeTexts(const ui::TForm1& form) {
    return BoxTexts(form, WindowPass::Stats);
}

// 特技一 … 特技四, then 姓名 and 职业.
inline QStringList SkillAndIdentityTexts(const ui::TForm1& form) {
    return BoxTexts(form, WindowPass::SkillsAndIdentity);
}

inline QStringList AllBoxTexts(const ui::TForm1& form) {
    return AttributeTexts(form) + SkillAndIdentityTexts(form) + QStringList{form.LabeledEdit3->text()};
}

// For each box of AttributeTexts and SkillAndIdentityTexts, the last read of
// a refresh it needs.
inline QList<int> LastReadOfEachBox() {
    QList<int> reads;
    for (WindowPass pass : {WindowPass::Stats, WindowPass::SkillsAndIdentity}) {
        for (const FilledBox& box : BoxesFilledBy(pass)) {
            reads << box.lastRead;
        }
    }
    return reads;
}

// What `box` must show for a character of the sample: the number, life as
// "A|B", the skill's or the character's text from the tables.
inline QString ExpectedText(const FilledBox& box, const fixture::Character& c) {
    const int value = fixture::ValueOf(c, box.info->field);
    switch (box.info->shown) {
    case Shown::Number:
        break;
    case Shown::LifePair:
        return QStringLiteral("%1|%2")
            .arg(fixture::ValueOf(c, LifeFields[0]))
            .arg(fixture::ValueOf(c, LifeFields[1]));
    case Shown::Skill:
        return FromUtf8(SkillTable[static_cast<std::size_t>(value)]);
    case Shown::Character: {
        const RosterRow row = RosterTable[static_cast<std::size_t>(value)];
        return FromUtf8(box.className ? row.weaponClass : row.name);
    }
    }
    return QString::number(value);
}

inline QStringList ExpectedTexts(WindowPass pass, const fixture::Character& c) {
    QStringList texts;
    for (const FilledBox& box : BoxesFilledBy(pass)) {
        texts << ExpectedText(box, c);
    }
    return texts;
}

// What the boxes must show for a character of the sample.
inline QStringList ExpectedAttributes(const fixture::Character& c) {
    return ExpectedTexts(WindowPass::Stats, c);
}

// The skill, name and class boxes for a character of the sample, in the
// order of SkillAndIdentityTexts.
inline QStringList ExpectedSkillsAndIdentity(const fixture::Character& c) {
    return ExpectedTexts(WindowPass::SkillsAndIdentity, c);
}

// Types `text` into a skill chooser as a player picks a skill.
inline void Choose(ui::TComboBox* combo, const QString& text) {
    combo->setFocus(Qt::MouseFocusReason);
    combo->lineEdit()->selectAll();
    TypeText(combo->lineEdit(), text);
}

inline const fixture::Character& SampleInSlot(int slot) {
    for (const fixture::Character& c : fixture::SampleCharacters()) {
        if (c.slot == slot) {
            return c;
        }
    }
    static const fixture::Character empty{};
    return empty;
}

// Counts the reloads of the save (each field read is one) while it lives.
class ReloadCounter {
public:
    ReloadCounter() {
        os::SetFaultHookForTesting([this](os::OsOp op) {
            if (op == os::OsOp::OpenRead) {
                ++count_;
            }
            return os::Fault{};
        });
    }
    ~ReloadCounter() { os::SetFaultHookForTesting({}); }
    ReloadCounter(const ReloadCounter&) = delete;
    ReloadCounter& operator=(const ReloadCounter&) = delete;
    int count() const { return count_; }

private:
    int count_ = 0;
};

// Makes the n-th reload from now on (1-based) fail as if the file were gone.
class FailNthReload {
public:
    explicit FailNthReload(int n) {
        os::SetFaultHookForTesting([this, n](os::OsOp op) {
            if (op == os::OsOp::OpenRead && ++count_ == n) {
                return os::Fault{os::Fault::Kind::Fail, ENOENT};
            }
            return os::Fault{};
        });
    }
    ~FailNthReload() { os::SetFaultHookForTesting({}); }
    FailNthReload(const FailNthReload&) = delete;
    FailNthReload& operator=(const FailNthReload&) = delete;

private:
    int count_ = 0;
};

class Harness {
public:
    explicit Harness(const Bytes& save = fixture::SampleSave())
        : savePath(dir.file("sample.data")), original(save) {
        fixture::WriteFile(savePath, save);
        TestSeam::Enable();
        form = std::make_unique<ui::TForm1>();
        // The window saves nothing without a folder for the copies.
        form->UseBackupFolder(dir.file("window backups"));
    }
    ~Harness() {
        form.reset();
        TestSeam::Disable();
        os::SetFaultHookForTesting({});
        SavePath.clear();
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Shows the window and waits until it has the focus.
    [[nodiscard]] bool Show() const {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }

    void OpenPath(const std::string& path) const {
        TestSeam::SetNextFileName(Q(path));
        form->N2->trigger();
    }
    void Open() const { OpenPath(savePath); }
    void SaveAs(const std::string& path) const {
        TestSeam::SetNextFileName(Q(path));
        form->N4->trigger();
    }
    Bytes SavedBytes() const { return fixture::ReadFile(savePath); }

    // Replaces the selector's text by typing `text` into it.
    void TypeSlot(const QString& text) const {
        form->SpinEdit1->setFocus(Qt::MouseFocusReason);
        form->SpinEdit1->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(form->SpinEdit1, Qt::Key_Backspace);
        } else {
            TypeText(form->SpinEdit1, text);
        }
    }
    void ClickUp() const { QTest::mouseClick(form->SpinEdit1->UpButton(), Qt::LeftButton); }
    void ClickDown() const { QTest::mouseClick(form->SpinEdit1->DownButton(), Qt::LeftButton); }
    // Steps the selector up from 0 to `slot` with the up button.
    void StepTo(int slot) const {
        for (int i = 0; i < slot; ++i) {
            ClickUp();
        }
    }
    void Click(QWidget* widget) const { QTest::mouseClick(widget, Qt::LeftButton); }

    static QStringList Notices() { return TestSeam::NoticeTexts(); }

    fixture::TempDir dir;
    std::string savePath;
    Bytes original;
    std::unique_ptr<ui::TForm1> form;
};

// What the window shows right after it opened the sample save at `path`,
// whichever way it was opened: slot 0, each box from one read of the file,
// both edits enabled and no notice. A failure returns from here; callers go
// on only when QTest::currentTestFailed() is false.
inline void CheckShowsOpenedSample(const Harness& h, const std::string& path, const ReloadCounter& reloads) {
    QCOMPARE(SavePath, path);
    QCOMPARE(RecordBase, 0);
    QCOMPARE(AttributeTexts(*h.form), ExpectedAttributes(SampleInSlot(0)));
    QCOMPARE(SkillAndIdentityTexts(*h.form), (QStringList{"二连击", "破甲", "空", "空", "Tavrin", "剑"}));
    QVERIFY(h.form->LabeledEdit3->text().isEmpty());
    QVERIFY(h.form->Button1->isEnabled());
    QVERIFY(h.form->Button2->isEnabled());
    QCOMPARE(reloads.count(), ReadsPerRefresh);
    QVERIFY(Harness::Notices().isEmpty());
}

// What a data row does to the window or its files, where rows differ in
// more than their values.
using Step = std::function<void(Harness&)>;
// Makes the file a row is about and returns its path.
using MakePath = std::function<std::string(const Harness&)>;

// The base of the window tests: before each test a fresh window over a fresh
// copy of the sample save, shown and active; after it the window is gone and
// the core is as at start-up. A test class with more to set up defines its
// own init() and begins it with StartWindow().
class WindowTest : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<Harness> h;

    void StartWindow() {
        h.reset();
        h = std::make_unique<Harness>();
        QVERIFY(h->Show());
    }

private slots:
    void init() { StartWindow(); }
    void cleanup() { h.reset(); }
};

// Where the style draws a group box's title, in the box's own coordinates.
inline QRect GroupTitleRect(const QGroupBox* box) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.lineWidth = 1;
    option.textAlignment = box->alignment();
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
}

// The members of the window that hold its controls, in WindowLayout's order.
inline std::array<QWidget*, ui::WindowLayout.size()> ControlMembers(const ui::TForm1& form) {
#define VALDRUNE_CONTROL_MEMBER(Row, name, ...) form.name,
    return {VALDRUNE_WINDOW_CONTROLS(VALDRUNE_CONTROL_MEMBER)};
#undef VALDRUNE_CONTROL_MEMBER
}

// The window's controls of the rows of `Kind`, in WindowLayout's order.
template <ui::ControlKind Kind> QList<ui::ControlWidget<Kind>*> ControlsOfKind(const ui::TForm1& form) {
    const auto members = ControlMembers(form);
    QList<ui::ControlWidget<Kind>*> controls;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (ui::WindowLayout[i].kind == Kind) {
            controls << dynamic_cast<ui::ControlWidget<Kind>*>(members[i]);
        }
    }
    return controls;
}

// Under one of the one-font configurations, VALDRUNE_TEST_CHINESE_FONT names
// the only Chinese font the test may see. Says what is wrong when that font
// is not installed or another Chinese font is visible; empty when all is
// well or no font is under test.
inline QString FontUnderTestProblem() {
    const QString expected = qEnvironmentVariable("VALDRUNE_TEST_CHINESE_FONT");
    if (expected.isEmpty()) {
        return {};
    }
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (chinese != QStringList{expected}) {
        return QStringLiteral("the test is for the Chinese font %1 alone, and the Chinese fonts are: %2")
            .arg(expected, chinese.isEmpty() ? QStringLiteral("none") : chinese.join(QStringLiteral(", ")));
    }
    return {};
}

inline QUrl FileUrl(const std::string& path) {
    return QUrl::fromLocalFile(Q(path));
}

// How the window answered each step of one drag.
struct DragAnswers {
    bool enter = false;
    bool move = false;
    bool drop = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Drags `data` onto `control` as a file manager does: it enters, moves and is
// dropped; then the events the drop left behind run. Like the window system's
// drag, it goes to the innermost widget at that place that takes drops.
inline DragAnswers DragAndDrop(QWidget* control, const QMimeData& data,
                               Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
    QWidget* target = control;
    while (!target->acceptDrops() && !target->isWindow()) {
        target = target->parentWidget();
    }
    DragAnswers answers;
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    answers.enter = enter.isAccepted();
    QDragMoveEvent move(at + QPoint(1, 1), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    answers.move = move.isAccepted();
    QDropEvent drop(QPointF(at + QPoint(1, 1)), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    answers.drop = drop.isAccepted();
    answers.action = drop.dropAction();
    // The window opens a dropped save once the drop has ended.
    QCoreApplication::sendPostedEvents();
    return answers;
}

inline DragAnswers DropFiles(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    return DragAndDrop(target, data);
}

inline const QString OpenSaveFirst = QStringLiteral("请先打开存档");
inline const QString SaveToSeeIt = QStringLiteral("请保存后看效果！");

inline QString CannotOpen(const std::string& path) {
    return QStringLiteral("Cannot open file \"%1\". %2")
        .arg(Q(path), QString::fromStdString(fixture::CauseText(fixture::SystemCause::FileNotFound)));
}

} // namespace valdrune::guitest

Q_DECLARE_METATYPE(valdrune::guitest::Step)
Q_DECLARE_METATYPE(valdrune::guitest::MakePath)

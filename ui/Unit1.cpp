#include "Unit1.h"

#include "BackupFolder.h"
#include "BuildInfo.h"
#include "CharacterRecord.h"
#include "CorePath.h"
#include "RestoreDialog.h"
#include "SaveData.h"
#include "SaveImage.h"
#include "Style.h"
#include "WindowIcon.h"
#include "WindowLayout.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QStringListModel>
#include <QUrl>
#include <array>
#include <span>
#include <string_view>
#include <utility>

namespace valdrune::ui {

namespace {

const QString WindowCaption = QStringLiteral(VALDRUNE_DISPLAY_NAME);
const QString OpenFilter = QStringLiteral("存档(*.data)|*.data");
const QString SaveFilter = QStringLiteral("*.data|*.data");
const QString SaveExtension = QStringLiteral(".data");
const QString OpenSaveFirst = QStringLiteral("请先打开存档");
const QString SaveToSeeIt = QStringLiteral("请保存后看效果！");
// Below the error of a save that the game holds open.
const QString CloseTheGameFirst = QStringLiteral("请先关闭游戏，再保存。");

constexpr int WindowLeft = 205;
constexpr int WindowTop = 107;

template <typename Widget> Widget* Named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The texts of SkillTable in id order: the list of every skill chooser.
QStringListModel* SkillList(QObject* parent) {
    QStringList skills;
    skills.reserve(static_cast<qsizetype>(SkillTable.size()));
    for (std::string_view skill : SkillTable) {
        skills << FromUtf8(skill);
    }
    return new QStringListModel(skills, parent);
}

// The control `layout` describes, in `parent`. The skill choosers share one
// list, made with the first of them: nothing is ever added to it.
QWidget* CreateControl(const ControlLayout& layout, QWidget* parent, QStringListModel*& skills) {
    const QRect bounds = layout.bounds;
    const QString text = ControlText(layout);
    QWidget* control = nullptr;
    switch (layout.kind) {
    case ControlKind::GroupBox:
        control = new QGroupBox(text, parent);
        control->setGeometry(bounds);
        break;
    case ControlKind::LabeledEdit: {
        auto* edit = new TLabeledEdit(parent, text, layout.labelWidth, LabelHeight);
        edit->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
        edit->EditLabel()->setObjectName(FromUtf8(layout.name) + QStringLiteral("Label"));
        control = edit;
        break;
    }
    case ControlKind::SpinEdit:
        control = new TSpinEdit(parent);
        control->setGeometry(bounds);
        break;
    case ControlKind::Button:
        control = new QPushButton(text, parent);
        control->setGeometry(bounds);
        break;
    case ControlKind::SkillChooser: {
        if (skills == nullptr) {
            skills = SkillList(parent);
        }
        auto* combo = new TComboBox(parent, ChooserItemHeight);
        combo->setModel(skills);
        combo->setCurrentIndex(-1);
        combo->setEditText(text);
        combo->setGeometry(bounds);
        control = combo;
        break;
    }
    }
    control->setObjectName(FromUtf8(layout.name));
    if (!layout.accessibleName.empty()) {
        control->setAccessibleName(FromUtf8(layout.accessibleName));
    }
    return control;
}

// Points `member` at the control of WindowLayout named `name`, which must be
// a `Widget`.
template <typename Widget>
void Bind(Widget*& member, const QHash<QString, QWidget*>& controls, const char* name) {
    // Not every control class declares itself to Qt's meta-object system.
    member = dynamic_cast<Widget*>(controls.value(QString::fromLatin1(name)));
    if (member == nullptr) {
        qFatal("WindowLayout has no %s of the kind the window holds it as", name);
    }
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    // The application's style and font are the window's, and both are set
    // before any control exists: each control is then polished only once,
    // and a line edit, which lays out its text once in the application's
    // font while it is being constructed, loads no second font face.
    UseEditorStyle();
    const QFont font = EditorFont();
    QApplication::setFont(font);
    // This window exists already and would take the new font only later.
    setFont(font);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(WindowCaption);
    setWindowIcon(WindowIcon());
    CreateMenu();
    CreateControls();
    AcceptDropsOnControls();
    move(WindowLeft, WindowTop);
    resize(ClientWidth, MainMenu1->sizeHint().height() + ClientHeight);
    FormCreate();
}

void TForm1::AcceptDropsOnControls() {
    setAcceptDrops(true);
    // The edits take drops of text themselves; a file dropped on one of them
    // is for the window.
    for (QWidget* control : findChildren<QWidget*>()) {
        control->installEventFilter(this);
    }
}

TForm1::~TForm1() {
    FormDestroy();
}

void TForm1::CreateMenu() {
    MainMenu1 = Named(menuBar(), "MainMenu1");
    N1 = Named(MainMenu1->addMenu(QStringLiteral("打开")), "N1");
    N2 = Named(N1->addAction(QStringLiteral("打开存档")), "N2");
    N4 = Named(N1->addAction(QStringLiteral("另存为存档")), "N4");
    N5 = Named(N1->addAction(QStringLiteral("恢复备份…")), "N5");
    N3 = Named(MainMenu1->addAction(QStringLiteral("关于")), "N3");
    N2->setShortcut(QKeySequence::Open);
    N4->setShortcut(QKeySequence::SaveAs);
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N4, &QAction::triggered, this, &TForm1::N4Click);
    connect(N5, &QAction::triggered, this, &TForm1::N5Click);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);

    OpenDialog1 = Named(new TOpenDialog(this), "OpenDialog1");
    OpenDialog1->SetFilter(OpenFilter);
    SaveDialog1 = Named(new TSaveDialog(this), "SaveDialog1");
}

void TForm1::CreateControls() {
    ClientArea = Named(new QWidget(this), "ClientArea");
    setCentralWidget(ClientArea);

    // Created in the table's order, which is the tab order: each Tab goes on
    // to the control created next.
    QHash<QString, QWidget*> controls{{FromUtf8(ClientAreaName), ClientArea}};
    QStringListModel* skills = nullptr;
    QWidget* previous = nullptr;
    for (const ControlLayout& layout : WindowLayout) {
        QWidget* control = CreateControl(layout, controls.value(FromUtf8(layout.parent)), skills);
        controls.insert(control->objectName(), control);
        if (layout.kind == ControlKind::GroupBox) {
            continue;
        }
        if (previous != nullptr) {
            setTabOrder(previous, control);
        }
        previous = control;
    }

    // Each control's member is the control built from its row.
#define VALDRUNE_BIND_CONTROL(Row, name, ...) Bind(name, controls, #name);
    VALDRUNE_WINDOW_CONTROLS(VALDRUNE_BIND_CONTROL)
#undef VALDRUNE_BIND_CONTROL

    connect(SpinEdit1, &TSpinEdit::Changed, this, &TForm1::SpinEdit1Change);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
}

void TForm1::EnableSaveCommands(bool enabled) {
    Button1->setEnabled(enabled);
    Button2->setEnabled(enabled);
    N5->setEnabled(enabled);
}

std::array<TComboBox*, 4> TForm1::SkillChoosers() const {
    return {ComboBox1, ComboBox2, ComboBox3, ComboBox4};
}

template <typename Body> void TForm1::Guarded(Body&& body) {
    if (saveRunning_) {
        return;
    }
    ++handlerDepth_;
    try {
        std::forward<Body>(body)();
    } catch (const std::exception&) {
        nestedFailure_ = std::current_exception();
    }
    --handlerDepth_;
    if (handlerDepth_ > 0 || !nestedFailure_) {
        return;
    }
    const std::exception_ptr failure = std::exchange(nestedFailure_, nullptr);
    try {
        std::rethrow_exception(failure);
    } catch (const SaveHeldError& error) {
        ShowErrorBox(QString::fromUtf8(error.what()), CloseTheGameFirst);
    } catch (const std::exception& error) {
        ShowErrorBox(QString::fromUtf8(error.what()));
    }
}

void TForm1::RaiseNestedFailure() {
    if (nestedFailure_) {
        std::rethrow_exception(std::exchange(nestedFailure_, nullptr));
    }
}

namespace {

// While a save waits for another program to finish with the save (at most
// LockWait), the window keeps drawing and shows the busy cursor. The clicks
// and keys of the window system wait until the save is over; what else
// arrives meanwhile (a drop, a menu item a screen reader presses) is refused
// by the window while the save runs.
class DrawnWhileSaveWaits {
public:
    DrawnWhileSaveWaits() = default;
    DrawnWhileSaveWaits(const DrawnWhileSaveWaits&) = delete;
    DrawnWhileSaveWaits& operator=(const DrawnWhileSaveWaits&) = delete;
    ~DrawnWhileSaveWaits() {
        if (busy_) {
            QApplication::restoreOverrideCursor();
        }
    }

    // What the save calls while it waits; it lives no longer than this.
    WhileWaiting Drawing() {
        return [this] {
            if (!busy_) {
                busy_ = true;
                QApplication::setOverrideCursor(Qt::WaitCursor);
            }
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
    }

private:
    bool busy_ = false;
};

// The events by which a player acts on a control, or a drag offers it
// something.
bool IsInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

template <typename Save> void TForm1::RunSave(Save&& save) {
    // For the whole save, not only while it waits: whatever waits it holds,
    // the window runs nothing inside it.
    const QScopedValueRollback running(saveRunning_, true);
    DrawnWhileSaveWaits drawn;
    std::forward<Save>(save)(drawn.Drawing());
}

void TForm1::FormCreate() {
    Guarded([this] {
        SavePath = CorePath(OpenDialog1->FileName());
        CreateSaveImage();
        RecordBase = 0;
        EnableSaveCommands(false);
    });
}

void TForm1::FormDestroy() {
    Guarded([] { ReleaseSaveImage(); });
}

void TForm1::N2Click() {
    Guarded([this] {
        // The dialog offers no name and starts where the player last chose
        // a file, opened or saved.
        OpenDialog1->SetInitialDir(lastFolder_);
        OpenDialog1->SetFileName(QString());
        if (!OpenDialog1->Execute()) {
            return;
        }
        lastFolder_ = QFileInfo(OpenDialog1->FileName()).absolutePath();
        OpenChosenSave(OpenDialog1->FileName());
    });
}

void TForm1::OpenChosenSave(const QString& path) {
    SavePath = CorePath(path);
    // The selector and the boxes go on showing the slot they showed when
    // the chosen file cannot be read; the edit commands must then act on
    // that slot, not on slot 0 of a file that was never shown.
    const std::int64_t shownRecord = RecordBase;
    RecordBase = 0;
    try {
        ShowSlotStats();
    } catch (...) {
        RecordBase = shownRecord;
        throw;
    }
    openedSave_ = path;
    EnableSaveCommands(true);
    ShowSkillsAndIdentity();
}

void TForm1::OpenSave(const QString& path) {
    Guarded([this, &path] { OpenChosenSave(path); });
}

std::optional<QString> TForm1::DroppedSavePath(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return std::nullopt;
    }
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls[0].isLocalFile()) {
        return std::nullopt;
    }
    const QString path = urls[0].toLocalFile();
    if (!path.endsWith(SaveExtension, Qt::CaseInsensitive) || QFileInfo(path).isDir()) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> TForm1::AnswerDrag(QDropEvent* event) const {
    if (saveRunning_) {
        event->ignore();
        return std::nullopt;
    }
    std::optional<QString> path = DroppedSavePath(event->mimeData());
    // Opening reads the file and leaves it where it is: a copy or a link,
    // never a move, which would have the source delete it.
    const Qt::DropActions possible = event->possibleActions();
    const Qt::DropAction action = possible.testFlag(Qt::CopyAction)   ? Qt::CopyAction
                                  : possible.testFlag(Qt::LinkAction) ? Qt::LinkAction
                                                                      : Qt::IgnoreAction;
    if (!path || action == Qt::IgnoreAction) {
        event->ignore();
        return std::nullopt;
    }
    event->setDropAction(action);
    event->accept();
    return path;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    AnswerDrag(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    AnswerDrag(event);
}

void TForm1::dropEvent(QDropEvent* event) {
    const std::optional<QString> path = AnswerDrag(event);
    if (!path) {
        return;
    }
    // Opened once the drop is over, so that an error box does not keep the
    // program the file was dragged from waiting for the drop to end.
    QMetaObject::invokeMethod(
        this, [this, chosen = *path] { OpenSave(chosen); }, Qt::QueuedConnection);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (saveRunning_ && IsInput(type)) {
        // Refused, so that a drag's source is told the window takes nothing.
        event->ignore();
        return true;
    }
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData() != nullptr && drag->mimeData()->hasUrls()) {
            if (type == QEvent::Drop) {
                dropEvent(drag);
            } else {
                AnswerDrag(drag);
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::N4Click() {
    Guarded([this] {
        // Until a save was opened the working copy holds nothing, and saving
        // it would empty whichever file was chosen.
        if (openedSave_.isEmpty()) {
            ShowMessage(OpenSaveFirst);
            return;
        }
        // Beside the opened save, under the name the game reads: accepting
        // the dialog as offered puts the edit where the game will see it,
        // over the opened save when it has that name.
        SaveDialog1->SetInitialDir(QFileInfo(openedSave_).absolutePath());
        SaveDialog1->SetFileName(QStringLiteral(VALDRUNE_GAME_SAVE_NAME));
        SaveDialog1->SetFilter(SaveFilter);
        if (!SaveDialog1->Execute()) {
            return;
        }
        lastFolder_ = QFileInfo(SaveDialog1->FileName()).absolutePath();
        SettleBackupFolder();
        const std::string target = CorePath(SaveDialog1->FileName());
        RunSave([&](const WhileWaiting& whileWaiting) { SaveImageTo(target, backupFolder_, whileWaiting); });
    });
}

void TForm1::UseDefaultBackupFolder() {
    defaultBackupFolderPending_ = true;
}

void TForm1::UseBackupFolder(std::string folder) {
    defaultBackupFolderPending_ = false;
    backupFolder_ = std::move(folder);
}

void TForm1::SettleBackupFolder() {
    if (std::exchange(defaultBackupFolderPending_, false)) {
        backupFolder_ = ::valdrune::DefaultBackupFolder().value_or(std::string());
    }
}

void TForm1::N5Click() {
    Guarded([this] {
        if (openedSave_.isEmpty()) {
            ShowMessage(OpenSaveFirst);
            return;
        }
        const std::string save = CorePath(openedSave_);
        SettleBackupFolder();
        TRestoreDialog dialog(QFileInfo(openedSave_).fileName(), ListCopies(save, backupFolder_), this);
        const std::optional<BackupCopy> chosen = dialog.Execute();
        if (!chosen) {
            return;
        }
        RunSave([&](const WhileWaiting& whileWaiting) {
            RestoreCopyTo(save, chosen->path, backupFolder_, whileWaiting);
        });
        // The restored save is what the window shows from now on, read
        // afresh from disk.
        SavePath = save;
        ShowSlotStats();
        ShowSkillsAndIdentity();
    });
}

namespace {

// Where the copies of replaced saves go, for the About box.
QString BackupNote(const std::string& backupFolder) {
    if (backupFolder.empty()) {
        return QStringLiteral("\n\n找不到存放备份的文件夹，所以另存为存档不会写入任何文件：") +
               FromUtf8(BackupFolderProblem());
    }
    // One sentence to a command, so that nothing has to line up in columns,
    // which a proportional font would not keep.
    return QStringLiteral("\n\n另存为替换已有的文件之前，旧文件会先备份；每个存档（按它真正的路径）"
                          "有自己的备份，按先后编号，保留最早的一个和最新的 200 个"
                          "（每个存档最多 256 MiB）。备份不成就不保存。备份在：\n") +
           PathFromCore(backupFolder) +
           QStringLiteral("\n\n要取回存档原来的内容，打开存档后选“打开”菜单中的“恢复备份…”。"
                          "损坏的备份会标出来，不能恢复。");
}

} // namespace

QString TForm1::AboutText() const {
    return WindowCaption + QStringLiteral(" ") + QStringLiteral(VALDRUNE_VERSION) +
           QStringLiteral("\n\n打开游戏存档，逐个槽位查看角色的属性和特技，"
                          "并可把属性改为一组固定的数值、把特技改为所选的特技。\n\n"
                          "修改只有在另存为存档之后才会生效。\n\n"
                          "游戏（或别的程序）开着这个存档时不会保存：另存为先等两秒，"
                          "然后什么也不写，并说出是哪个程序。请先关闭游戏，再保存。") +
           BackupNote(backupFolder_);
}

void TForm1::N3Click() {
    Guarded([this] {
        SettleBackupFolder();
        ShowMessage(AboutText());
    });
}

void TForm1::SpinEdit1Change() {
    ++slotChangeDepth_;
    Guarded([this] {
        SpinEdit1->SetMinValue(FirstSlot);
        SpinEdit1->SetMaxValue(LastSlot);
        const int slot = SpinEdit1->Value();
        const bool saveOpen = !SavePath.empty();
        if (slot >= 0 && saveOpen) {
            RecordBase = RecordBaseForSlot(slot);
            ShowSlotStats();
            ShowSkillsAndIdentity();
        } else if (!saveOpen) {
            // Putting the selector back to 0 runs this handler once more;
            // that inner run leaves the message to this one.
            if (slotChangeDepth_ == 1) {
                SpinEdit1->SetValue(0);
                RaiseNestedFailure();
                ShowMessage(OpenSaveFirst);
            }
        } else {
            // Putting the selector back to 0 shows slot 0 in a nested run.
            SpinEdit1->SetValue(0);
            RaiseNestedFailure();
            ShowMessage(OpenSaveFirst);
            ShowSkillsAndIdentity();
        }
    });
    --slotChangeDepth_;
}

namespace {

// Reads `reads` in their order, each read reloading the save, and fills each
// box as soon as the reads it needs are done.
void ShowReads(const QWidget& form, std::span<const FieldInfo* const> reads) {
    const auto box = [&form](std::string_view name) {
        return form.findChild<QLineEdit*>(FromUtf8(name));
    };
    std::array<int, Fields.size()> values{};
    std::size_t lifeRead = 0;
    for (const FieldInfo* info : reads) {
        const int value = ReadField(info->field);
        values[FieldIndex(info->field)] = value;
        switch (info->shown) {
        case Shown::Number:
            box(BoxOf(info->field))->setText(QString::number(value));
            break;
        case Shown::LifePair:
            if (++lifeRead == LifeFields.size()) {
                box(BoxOf(info->field))
                    ->setText(FromUtf8(
                        LifeText(values[FieldIndex(LifeFields[0])], values[FieldIndex(LifeFields[1])])));
            }
            break;
        case Shown::Skill:
            box(BoxOf(info->field))->setText(FromUtf8(ShownSkill(value)));
            break;
        case Shown::Character:
            box(NameBox)->setText(FromUtf8(ShownName(value)));
            box(ClassBox)->setText(FromUtf8(ShownClass(value)));
            break;
        }
    }
}

} // namespace

void TForm1::ShowSlotStats() {
    ShowReads(*this, ReadsOf<WindowPass::Stats>());
}

void TForm1::ShowSkillsAndIdentity() {
    ShowReads(*this, ReadsOf<WindowPass::SkillsAndIdentity>());
}

void TForm1::ApplySkillChoices() {
    const auto choosers = SkillChoosers();
    for (std::size_t k = 0; k < choosers.size(); ++k) {
        if (const auto id = SkillIdForText(choosers[k]->currentText().toStdString())) {
            WriteSkill(static_cast<int>(k) + 1, static_cast<std::uint8_t>(*id));
        }
    }
}

void TForm1::Button1Click() {
    Guarded([this] {
        // The click may not have taken the focus from the selector (a key
        // press, or a button that takes no focus): a typed slot outside the
        // range is corrected first, as leaving the selector would.
        SpinEdit1->CorrectValue();
        RaiseNestedFailure();
        if (ApplyStatsPreset()) {
            ShowMessage(SaveToSeeIt);
        }
    });
}

void TForm1::Button2Click() {
    Guarded([this] {
        SpinEdit1->CorrectValue();
        RaiseNestedFailure();
        ApplySkillChoices();
        ShowMessage(SaveToSeeIt);
    });
}

} // namespace valdrune::ui

#pragma once

// The editor's one window: the slot's attributes and skills, the slot
// selector, the two edit buttons and the menu with Open, Save As, Restore
// and About.
//
// The state the window works on (the opened path, the working copy of the
// save and the current record) is the module state (state/); the window only
// shows it and calls its operations from its event handlers, passing them
// the backup folder it owns.

#include "Controls.h"
#include "Dialogs.h"
#include "EditorFont.h"
#include "WindowLayout.h"

#include <QAction>
#include <QDropEvent>
#include <QGroupBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <array>
#include <exception>
#include <optional>
#include <string>

namespace valdrune::ui {

// The class a control of each kind is built as, and so the type of its
// member of TForm1.
template <ControlKind Kind> struct ControlClass;
template <> struct ControlClass<ControlKind::GroupBox> { using type = QGroupBox; };
template <> struct ControlClass<ControlKind::LabeledEdit> { using type = TLabeledEdit; };
template <> struct ControlClass<ControlKind::SpinEdit> { using type = TSpinEdit; };
template <> struct ControlClass<ControlKind::Button> { using type = QPushButton; };
template <> struct ControlClass<ControlKind::SkillChooser> { using type = TComboBox; };
template <ControlKind Kind> using ControlWidget = typename ControlClass<Kind>::type;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The client area below the menu bar as the window opens; the window
    // may then be resized freely.
    static constexpr int ClientWidth = 290;
    static constexpr int ClientHeight = 246;

    QWidget* ClientArea = nullptr;
    // Every control of VALDRUNE_WINDOW_CONTROLS under its name, of the class
    // its row's kind is built as; CreateControls sets them.
#define VALDRUNE_CONTROL_MEMBER(Row, name, ...) ControlWidget<Row(#name, __VA_ARGS__).kind>* name = nullptr;
    VALDRUNE_WINDOW_CONTROLS(VALDRUNE_CONTROL_MEMBER)
#undef VALDRUNE_CONTROL_MEMBER

    QMenuBar* MainMenu1 = nullptr;
    QMenu* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N4 = nullptr;
    QAction* N5 = nullptr;
    QAction* N3 = nullptr;

    TOpenDialog* OpenDialog1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;

    // Event handlers.
    void FormCreate();
    void FormDestroy();
    void N2Click();
    void N4Click();
    void N5Click();
    void N3Click();
    void SpinEdit1Change();
    void Button1Click();
    void Button2Click();

    // Fill the boxes from the current record; every field read reloads the
    // file.
    void ShowSlotStats();
    void ShowSkillsAndIdentity();
    // Writes the skills chosen in the four combo boxes into the working copy.
    void ApplySkillChoices();

    // Opens the save at `path` as Open does once the file is chosen: slot 0
    // is shown and the buttons are enabled, or the error box says why not.
    void OpenSave(const QString& path);

    // The text of the About box, which names the backup folder.
    QString AboutText() const;

    // Points the backup folder at DefaultBackupFolder() (BackupFolder.h) once
    // a save, a restore or the About box first needs it, not before: the
    // start-up then runs none of the path code, whose pages the window would
    // otherwise map before its first frame. Without this call the folder is
    // the one UseBackupFolder gave, none at first.
    void UseDefaultBackupFolder();
    // Keeps the copies of the files the window replaces in `folder` from now
    // on; "" for none, and then the window saves nothing.
    void UseBackupFolder(std::string folder);
    // The folder the window's saves and restores keep their copies in, as it
    // is now (before it is settled, what UseBackupFolder gave).
    const std::string& BackupFolder() const {
        return backupFolder_;
    }

    // The save a drag would bring: the local path of the one ".data" file
    // (any case) it carries, which is not a folder; nothing for any other
    // drag.
    static std::optional<QString> DroppedSavePath(const QMimeData* data);

protected:
    // A ".data" file dropped anywhere on the window is opened as if it had
    // been chosen with Open; every other drag is refused as it enters.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Open's steps once the path is known: the path becomes SavePath and
    // slot 0 is shown. Runs inside a guarded handler.
    void OpenChosenSave(const QString& path);
    // Takes a drag that carries files for the window, whichever of its
    // controls lies under the cursor.
    void AcceptDropsOnControls();
    // Accepts `event` if it brings a save and no save is running, refuses it
    // otherwise; returns the save's path when accepted.
    std::optional<QString> AnswerDrag(QDropEvent* event) const;

    void CreateControls();
    void CreateMenu();

    // Runs a handler's body. A failure of the core ends the body where it was
    // raised and is shown in the error box once the outermost handler ends;
    // a handler that runs inside another (a change raised by the outer one)
    // passes its failure on to the outer one, which stops at that point too.
    // While a save runs, the body is refused: nothing of the window runs
    // inside a save.
    template <typename Body> void Guarded(Body&& body);
    // Runs `save`, a save or a restore of the save, which may wait for
    // another program to finish with the file; it is given what to call while
    // it waits (a WhileWaiting, SaveData.h). The window keeps drawing
    // meanwhile, but refuses every handler, drag and click or key on its
    // controls until the save has ended: a save writes the working copy as it
    // was when the save began, and nothing may load another file into it or
    // change what the window shows under it.
    template <typename Save> void RunSave(Save&& save);
    // Re-raises a failure of a handler that ran nested inside the current one.
    void RaiseNestedFailure();

    // The buttons and the menu item that act on an open save.
    void EnableSaveCommands(bool enabled);

    std::array<TComboBox*, 4> SkillChoosers() const;

    // The save last opened successfully (by Open or a drop), whose bytes the
    // working copy was loaded from; empty until then. Save As starts beside it.
    QString openedSave_;
    // The folder of the file last chosen in the Open or the Save dialog,
    // where Open starts; empty until one was chosen.
    QString lastFolder_;

    // Where the window's saves keep the copies of the files they replace.
    std::string backupFolder_;
    // Set by UseDefaultBackupFolder until backupFolder_ has been set from it.
    bool defaultBackupFolderPending_ = false;
    // Sets backupFolder_ as UseDefaultBackupFolder asked, the first time only.
    void SettleBackupFolder();

    int handlerDepth_ = 0;
    int slotChangeDepth_ = 0;
    // Whether a save or a restore is running (RunSave).
    bool saveRunning_ = false;
    std::exception_ptr nestedFailure_;
};

} // namespace valdrune::ui

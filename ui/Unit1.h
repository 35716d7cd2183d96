#pragma once

// The editor's one window: the slot's attributes and skills, the slot
// selector, the two edit buttons and the menu with Open, Save As, Restore
// and About.
//
// The state the window works on (the opened path, the working copy of the
// save and the current record) belongs to the core; the window only shows it
// and calls the core's operations from its event handlers.

#include "Controls.h"
#include "Dialogs.h"
#include "EditorFont.h"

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

namespace valdrune::ui {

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
    QGroupBox* GroupBox1 = nullptr;
    TLabeledEdit* LabeledEdit1 = nullptr;
    TLabeledEdit* LabeledEdit2 = nullptr;
    TLabeledEdit* LabeledEdit3 = nullptr;
    TLabeledEdit* LabeledEdit4 = nullptr;
    TLabeledEdit* LabeledEdit5 = nullptr;
    TLabeledEdit* LabeledEdit6 = nullptr;
    TLabeledEdit* LabeledEdit7 = nullptr;
    TLabeledEdit* LabeledEdit8 = nullptr;
    TLabeledEdit* LabeledEdit9 = nullptr;
    TLabeledEdit* LabeledEdit10 = nullptr;
    TLabeledEdit* LabeledEdit11 = nullptr;
    TLabeledEdit* LabeledEdit12 = nullptr;
    TLabeledEdit* LabeledEdit13 = nullptr;
    QPushButton* Button1 = nullptr;
    TSpinEdit* SpinEdit1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    TLabeledEdit* LabeledEdit14 = nullptr;
    TLabeledEdit* LabeledEdit15 = nullptr;
    TLabeledEdit* LabeledEdit16 = nullptr;
    TLabeledEdit* LabeledEdit17 = nullptr;
    TComboBox* ComboBox1 = nullptr;
    TComboBox* ComboBox2 = nullptr;
    TComboBox* ComboBox3 = nullptr;
    TComboBox* ComboBox4 = nullptr;
    QPushButton* Button2 = nullptr;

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

    // The text of the About box.
    static QString AboutText();

    // Points BackupFolder at DefaultBackupFolder() (BackupFolder.h) once a
    // save, a restore or the About box first needs it, not before: the
    // start-up then runs none of the path code, whose pages the window would
    // otherwise map before its first frame. Without this call BackupFolder is
    // used as it is set.
    void UseDefaultBackupFolder();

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
    // another program to finish with the file. The window keeps drawing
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

    // Set by UseDefaultBackupFolder until BackupFolder has been set from it.
    bool defaultBackupFolderPending_ = false;
    // Sets BackupFolder as UseDefaultBackupFolder asked, the first time only.
    void SettleBackupFolder();

    int handlerDepth_ = 0;
    int slotChangeDepth_ = 0;
    // Whether a save or a restore is running (RunSave).
    bool saveRunning_ = false;
    std::exception_ptr nestedFailure_;
};

} // namespace valdrune::ui

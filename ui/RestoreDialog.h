#pragma once

// 恢复备份…: the copies kept of the open save, newest first, with when each
// was made, its size and the slots in which it differs from the save as it
// is now; the one chosen is put back over the save.

#include "Backup.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace valdrune::ui {

// One copy as the dialog lists it.
struct ListedCopy {
    BackupCopy copy;
    // Filed by an earlier release under the save's file name alone: it may
    // be another save's of that name.
    bool nameOnly = false;
    std::uintmax_t size = 0;
    // "槽位 3, 7–9", what stands for no differing slot, or for a damaged
    // copy, which the dialog never puts back.
    QString differingSlots;
};

// The copies of the save at `save` (a path as the core takes it) in
// `backupFolder`: the save's own history, newest first, then the copies that
// earlier releases filed by its file name, newest first. A save that is gone
// differs from each copy in every slot the copy holds. Throws OpenFileError
// when the save, or the history, cannot be read.
std::vector<ListedCopy> ListCopies(const std::string& save, const std::string& backupFolder);

class TRestoreDialog : public QDialog {
    Q_OBJECT
public:
    // Lists `copies` of the save named `saveName`.
    TRestoreDialog(const QString& saveName, std::vector<ListedCopy> copies, QWidget* parent);

    QLabel* Heading = nullptr;
    QTableWidget* CopyList = nullptr;
    QLabel* NameOnlyNote = nullptr;
    QPushButton* RestoreButton = nullptr;
    QPushButton* CancelButton = nullptr;

    // Shows the dialog modally. The copy chosen with 恢复, or nothing when it
    // was cancelled.
    std::optional<BackupCopy> Execute();

protected:
    // Opens as high as the screen allows, up to the rows the list would show.
    void showEvent(QShowEvent* event) override;

private:
    void FillList();
    std::optional<int> ChosenRow() const;

    std::vector<ListedCopy> copies_;
    // What the list would grow by to show all the rows it would like to.
    int extraHeight_ = 0;
    bool sized_ = false;
};

} // namespace valdrune::ui

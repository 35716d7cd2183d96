/*
 * Lists the backup copies of a save and lets the user choose one. ListCopies reads the save once,
 * compares each copy that is not damaged with it and returns the rows; TRestoreDialog keeps them
 * in copies_, and FillList makes one table row for each, in the same order. A row number is
 * therefore also an index into copies_, so the table must not be sorted or changed on its own.
 * ChosenRow alone decides whether the selected row may be restored; the button, the accept handler
 * and Execute all go by it. Execute only returns the chosen copy, and putting it back is up to the
 * caller.
 */
#include "RestoreDialog.h"

#include "CorePath.h"
#include "DialogStandIn.h"
#include "SaveData.h"
#include "SlotDifference.h"
#include "Utf8Path.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <utility>

namespace valdrune::ui {

namespace {

// How many rows the list shows before it scrolls: at least the first, as
// many as the second where the screen has room.
constexpr int RowsAlwaysShown = 4;
constexpr int RowsShown = 8;
// What marks a copy filed by name only, in its time and in the note.
const QString NameOnlyMark = QStringLiteral(" *");

// What a damaged copy shows in place of its slots; it cannot be chosen.
const QString DamagedText = QStringLiteral("已损坏，不能恢复");

// The order must match the header labels in FillList; ColumnCount stays last, so that its value is
// the number of columns.
enum Column { TimeColumn, SizeColumn, SlotsColumn, ColumnCount };

// No differing slot does not mean equal bytes, so sameBytes is tested first; the second text is
// then left for copies that differ only outside the fields.
QString SlotsText(const SlotDifference& difference) {
    if (difference.sameBytes) {
        return QStringLiteral("无（与存档完全相同）");
    }
    if (difference.differing.empty()) {
        return QStringLiteral("无（只有字段以外的字节不同）");
    }
    return QStringLiteral("槽位 ") + PathFromCore(difference.Ranges());
}

// Makes the row for one copy. A damaged copy is listed without being loaded, and a FileError from
// loading or comparing becomes the row's text, so one bad copy does not cost the user the rest of
// the list. An empty `save` is passed on as "no save to compare with".
ListedCopy Listed(const BackupCopy& copy, bool nameOnly, const std::optional<ByteBuffer>& save) {
    std::error_code error;
    ListedCopy listed{copy, nameOnly, std::filesystem::file_size(PathFromUtf8(copy.path), error), {}};
    if (copy.state == CopyState::Damaged) {
        listed.differingSlots = DamagedText;
        return listed;
    }
    try {
        const ByteBuffer bytes = LoadSaveFile(copy.path);
        listed.differingSlots = SlotsText(CompareWithSave(
            bytes, save ? std::optional<std::span<const std::uint8_t>>(*save) : std::nullopt));
    } catch (const FileError&) {
        listed.differingSlots = QStringLiteral("无法读取");
    }
    return listed;
}

// Returns the widget with its own type, so that creating, naming and assigning it fit in one
// expression. The object name is what code can find the widget by; the accessible name is what a
// screen reader can say.
template <typename Widget> Widget* Named(Widget* widget, const char* name, const QString& accessibleName) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleName(accessibleName);
    return widget;
}

} // namespace

std::vector<ListedCopy> ListCopies(const std::string& save, const std::string& backupFolder) {
    std::optional<ByteBuffer> now;
    std::error_code error;
    if (std::filesystem::exists(PathFromUtf8(save), error)) {
        // A failure here is not caught, unlike in Listed: without the present save there is
        // nothing to compare with, so the whole listing ends.
        now = LoadSaveFile(save);
    }
    std::vector<ListedCopy> listed;
    // Tested after the save is loaded, so a save that cannot be read is reported even when there
    // is no backup folder.
    if (backupFolder.empty()) {
        return listed;
    }
    try {
        // The history is looked up by what RealSavePath makes of the path, the name-only copies
        // below by the file name as given. The save's own copies go in first, so row 0, which
        // FillList selects, is one of them whenever there are any.
        const SaveHistory history(RealSavePath(save), backupFolder, false);
        for (const BackupCopy& copy : history.Copies()) {
            listed.push_back(Listed(copy, false, now));
        }
        const std::string fileName = Utf8FromPath(PathFromUtf8(save).filename());
        for (const BackupCopy& copy : NameOnlyCopiesOf(fileName, backupFolder)) {
            listed.push_back(Listed(copy, true, now));
        }
    } catch (const HistoryError& failure) {
        // Callers then handle one kind of error that names the save, whether the save or its
        // history failed.
        throw OpenFileError(save, failure.what());
    }
    return listed;
}

TRestoreDialog::TRestoreDialog(const QString& saveName, std::vector<ListedCopy> copies, QWidget* parent)
    : QDialog(parent), copies_(std::move(copies)) {
    setObjectName(QStringLiteral("RestoreDialog"));
    setWindowTitle(QStringLiteral("恢复备份"));
    const QString quotedName = QStringLiteral("“") + saveName + QStringLiteral("”");
    Heading = Named(new QLabel(this), "Heading", QStringLiteral("说明"));
    Heading->setWordWrap(true);
    // The save's name becomes part of this text and must not be read as markup.
    Heading->setTextFormat(Qt::PlainText);
    CopyList = Named(new QTableWidget(this), "CopyList", QStringLiteral("备份"));
    NameOnlyNote = Named(new QLabel(this), "NameOnlyNote", QStringLiteral("早先的备份"));
    NameOnlyNote->setWordWrap(true);
    NameOnlyNote->setTextFormat(Qt::PlainText);
    // The mark carries a leading space to stand after a time; the note begins with it, so the
    // space is trimmed off.
    NameOnlyNote->setText(NameOnlyMark.trimmed() +
                          QStringLiteral(" 早先的版本只按文件名留下的备份，属于某个名为") + quotedName +
                          QStringLiteral("的存档，未必是这一个。"));
    auto* buttons = new QDialogButtonBox(this);
    RestoreButton = Named(buttons->addButton(QStringLiteral("恢复"), QDialogButtonBox::AcceptRole),
                          "RestoreButton", QStringLiteral("恢复"));
    CancelButton = Named(buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole),
                         "CancelButton", QStringLiteral("取消"));
    // Closes the dialog only while ChosenRow allows the row, the same test that enables the
    // button.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (ChosenRow()) {
            accept();
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Heading);
    layout->addWidget(CopyList, 1);
    layout->addWidget(NameOnlyNote);
    layout->addWidget(buttons);

    // FillList is not run for an empty list: the table stays hidden, extraHeight_ stays 0 and
    // ChosenRow gives nothing.
    if (copies_.empty()) {
        Heading->setText(QStringLiteral("存档") + quotedName +
                         QStringLiteral("还没有备份：另存为存档替换它的时候，才会先把它原来的内容备份。"));
        CopyList->hide();
        NameOnlyNote->hide();
        RestoreButton->setEnabled(false);
        CancelButton->setDefault(true);
    } else {
        Heading->setText(QStringLiteral("存档") + quotedName +
                         QStringLiteral("的备份，新的在前。选中一个，按“恢复”把它写回存档；"
                                        "存档现在的内容会先备份，所以恢复也可以再撤回。"));
        NameOnlyNote->setVisible(std::any_of(copies_.begin(), copies_.end(),
                                             [](const ListedCopy& listed) { return listed.nameOnly; }));
        FillList();
    }
}

void TRestoreDialog::FillList() {
    CopyList->setColumnCount(ColumnCount);
    CopyList->setHorizontalHeaderLabels(
        {QStringLiteral("时间"), QStringLiteral("字节"), QStringLiteral("与现在的存档不同的槽位")});
    CopyList->setRowCount(static_cast<int>(copies_.size()));
    CopyList->verticalHeader()->hide();
    CopyList->setSelectionBehavior(QAbstractItemView::SelectRows);
    CopyList->setSelectionMode(QAbstractItemView::SingleSelection);
    CopyList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CopyList->setWordWrap(false);
    CopyList->setTextElideMode(Qt::ElideNone);
    for (int row = 0; row < CopyList->rowCount(); ++row) {
        const ListedCopy& listed = copies_[static_cast<std::size_t>(row)];
        const QString time =
            PathFromCore(LocalTimeText(listed.copy.time)) + (listed.nameOnly ? NameOnlyMark : QString());
        auto* size = new QTableWidgetItem(QString::number(listed.size));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        CopyList->setItem(row, TimeColumn, new QTableWidgetItem(time));
        CopyList->setItem(row, SizeColumn, size);
        CopyList->setItem(row, SlotsColumn, new QTableWidgetItem(listed.differingSlots));
    }
    QHeaderView* header = CopyList->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    // The measuring below adds up real column widths and row heights, so it has to come after the
    // cells are filled and sized.
    CopyList->resizeColumnsToContents();
    CopyList->resizeRowsToContents();

    // Wide enough for every column whole, high enough for RowsAlwaysShown
    // rows; the dialog opens high enough for RowsShown where the screen has
    // room.
    const bool scrolls = CopyList->rowCount() > RowsAlwaysShown;
    const int frame = 2 * CopyList->frameWidth();
    // With five rows the list can scroll, so the bar's width is added; otherwise it would cover
    // part of the last column. Four rows or fewer fit without it.
    int width = frame + (scrolls ? CopyList->verticalScrollBar()->sizeHint().width() : 0);
    for (int column = 0; column < ColumnCount; ++column) {
        width += header->sectionSize(column);
    }
    const auto rowsHeight = [this](int rows) {
        int height = 0;
        for (int row = 0; row < std::min(CopyList->rowCount(), rows); ++row) {
            height += CopyList->rowHeight(row);
        }
        return height;
    };
    CopyList->setMinimumSize(width, frame + header->sizeHint().height() + rowsHeight(RowsAlwaysShown));
    // rowsHeight counts only rows that exist. Six rows of 20 pixels give 120 - 80 = 40; three rows
    // give 60 - 60 = 0.
    extraHeight_ = rowsHeight(RowsShown) - rowsHeight(RowsAlwaysShown);
    // The minimum width already holds every column, so a horizontal bar would only take height
    // from the rows.
    CopyList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Connected before selectRow(0), whose signal then sets the button. If the first copy is
    // damaged, the button stays disabled until another row is chosen.
    connect(CopyList, &QTableWidget::itemSelectionChanged, this,
            [this] { RestoreButton->setEnabled(ChosenRow().has_value()); });
    RestoreButton->setEnabled(false);
    CopyList->selectRow(0);
    CopyList->setFocus();
}

std::optional<int> TRestoreDialog::ChosenRow() const {
    const QList<QTableWidgetSelectionRange> ranges = CopyList->selectedRanges();
    if (copies_.empty() || ranges.isEmpty()) {
        return std::nullopt;
    }
    // Single selection of whole rows makes the first range the one chosen row.
    const int row = ranges.constFirst().topRow();
    // A copy whose bytes are not those it was made with is never put back.
    if (copies_[static_cast<std::size_t>(row)].copy.state == CopyState::Damaged) {
        return std::nullopt;
    }
    return row;
}

// Sizes the dialog on its first showing only, so a height the user gave it survives a later one.
// On a screen with 1000 usable pixels the limit is 900: a hint of 400 plus 80 extra opens at 480.
// The outer max keeps the dialog from shrinking below its present height.
void TRestoreDialog::showEvent(QShowEvent* event) {
    if (!sized_) {
        sized_ = true;
        const QScreen* shown = screen();
        const int room = shown != nullptr ? shown->availableGeometry().height() * 9 / 10 : height();
        resize(width(), std::max(height(), std::min(sizeHint().height() + extraHeight_, room)));
    }
    QDialog::showEvent(event);
}

std::optional<BackupCopy> TRestoreDialog::Execute() {
    DialogStandIn* standIn = CurrentDialogStandIn();
    const bool accepted = standIn != nullptr ? standIn->AnswerDialog(*this) : exec() == QDialog::Accepted;
    const std::optional<int> row = ChosenRow();
    if (!accepted || !row) {
        return std::nullopt;
    }
    return copies_[static_cast<std::size_t>(*row)].copy;
}

} // namespace valdrune::ui

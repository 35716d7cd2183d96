#include "Dialogs.h"

#include "DialogStandIn.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

namespace valdrune::ui {

namespace {

DialogStandIn* standInInPlace = nullptr;

// Climbs from `owner` through its parents to the first widget and takes that widget's window. With
// no widget on the way it falls back to the active window, which can be null; the dialog then has
// no parent.
QWidget* DialogParent(const QObject* owner) {
    for (const QObject* object = owner; object != nullptr; object = object->parent()) {
        if (object->isWidgetType()) {
            return static_cast<const QWidget*>(object)->window();
        }
    }
    return QApplication::activeWindow();
}

std::unique_ptr<QMessageBox> CreateBox(QMessageBox::Icon icon, const QString& text,
                                       const QString& hint = {}) {
    auto box = std::make_unique<QMessageBox>(icon, ApplicationTitle(), text, QMessageBox::Ok,
                                             QApplication::activeWindow());
    // Qt would otherwise guess the format, and a text holding something like "<b>" could be shown
    // as markup.
    box->setTextFormat(Qt::PlainText);
    if (!hint.isEmpty()) {
        box->setInformativeText(hint);
    }
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

void ShowBox(NoticeKind kind, QMessageBox::Icon icon, const QString& text, const QString& hint = {}) {
    if (DialogStandIn* standIn = CurrentDialogStandIn()) {
        standIn->TakeNotice(kind, ApplicationTitle(), text, hint);
        return;
    }
    CreateBox(icon, text, hint)->exec();
}

} // namespace

DialogStandIn* CurrentDialogStandIn() {
    return standInInPlace;
}

void SetDialogStandIn(DialogStandIn* standIn) {
    standInInPlace = standIn;
}

QStringList ToQtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Takes whole pairs and drops a display text left without a pattern: "A|*.a|B" has three
    // parts, so i = 0 passes and i = 2 ends the loop, as 3 < 3 fails. An empty filter is one empty
    // part and gives no entry.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& display = parts[i];
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
        }
        patterns.removeAll(QString());
        const QString patternList = patterns.join(QLatin1Char(' '));
        // "存档(*.data)" already ends in its pattern list and stays; "Saves|*.a; *.b" becomes "Saves
        // (*.a *.b)".
        if (display == patternList || display.endsWith(QLatin1Char('(') + patternList + QLatin1Char(')'))) {
            filters << display;
        } else {
            filters << display + QStringLiteral(" (") + patternList + QLatin1Char(')');
        }
    }
    return filters;
}

TFileDialog::TFileDialog(QObject* parent, bool saving) : QObject(parent), saving_(saving) {}

void TFileDialog::Configure(QFileDialog& dialog) const {
    dialog.setAcceptMode(saving_ ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Any name is accepted, also one that does not exist (yet).
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    const QStringList filters = ToQtNameFilters(filter_);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
    }
    if (!initialDir_.isEmpty()) {
        dialog.setDirectory(initialDir_);
    }
    // Comes after setDirectory, so that a file name with its own folder decides where the dialog
    // starts.
    if (!fileName_.isEmpty()) {
        dialog.selectFile(fileName_);
    }
}

bool TFileDialog::Execute() {
    if (DialogStandIn* standIn = CurrentDialogStandIn()) {
        const auto answer = standIn->AnswerFileDialog(saving_ ? FileDialogKind::Save : FileDialogKind::Open,
                                                      initialDir_, fileName_, filter_);
        if (!answer) {
            return false;
        }
        fileName_ = *answer;
        return true;
    }
    QFileDialog dialog(DialogParent(this));
    Configure(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    fileName_ = dialog.selectedFiles().constFirst();
    return true;
}

QString ApplicationTitle() {
    // completeBaseName cuts only at the last dot: "editor.v2.exe" gives "editor.v2".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void ShowMessage(const QString& text) {
    ShowBox(NoticeKind::Message, QMessageBox::NoIcon, text);
}

void ShowErrorBox(const QString& text, const QString& hint) {
    ShowBox(NoticeKind::Error, QMessageBox::Critical, text, hint);
}

std::unique_ptr<QMessageBox> CreateMessageBox(const QString& text) {
    return CreateBox(QMessageBox::NoIcon, text);
}

std::unique_ptr<QMessageBox> CreateErrorBox(const QString& text, const QString& hint) {
    return CreateBox(QMessageBox::Critical, text, hint);
}

} // namespace valdrune::ui

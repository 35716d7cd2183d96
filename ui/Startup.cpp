#include "Startup.h"

#include "BackupFolder.h"
#include "Paths.h"
#include "SaveImage.h"
#include "Unit1.h"

#include <QApplication>
#include <QFileInfo>

namespace valdrune::ui {

QString DefaultBackupFolder() {
    const auto folder = ::valdrune::DefaultBackupFolder();
    return folder ? PathFromCore(*folder) : QString();
}

std::optional<QString> SaveGivenAtStart(const QStringList& arguments) {
    if (arguments.size() < 2 || arguments[1].isEmpty()) {
        return std::nullopt;
    }
    return QFileInfo(arguments[1]).absoluteFilePath();
}

int RunEditor(int argc, char** argv, const std::function<void(TForm1&)>& afterShow) {
    QApplication application(argc, argv);
    // Named here rather than taken from the executable's file name, so that a
    // renamed program still shows the same title in its boxes.
    QCoreApplication::setApplicationName(
        QString::fromUtf8(EditorName.data(), static_cast<qsizetype>(EditorName.size())));
    QCoreApplication::setOrganizationName(QStringLiteral("valdrune"));
    BackupFolder = ::valdrune::DefaultBackupFolder().value_or(std::string());
    TForm1 Form1;
    Form1.show();
    if (const std::optional<QString> save = SaveGivenAtStart(QCoreApplication::arguments())) {
        Form1.OpenSave(*save);
    }
    if (afterShow) {
        afterShow(Form1);
    }
    return QApplication::exec();
}

} // namespace valdrune::ui

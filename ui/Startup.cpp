#include "Startup.h"

#include "BackupFolder.h"
#include "CorePath.h"
#include "SaveImage.h"
#include "Unit1.h"

#include <QApplication>

namespace valdrune::ui {

QString DefaultBackupFolder() {
    const auto folder = ::valdrune::DefaultBackupFolder();
    return folder ? PathFromCore(*folder) : QString();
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
    if (afterShow) {
        afterShow(Form1);
    }
    return QApplication::exec();
}

} // namespace valdrune::ui

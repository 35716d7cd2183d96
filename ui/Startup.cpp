#include "Startup.h"

#include "Backup.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace valdrune::ui {

QString DefaultBackupFolder() {
    QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    // A relative XDG_DATA_HOME is to be ignored; Qt would use it as it stands,
    // which makes the folder depend on where the editor was started.
    if (QDir::isRelativePath(data)) {
        data = QDir::home().filePath(QStringLiteral(".local/share/") + QCoreApplication::applicationName());
    }
#endif
    return data.isEmpty() ? QString() : QDir::cleanPath(QDir(data).filePath(QStringLiteral("backups")));
}

int RunEditor(int argc, char** argv, const std::function<void(TForm1&)>& afterShow) {
    QApplication application(argc, argv);
    BackupFolder = QFile::encodeName(DefaultBackupFolder()).toStdString();
    TForm1 Form1;
    Form1.show();
    if (afterShow) {
        afterShow(Form1);
    }
    return QApplication::exec();
}

} // namespace valdrune::ui

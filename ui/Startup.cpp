/*
 * Takes the editor from process start to the end of its event loop. RunEditor sets the order: the
 * application object, its names and translator, the main window, then a save given as an argument.
 * SetUpApplication relies on that order, because the translator it installs is parented to the
 * application instance.
 */
#include "Startup.h"

#include "BackupFolder.h"
#include "CorePath.h"
#include "Unit1.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace valdrune::ui {

QString DefaultBackupFolder() {
    // The qualified name reaches the core's function; a bare call would find this one again.
    const auto folder = ::valdrune::DefaultBackupFolder();
    return folder ? PathFromCore(*folder) : QString();
}

std::optional<QString> SaveGivenAtStart(const QStringList& arguments) {
    if (arguments.size() < 2 || arguments[1].isEmpty()) {
        return std::nullopt;
    }
    return QFileInfo(arguments[1]).absoluteFilePath();
}

void SetUpApplication() {
    QCoreApplication::setApplicationName(
        QString::fromUtf8(EditorName.data(), static_cast<qsizetype>(EditorName.size())));
    QCoreApplication::setOrganizationName(QStringLiteral("valdrune"));
#ifdef Q_OS_WIN
    const QString translations = QStringLiteral(":/valdrune/translations");
#else
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), translations)) {
        qWarning("Qt's Chinese texts (qtbase_zh_CN.qm) are not in %s", qPrintable(translations));
        return;
    }
    // Installing a translator does not pass ownership, so the application becomes its parent
    // before the unique_ptr lets go. On the early return above, the unique_ptr still frees it.
    translator->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(translator.release());
}

#ifdef Q_OS_WIN
namespace {

// Held for as long as the editor runs: the installer and the uninstaller look
// for it and replace or remove nothing while it exists. Every running editor
// holds a handle to the same mutex; Windows drops it with the last of them.
class RunningMark {
public:
    RunningMark() : handle_(CreateMutexW(nullptr, FALSE, L"Local\\valdrune-editor.running")) {}
    ~RunningMark() {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
        }
    }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    HANDLE handle_;
};

} // namespace
#endif

int RunEditor(int argc, char** argv, const std::function<void(TForm1&)>& afterShow) {
#ifdef Q_OS_WIN
    // Declared first and so destroyed last: the mark outlasts the window and the application
    // object.
    const RunningMark running;
#endif
    QApplication application(argc, argv);
    SetUpApplication();
    TForm1 Form1;
    Form1.UseDefaultBackupFolder();
    Form1.show();
    // OpenSave shows a read failure in an error box instead of throwing it here, so a bad path
    // still leaves the editor running.
    if (const std::optional<QString> save = SaveGivenAtStart(QCoreApplication::arguments())) {
        Form1.OpenSave(*save);
    }
    if (afterShow) {
        afterShow(Form1);
    }
    return QApplication::exec();
}

} // namespace valdrune::ui

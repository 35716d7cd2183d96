#pragma once

// Paths between the window and the core. The core takes and gives paths as
// UTF-8 strings on every system and converts them for the system's own calls;
// Qt's file dialogs, drops and standard folders give them with "/" on every
// system. The window hands the core the native form, so that a message that
// names a file shows it as the system writes it ("C:\Users\…" on Windows).

#include <QDir>
#include <QString>
#include <string>
#include <string_view>

namespace valdrune::ui {

inline std::string CorePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdString();
}

inline QString PathFromCore(std::string_view path) {
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

} // namespace valdrune::ui

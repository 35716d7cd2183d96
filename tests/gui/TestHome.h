#pragma once

// Every window test program runs in a home of its own: HOME, XDG_CONFIG_HOME
// and XDG_DATA_HOME point into a temporary folder made before the application
// starts and removed when the program ends. What Qt and its file dialogs keep
// (QtProject.conf) and what the editor keeps (its backups) never reach the
// home of whoever runs the tests. The caches stay where they were, so that
// fontconfig does not index every font again for each test.

#include "SaveFixture.h"

#include <QByteArray>
#include <QtGlobal>
#include <filesystem>
#include <string>

namespace valdrune::guitest {

class TestHome {
public:
    TestHome() {
#ifndef Q_OS_WIN
        const QByteArray realHome = qgetenv("HOME");
        if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME") && !realHome.isEmpty()) {
            qputenv("XDG_CACHE_HOME", realHome + "/.cache");
        }
        std::filesystem::create_directories(folder_.path() / ".config");
        std::filesystem::create_directories(folder_.path() / ".local" / "share");
        qputenv("HOME", QByteArray::fromStdString(folder_.path().string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder_.path() / ".config").string()));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((folder_.path() / ".local" / "share").string()));
#endif
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;
    ~TestHome() = default;

    const std::filesystem::path& Folder() const {
        return folder_.path();
    }

private:
    fixture::TempDir folder_;
};

// Made during the program's static initialisation, before main() creates
// the application.
inline const TestHome OwnHome;

} // namespace valdrune::guitest

#include "BackupFolder.h"

#include "Reasons.h"
#include "Utf8Path.h"

#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace valdrune {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Read as UTF-16: the narrow environment is in the ANSI code page, which
// cannot spell every user's folder.
std::optional<fs::path> Environment(const wchar_t* name) {
    const wchar_t* value = ::_wgetenv(name);
    if (value == nullptr || *value == L'\0') {
        return std::nullopt;
    }
    return fs::path(value);
}
#else
std::optional<fs::path> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return fs::path(value);
}
#endif

#ifndef _WIN32
// A relative HOME would put the copies wherever the program was started,
// where nobody finds them again: it is no home.
std::optional<fs::path> HomeFolder() {
    if (auto home = Environment("HOME")) {
        return home->is_absolute() ? home : std::nullopt;
    }
    if (const passwd* entry = getpwuid(getuid());
        entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != '\0') {
        return fs::path(entry->pw_dir);
    }
    return std::nullopt;
}
#endif

// The folder that holds the per-user data folders of applications.
std::optional<fs::path> UserDataRoot() {
#if defined(_WIN32)
    return Environment(L"LOCALAPPDATA");
#elif defined(__APPLE__)
    if (auto home = HomeFolder()) {
        return *home / "Library" / "Application Support";
    }
    return std::nullopt;
#else
    // A relative XDG_DATA_HOME is to be ignored: it would make the folder
    // depend on where the program was started.
    if (auto xdg = Environment("XDG_DATA_HOME"); xdg && xdg->is_absolute()) {
        return xdg;
    }
    if (auto home = HomeFolder()) {
        return *home / ".local" / "share";
    }
    return std::nullopt;
#endif
}

} // namespace

std::optional<NoBackupFolder> BackupFolderMissing() {
    if (UserDataRoot()) {
        return std::nullopt;
    }
#if defined(_WIN32)
    return NoBackupFolder::NoLocalAppData;
#else
    return Environment("HOME") ? NoBackupFolder::RelativeHome : NoBackupFolder::NoHome;
#endif
}

std::string BackupFolderProblem() {
    const auto missing = BackupFolderMissing();
    if (!missing) {
        return {};
    }
    switch (*missing) {
    case NoBackupFolder::NoLocalAppData:
        return std::string(reason::NoLocalAppData);
    case NoBackupFolder::RelativeHome:
        return std::string(reason::RelativeHome);
    case NoBackupFolder::NoHome:
        break;
    }
    return std::string(reason::NoHome);
}

std::optional<std::string> DefaultBackupFolder() {
    const std::optional<fs::path> root = UserDataRoot();
    if (!root) {
        return std::nullopt;
    }
    return Utf8FromPath((*root / EditorName / "backups").lexically_normal());
}

} // namespace valdrune

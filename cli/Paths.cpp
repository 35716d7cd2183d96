/*
 * Works out the editor's backup folder for the platform, compares two paths as files and lists a
 * folder's names. The file system calls take an error_code, so their failures come back as false
 * or as a shorter set instead of an exception.
 */
#include "Paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace valdrune::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* ApplicationName = "valdrune-editor";

// An empty variable counts as unset; joined as it is, an empty HOME would give a path relative to
// the current folder.
std::optional<fs::path> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return fs::path(value);
}

#ifndef _WIN32
std::optional<fs::path> HomeFolder() {
    if (auto home = Environment("HOME")) {
        return home;
    }
    // Without HOME the user database is asked. Its entry is storage the system may reuse, so the
    // path is copied out at once.
    if (const passwd* entry = getpwuid(getuid());
        entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != '\0') {
        return fs::path(entry->pw_dir);
    }
    return std::nullopt;
}
#endif

} // namespace

std::optional<std::string> EditorBackupFolder() {
    std::optional<fs::path> data;
#if defined(_WIN32)
    if (auto appData = Environment("APPDATA")) {
        data = *appData / ApplicationName;
    }
#elif defined(__APPLE__)
    if (auto home = HomeFolder()) {
        data = *home / "Library" / "Application Support" / ApplicationName;
    }
#else
    if (auto xdg = Environment("XDG_DATA_HOME"); xdg && xdg->is_absolute()) {
        data = *xdg / ApplicationName;
    } else if (auto home = HomeFolder()) {
        data = *home / ".local" / "share" / ApplicationName;
    }
#endif
    if (!data) {
        return std::nullopt;
    }
    return (*data / "backups").lexically_normal().string();
}

bool IsSameFile(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    std::error_code error;
    // A path that does not exist gives false.
    return fs::equivalent(a, b, error) && !error;
}

std::set<std::string> FolderEntries(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    // A failed open or step ends the loop; names read before a failed step are kept.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.insert(it->path().filename().string());
    }
    return names;
}

} // namespace valdrune::cli

/*
 * Derives the backup folder's path from the user's data root and, when there is no root, turns the
 * cause into text to show or throw.
 */
#include "BackupFolder.h"

#include "Reasons.h"
#include "Utf8Path.h"

#include <filesystem>

namespace valdrune {

std::optional<NoBackupFolder> BackupFolderMissing() {
    NoBackupFolder missing{};
    if (os::UserDataRoot(missing)) {
        return std::nullopt;
    }
    return missing;
}

std::string_view NoBackupFolderReason(std::optional<NoBackupFolder> why) {
    if (!why) {
        return reason::NoBackupFolderFound;
    }
    switch (*why) {
    case NoBackupFolder::NoLocalAppData:
        return reason::NoLocalAppData;
    case NoBackupFolder::RelativeHome:
        return reason::RelativeHome;
    case NoBackupFolder::NoHome:
        break;
    }
    // NoHome lands here, as would a value outside the enum, so each path returns a text.
    return reason::NoHome;
}

std::string BackupFolderProblem() {
    const auto missing = BackupFolderMissing();
    return missing ? std::string(NoBackupFolderReason(missing)) : std::string();
}

NoBackupFolderError::NoBackupFolderError(std::optional<NoBackupFolder> why)
    : std::runtime_error(std::string(NoBackupFolderReason(why))), why_(why) {}

std::optional<std::string> DefaultBackupFolder() {
    NoBackupFolder missing{};
    const std::optional<std::filesystem::path> root = os::UserDataRoot(missing);
    if (!root) {
        return std::nullopt;
    }
    // Normalizing works on the text alone: links stay unresolved and the folder need not exist.
    return Utf8FromPath((*root / EditorName / "backups").lexically_normal());
}

std::string RequireBackupFolder(const std::string& folder) {
    if (folder.empty()) {
        // The cause is looked up afresh; if a root is found now, it is nullopt and the error
        // carries the general reason.
        throw NoBackupFolderError(BackupFolderMissing());
    }
    return folder;
}

} // namespace valdrune

#pragma once

#include <optional>
#include <set>
#include <string>

namespace valdrune::cli {

// The editor's per-user backup folder, the one the window keeps its copies
// in: on Linux "$XDG_DATA_HOME/valdrune-editor/backups", or
// "$HOME/.local/share/valdrune-editor/backups" when XDG_DATA_HOME is unset or
// not an absolute path. Nothing when no home folder can be found.
std::optional<std::string> EditorBackupFolder();

// Whether `a` and `b` name the same file: the same path, or the same file
// reached through another spelling, a hard link or a symbolic link.
bool IsSameFile(const std::string& a, const std::string& b);

// The names of the entries of `folder`; empty when it cannot be read.
std::set<std::string> FolderEntries(const std::string& folder);

} // namespace valdrune::cli

#pragma once

// What the two platform files of OsFile share: the test hook and the names of
// temporary files. Not part of the core's interface.

#include "OsFile.h"

#include <string>

namespace valdrune::os::detail {

// What the test hook says about an operation; no fault when none is set.
Fault AskHook(OsOp op);

// Random characters for a temporary file's name; the file is created
// exclusively, so a clash only means another try.
std::string RandomSuffix();

// The name of a new temporary file for a save into `folder` by process `pid`.
std::string TempFileName(const std::string& folder, unsigned long pid);

// The process id in a temporary file's name, or 0 when `name` is not one of
// ours.
unsigned long TempFileOwner(std::string_view name);

// The folder part of a path, with its trailing separator ("" for a bare name).
std::string FolderOf(const std::string& path);

} // namespace valdrune::os::detail

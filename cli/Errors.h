#pragma once

// The two kinds of failure the command line reports besides the core's file
// errors. Each carries the whole message shown on stderr.

#include <stdexcept>
#include <string>

namespace valdrune::cli {

// The command line itself is wrong: an unknown option, a bad slot number, an
// unknown skill text. Exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The files are readable but unfit for the command: a save too short for the
// slot. Exit status 1, like a file error (and like the core's
// NoBackupFolderError).
class DataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace valdrune::cli

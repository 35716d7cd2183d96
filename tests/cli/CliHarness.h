#pragma once

// Runs valdrune-save's commands with their home and data folders inside the
// test's temporary folder, and captures what they print: in this process
// through cli::Run, or as the real executable in a child process for what
// only a process shows (its exit code, its own command line and console, a
// lock held by another process, a library loaded into it).

#include "RowName.h"
#include "SaveFixture.h"
#include "SystemCause.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valdrune::test {

using Bytes = std::vector<std::uint8_t>;

// The companion's --json output as read by a parser of its own: one that
// shares nothing with the writer it checks. Objects keep their members'
// order, which the output promises.
using Json = nlohmann::ordered_json;

// Throws nlohmann::json::parse_error for anything that is not strict JSON
// in valid UTF-8.
Json ParseJson(std::string_view text);

// The member names of an object, in order.
std::vector<std::string> Keys(const Json& object);

struct CliResult {
    int status = -1; // the exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

struct CliEnvironment {
    // Unset when nothing.
    std::optional<std::string> home;
    // Unset when empty. On Windows it is LOCALAPPDATA (and APPDATA).
    std::optional<std::string> xdgDataHome;
    // Where stdout goes instead of the capture file, e.g. /dev/full.
    std::optional<std::string> stdoutTo;
    // More variables, as "NAME=value"; each replaces an inherited one.
    std::vector<std::string> extra;
};

// The real executable in a child process.
CliResult RunCli(const std::vector<std::string>& args, const CliEnvironment& environment,
                 const std::filesystem::path& captureFolder);

// cli::Run in this process, with the home and data folders of `environment`
// set in this process's environment while it runs. What needs a process
// (`stdoutTo`, `extra`) throws std::logic_error.
CliResult RunInProcess(const std::vector<std::string>& args, const CliEnvironment& environment);

// The names of the files in `folder`, recursively, relative to it, without
// the records and lock files of backup histories; empty for a folder that
// does not exist.
std::vector<std::string> FilesUnder(const std::filesystem::path& folder);

// Every test gets a fresh folder with a copy of the sample save in it, a
// home folder and a data folder of its own.
class CliTest : public ::testing::Test {
protected:
    CliTest();

    // In this process.
    CliResult Run(const std::vector<std::string>& args) const;
    // The real executable.
    CliResult RunProcess(const std::vector<std::string>& args) const;

    // Where the editor's backups go with this test's environment.
    std::filesystem::path BackupFolder() const;
    // The copies in it, as "<history>/<copy>".
    std::vector<std::string> Backups() const { return FilesUnder(BackupFolder()); }

    // Writes `bytes` at `name` inside the test's folder, creating folders on
    // the way, and returns the path.
    std::string Put(const std::string& name, const Bytes& bytes) const;

    fixture::TempDir dir;
    fixture::TempDir capture; // stdout and stderr of the child; kept apart from dir
    Bytes sample;
    std::string samplePath;
    CliEnvironment environment;
};

using fixture::WithPreset;

} // namespace valdrune::test

#pragma once

// Runs the real valdrune-save in a child process, with its home and data
// folders inside the test's temporary folder, and captures what it prints.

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

CliResult RunCli(const std::vector<std::string>& args, const CliEnvironment& environment,
                 const std::filesystem::path& captureFolder);

// The names of the files in `folder`, recursively, relative to it, without
// the records and lock files of backup histories; empty for a folder that
// does not exist.
std::vector<std::string> FilesUnder(const std::filesystem::path& folder);

// Every test gets a fresh folder with a copy of the sample save in it, a
// home folder and a data folder of its own.
class CliTest : public ::testing::Test {
protected:
    CliTest();

    CliResult Run(const std::vector<std::string>& args) const;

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

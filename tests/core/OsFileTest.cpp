// The steps each file operation takes, in their order, as the test hook sees
// them: one policy in OsFile.cpp over either platform's system calls, so the
// same table holds on POSIX and on Windows.

#include "CoreFixture.h"

#include <filesystem>

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;
using Steps = std::vector<std::string>;

// Runs one file operation per row on a file in the test's folder and compares the recorded steps
// and the error with what the row expects. The hook and the callback before the rename append to
// one list, so their order relative to each other is checked too. The hook is already set when a
// row prepares its folder, so a preparation that passed through a hooked step would show up in the
// list.
struct Operation {
    const char* name;
    friend void PrintTo(const Operation& row, std::ostream* out) { *out << row.name; }
    // Prepares the folder and makes the call on the file "file.data" in it.
    std::function<std::error_code(const fixture::TempDir& dir, const os::BeforeRename& beforeRename)> run;
    // Names as os::OsOpName gives them, plus "before rename" from the callback; an empty list
    // means the operation ended before its first hooked step.
    Steps steps;
    // A portable condition, so that one row fits the error numbers of either platform; {} stands
    // for success.
    std::error_condition result;
    bool shortWrites = false; // the test hook halves every write
};

const Bytes Three{1, 2, 3};

// Drops the `replaced` result, since the rows compare only the error and the steps.
std::error_code Replace(const std::string& path, std::span<const std::uint8_t> bytes,
                        const os::BeforeRename& beforeRename) {
    bool replaced = false;
    return os::ReplaceFileDurably(path, bytes, replaced, beforeRename);
}

std::error_code Read(const std::string& path) {
    ByteBuffer out;
    return os::ReadRegularFile(path, out);
}

class StepOrderTest : public CoreTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(StepOrderTest, TakesItsStepsInOrder) {
    Steps steps;
    // Records the step before choosing its outcome, so a write that is cut short is listed as
    // well.
    os::SetFaultHookForTesting([&](os::OsOp op) {
        steps.emplace_back(os::OsOpName(op));
        return GetParam().shortWrites && op == os::OsOp::Write ? os::Fault{os::Fault::Kind::ShortWrite, 0}
                                                               : os::Fault{};
    });
    const os::BeforeRename beforeRename = [&] {
        steps.emplace_back("before rename");
        // No error, so the replace goes on to its rename.
        return std::error_code{};
    };
    // This call fills `steps`, so it has to come before the comparison of the lists.
    EXPECT_EQ(GetParam().run(dir, beforeRename).default_error_condition(), GetParam().result);
    EXPECT_EQ(steps, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, StepOrderTest,
    ::testing::Values(
        Operation{"ReplaceOfAFile",
                  [](const fixture::TempDir& dir, const os::BeforeRename& beforeRename) {
                      fixture::WriteFile(dir.file("file.data"), Bytes{9});
                      return Replace(dir.file("file.data"), Three, beforeRename);
                  },
                  {"create temporary", "write", "flush", "close", "before rename", "rename", "flush folder"},
                  {}},
        Operation{"ReplaceOfANewName",
                  [](const fixture::TempDir& dir, const os::BeforeRename& beforeRename) {
                      return Replace(dir.file("file.data"), Three, beforeRename);
                  },
                  {"create temporary", "write", "flush", "close", "before rename", "rename", "flush folder"},
                  {}},
        Operation{"ReplaceWithNoBytesWritesNone",
                  [](const fixture::TempDir& dir, const os::BeforeRename& beforeRename) {
                      // With an empty span there is nothing to write, yet the temporary file is
                      // still flushed, closed and renamed into place.
                      return Replace(dir.file("file.data"), {}, beforeRename);
                  },
                  {"create temporary", "flush", "close", "before rename", "rename", "flush folder"},
                  {}},
        Operation{"ReplaceWritesOnAfterShortWrites",
                  [](const fixture::TempDir& dir, const os::BeforeRename& beforeRename) {
                      // The first write leaves part of the three bytes over, so a second one must
                      // follow before the flush.
                      return Replace(dir.file("file.data"), Three, beforeRename);
                  },
                  {"create temporary", "write", "write", "flush", "close", "before rename", "rename",
                   "flush folder"},
                  {},
                  true},
        Operation{"ReplaceOfAFolderTakesNoStep",
                  [](const fixture::TempDir& dir, const os::BeforeRename& beforeRename) {
                      // The folder is refused before a temporary file is made, so the callback
                      // does not run either.
                      fs::create_directory(dir.path() / "file.data");
                      return Replace(dir.file("file.data"), Three, beforeRename);
                  },
                  {},
                  std::errc::is_a_directory},
        Operation{"CreateOfAFile",
                  [](const fixture::TempDir& dir, const os::BeforeRename&) {
                      // Creating takes no callback, so no "before rename" stands between the close
                      // and the rename.
                      return os::CreateFileDurably(dir.file("file.data"), Three);
                  },
                  {"create", "write", "flush", "close", "rename", "flush folder"},
                  {}},
        Operation{"CreateOverAFileTakesNoStep",
                  [](const fixture::TempDir& dir, const os::BeforeRename&) {
                      fixture::WriteFile(dir.file("file.data"), Bytes{9});
                      return os::CreateFileDurably(dir.file("file.data"), Three);
                  },
                  {},
                  std::errc::file_exists},
        Operation{"ReadOfAFileIsOneRead",
                  [](const fixture::TempDir& dir, const os::BeforeRename&) {
                      // The three bytes arrive in a single read, with no further read to find the
                      // end.
                      fixture::WriteFile(dir.file("file.data"), Three);
                      return Read(dir.file("file.data"));
                  },
                  {"open", "read"},
                  {}},
        Operation{"ReadOfAnEmptyFileIsOneRead",
                  [](const fixture::TempDir& dir, const os::BeforeRename&) {
                      fixture::WriteFile(dir.file("file.data"), Bytes{});
                      return Read(dir.file("file.data"));
                  },
                  {"open", "read"},
                  {}},
        Operation{"ReadOfAFolderReadsNothing",
                  [](const fixture::TempDir& dir, const os::BeforeRename&) {
                      // Unlike the replace, reading finds out about the folder only after the open
                      // step, and stops before any read.
                      fs::create_directory(dir.path() / "file.data");
                      return Read(dir.file("file.data"));
                  },
                  {"open"},
                  std::errc::is_a_directory}),
    fixture::RowName{});

} // namespace
} // namespace valdrune::test

#pragma once

#include "OsFile.h"
#include "RowName.h"
#include "SaveData.h"
#include "SaveFixture.h"
#include "SystemCause.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace valdrune::test {

using fixture::CauseText;
using fixture::SystemCause;
using Bytes = std::vector<std::uint8_t>;

// Every test starts from a fresh folder holding a copy of the sample save.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        sample = fixture::SampleSave();
        samplePath = dir.file("sample.data");
        fixture::WriteFile(samplePath, sample);
    }
    void TearDown() override { os::SetFaultHookForTesting({}); }

    // For the tests of the value layer: the bytes to save and the folder for
    // the copies ("" keeps none), and the save of them.
    std::string Save(const std::string& path) { return WriteSaveFile(path, bytes, backupFolder); }

    fixture::TempDir dir;
    Bytes sample;
    std::string samplePath;
    ByteBuffer bytes;
    std::string backupFolder;
};

inline Bytes AsBytes(const ByteBuffer& buffer) {
    return {buffer.begin(), buffer.end()};
}

// Runs `f` and returns the text of the FileError it throws ("" when none).
template <typename F> std::string ErrorText(F&& f) {
    try {
        f();
    } catch (const FileError& error) {
        return error.what();
    }
    return {};
}

#ifndef _WIN32
// The user that ErrorTextAsUser runs as when the tests run as root.
inline constexpr uid_t UnprivilegedUser = 65534; // nobody
#endif

// Gives `path` and everything below it to the user ErrorTextAsUser runs as,
// so that it may write there; for tests that must fail for another reason
// than an unwritable folder. Nothing to do when the tests do not run as root.
inline void GiveToTestUser([[maybe_unused]] const std::filesystem::path& path) {
#ifndef _WIN32
    if (::geteuid() != 0) {
        return;
    }
    if (::chown(path.c_str(), UnprivilegedUser, UnprivilegedUser) != 0) {
        throw std::runtime_error("chown failed: " + path.string());
    }
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
            if (::lchown(entry.path().c_str(), UnprivilegedUser, UnprivilegedUser) != 0) {
                throw std::runtime_error("chown failed: " + entry.path().string());
            }
        }
    }
#endif
}

// ErrorText for a user without special rights. Root may write read-only
// files and folders, so as root `f` runs in a child process that has given
// up root for the "nobody" user; the text comes back through a pipe.
template <typename F> std::string ErrorTextAsUser(F&& f) {
#ifdef _WIN32
    // Windows' read-only attribute holds for every user.
    return ErrorText(f);
#else
    if (::geteuid() != 0) {
        return ErrorText(f);
    }
    int channel[2];
    if (::pipe(channel) != 0) {
        return "pipe failed";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string text = "could not drop root";
        if (::setgroups(0, nullptr) == 0 && ::setgid(UnprivilegedUser) == 0 &&
            ::setuid(UnprivilegedUser) == 0) {
            text = ErrorText(f);
        }
        const ssize_t written = ::write(channel[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
#endif
}

} // namespace valdrune::test

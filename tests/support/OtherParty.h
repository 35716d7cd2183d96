#pragma once

// What another program or another user does to a save's files, for the tests
// of the reasons a save gives when they stand in its way: another program
// holds the lock of the save's history, or the files are another user's.

#include "Utf8Path.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace valdrune::fixture {

// The lock file at `path`, locked through a handle of its own as another of
// our programs locks it, until the object goes away: a lock this process
// takes through the core is a second lock on the file and waits for it.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) {
#ifdef _WIN32
        handle_ = ::CreateFileW(PathFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                0, nullptr);
        OVERLAPPED whole{};
        if (handle_ == INVALID_HANDLE_VALUE ||
            !::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
            throw std::runtime_error("cannot lock " + path);
        }
#else
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            throw std::runtime_error("cannot lock " + path);
        }
#endif
    }
    ~HeldLock() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
#else
        if (fd_ >= 0) {
            ::close(fd_);
        }
#endif
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

#ifndef _WIN32
// The user the tests act as where they need one without special rights:
// root may list and write folders whose permission bits forbid it.
inline constexpr uid_t UnprivilegedUid = 65534; // nobody

// Whether the tests run as root, and so act as UnprivilegedUid for what a
// user without special rights meets.
inline bool RunningAsRoot() {
    return ::geteuid() == 0;
}

// Gives `path` and everything below it to UnprivilegedUid when the tests run
// as root; otherwise the tests' own user owns them already.
inline void GiveToUnprivilegedUser(const std::filesystem::path& path) {
    if (!RunningAsRoot()) {
        return;
    }
    const auto give = [](const std::filesystem::path& p) {
        if (::lchown(p.c_str(), UnprivilegedUid, UnprivilegedUid) != 0) {
            throw std::runtime_error("chown failed: " + p.string());
        }
    };
    give(path);
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
            give(entry.path());
        }
    }
}

// This process acts as UnprivilegedUid while the object lives, when it runs
// as root; the effective user only, so that root comes back at the end.
class AsUnprivilegedUser {
public:
    AsUnprivilegedUser() : switched_(RunningAsRoot()) {
        if (switched_ && ::seteuid(UnprivilegedUid) != 0) {
            throw std::runtime_error("seteuid failed");
        }
    }
    ~AsUnprivilegedUser() {
        if (switched_) {
            [[maybe_unused]] const int back = ::seteuid(0);
        }
    }
    AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
    AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

private:
    bool switched_;
};
#endif

} // namespace valdrune::fixture

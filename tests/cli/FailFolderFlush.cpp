// Loaded into valdrune-save with LD_PRELOAD: a folder that cannot be flushed.
// fsync on the folder VALDRUNE_TEST_FAIL_FLUSH_OF fails with EIO, as it may
// on a failing disk, after the rename into it is done.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    const char* folder = std::getenv("VALDRUNE_TEST_FAIL_FLUSH_OF");
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target);
    if (folder != nullptr && length > 0 && std::string(target, static_cast<std::size_t>(length)) == folder) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

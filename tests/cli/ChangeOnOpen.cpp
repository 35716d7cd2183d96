// Loaded into valdrune-save with LD_PRELOAD: plays a program that takes no
// lock (the game) and writes the save while valdrune-save works on it. On the
// n-th open of the file VALDRUNE_TEST_CHANGE (n from VALDRUNE_TEST_CHANGE_AT),
// it first writes the byte 0x5A at offset 1000 of that file (or, with
// VALDRUNE_TEST_CHANGE_TRUNCATE_TO, cuts the file to that many bytes) and
// creates the file VALDRUNE_TEST_CHANGE_MARK, so that the test knows it did.
// With VALDRUNE_TEST_CHANGE_ON_FLUSH, the n-th flush of any file (fsync)
// makes the change instead of the n-th open: the moments between the copy,
// the temporary file and the rename.

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using OpenFunction = int (*)(const char*, int, ...);
using FlushFunction = int (*)(int);
using OpenAtFunction = int (*)(int, const char*, int, ...);

OpenFunction RealOpen() {
    static const auto real = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, "open"));
    return real;
}

// Counts the opens of the target, or the flushes, and makes the change at
// the chosen one.
void MaybeChange(const char* path, bool flush) {
    static int count = 0;
    const char* target = std::getenv("VALDRUNE_TEST_CHANGE");
    const char* at = std::getenv("VALDRUNE_TEST_CHANGE_AT");
    const char* mark = std::getenv("VALDRUNE_TEST_CHANGE_MARK");
    const bool onFlush = std::getenv("VALDRUNE_TEST_CHANGE_ON_FLUSH") != nullptr;
    if (target == nullptr || at == nullptr || mark == nullptr || flush != onFlush ||
        (!flush && std::strcmp(path, target) != 0) || ++count != std::atoi(at)) {
        return;
    }
    const int fd = RealOpen()(target, O_WRONLY | O_CLOEXEC);
    const unsigned char byte = 0x5A;
    const char* truncateTo = std::getenv("VALDRUNE_TEST_CHANGE_TRUNCATE_TO");
    const bool changed = truncateTo != nullptr ? fd >= 0 && ::ftruncate(fd, std::atol(truncateTo)) == 0
                                               : fd >= 0 && ::pwrite(fd, &byte, 1, 1000) == 1;
    if (changed) {
        ::close(RealOpen()(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

mode_t ModeArgument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    MaybeChange(path, false);
    return RealOpen()(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    MaybeChange(path, false);
    return RealOpen()(path, flags, mode);
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    MaybeChange(path, false);
    static const auto real = reinterpret_cast<OpenAtFunction>(::dlsym(RTLD_NEXT, "openat"));
    return real(folder, path, flags, mode);
}

extern "C" int fsync(int fd) {
    MaybeChange(nullptr, true);
    static const auto real = reinterpret_cast<FlushFunction>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

// Loaded into valdrune-save with LD_PRELOAD: plays a program that takes no
// lock (the game) and writes the save while valdrune-save works on it. On the
// n-th open of the file VALDRUNE_TEST_CHANGE (n from VALDRUNE_TEST_CHANGE_AT),
// it first writes the byte 0x5A at offset 1000 of that file and creates the
// file VALDRUNE_TEST_CHANGE_MARK, so that the test knows it did.

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

OpenFunction RealOpen() {
    static const auto real = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, "open"));
    return real;
}

void MaybeChange(const char* path) {
    static int opens = 0;
    const char* target = std::getenv("VALDRUNE_TEST_CHANGE");
    const char* at = std::getenv("VALDRUNE_TEST_CHANGE_AT");
    const char* mark = std::getenv("VALDRUNE_TEST_CHANGE_MARK");
    if (target == nullptr || at == nullptr || mark == nullptr || std::strcmp(path, target) != 0 ||
        ++opens != std::atoi(at)) {
        return;
    }
    const int fd = RealOpen()(target, O_WRONLY | O_CLOEXEC);
    const unsigned char byte = 0x5A;
    if (fd >= 0 && ::pwrite(fd, &byte, 1, 1000) == 1) {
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
    MaybeChange(path);
    return RealOpen()(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    MaybeChange(path);
    return RealOpen()(path, flags, mode);
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    MaybeChange(path);
    static const auto real = reinterpret_cast<OpenAtFunction>(::dlsym(RTLD_NEXT, "openat"));
    return real(folder, path, flags, mode);
}

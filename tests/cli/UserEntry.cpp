// Loaded into valdrune-save with LD_PRELOAD: plays the user database. The
// user's entry has the home folder VALDRUNE_TEST_PASSWD_HOME; without that
// variable the user has no entry at all, as for an account that only a
// container or a directory service knows.

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/types.h>

namespace {

passwd* Entry(uid_t uid) {
    const char* home = std::getenv("VALDRUNE_TEST_PASSWD_HOME");
    if (home == nullptr) {
        return nullptr;
    }
    static char name[] = "player";
    static char shell[] = "/bin/sh";
    static passwd entry{};
    entry.pw_name = name;
    entry.pw_uid = uid;
    entry.pw_dir = const_cast<char*>(home);
    entry.pw_shell = shell;
    return &entry;
}

} // namespace

extern "C" passwd* getpwuid(uid_t uid) {
    return Entry(uid);
}

extern "C" int getpwuid_r(uid_t uid, passwd* into, char*, size_t, passwd** result) {
    passwd* entry = Entry(uid);
    if (entry != nullptr) {
        *into = *entry;
    }
    *result = entry != nullptr ? into : nullptr;
    return 0;
}

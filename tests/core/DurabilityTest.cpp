// The flushes a save makes, seen at the system calls themselves: this test
// program defines fsync, rename and renameat2, which the core, linked in
// statically, then calls in place of the C library's; each records what it
// was called on and passes the call on to the real function.

#include "Backup.h"
#include "CoreFixture.h"

#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// The stream operator lets GoogleTest print the whole list of events when an order check fails,
// for example "rename(a -> b)".
struct Event {
    std::string call; // "fsync" or "rename"
    std::string path; // what was flushed, or what was renamed
    std::string to;   // the new name of a rename
    bool operator==(const Event&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Event& e) {
        return out << e.call << "(" << e.path << (e.to.empty() ? "" : " -> " + e.to) << ")";
    }
};

// Built on first use, so the list exists even if some start-up code calls a wrapper below before
// this file's globals are set up.
std::vector<Event>& Events() {
    static std::vector<Event> events;
    return events;
}

// Asks /proc for the name the open descriptor has at this moment. A temporary file flushed before
// its rename is therefore recorded under its temporary name, which is what the tests look for.
std::string PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target);
    // readlink adds no terminator, so the length it returns bounds the string; a failure gives
    // "?".
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?";
}

template <typename F> F Real(const char* name) {
    // RTLD_NEXT looks past this program's own definition to the next one, the C library's. An
    // ordinary lookup would find the wrapper again, which would call itself without end.
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
    // Recorded before the real call is made, so the list holds attempts in order, whether or not
    // they succeed.
    Events().push_back({"fsync", PathOf(fd), {}});
    static const auto real = Real<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    Events().push_back({"rename", from, to});
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    // Logged under the same name as a plain rename, so the tests hold whichever of the two calls a
    // save uses. The folder descriptors are not recorded; the tests match on the paths as they
    // were passed.
    Events().push_back({"rename", from, to});
    static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return real(fromDir, from, toDir, to, flags);
}

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;

class DurabilityTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // /proc reports paths with symbolic links resolved, so the folder is made canonical too;
        // otherwise a temporary folder reached through a link would match no flush.
        folder = fs::canonical(dir.path()).string();
        target = folder + "/target.data";
        fixture::WriteFile(target, Bytes{1, 2, 3});
        bytes.assign({4, 5, 6, 7});
        // Comes last, so that nothing done during set-up counts as part of the save.
        Events().clear();
    }
    // The events that name `path` as flushed or renamed, in their order.
    static std::vector<std::size_t> Where(const std::string& call, const std::string& path) {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < Events().size(); ++i) {
            // `to` is empty for a flush, so a flush matches by its path and a rename by either
            // end. The results are positions in Events(), and comparing two of them compares their
            // times.
            if (Events()[i].call == call && (Events()[i].path == path || Events()[i].to == path)) {
                at.push_back(i);
            }
        }
        return at;
    }

    std::string folder;
    std::string target;
};

TEST_F(DurabilityTest, ReplaceFlushesTheNewFileBeforeTheRenameAndTheFolderAfterIt) {
    Save(target);
    const auto renames = Where("rename", target);
    ASSERT_EQ(renames.size(), 1u) << ::testing::PrintToString(Events());
    const Event& rename = Events()[renames[0]];
    // A rename replaces its target in one step only within one file system, so the new file has to
    // be made beside the target.
    EXPECT_EQ(fs::path(rename.path).parent_path(), folder);

    const auto fileFlushes = Where("fsync", rename.path);
    ASSERT_EQ(fileFlushes.size(), 1u)
        << "the temporary file is flushed once: " << ::testing::PrintToString(Events());
    // The order wanted is, for example, file flush at 0, rename at 1, folder flush at 2. A rename
    // ahead of the file flush could leave the new name on missing data after a power cut.
    EXPECT_LT(fileFlushes[0], renames[0]);
    const auto folderFlushes = Where("fsync", folder);
    ASSERT_EQ(folderFlushes.size(), 1u) << ::testing::PrintToString(Events());
    EXPECT_GT(folderFlushes[0], renames[0]);
}

TEST_F(DurabilityTest, CopyIsFlushedBeforeItTakesItsNameAndItsFolderAfter) {
    const std::string backups = folder + "/backups";
    backupFolder = backups;
    Save(target);
    // The test does not choose the copy's name, so it asks the history for it and takes the folder
    // to watch from that path.
    const auto copies = SaveHistory(RealSavePath(target), backupFolder, false).Copies();
    ASSERT_EQ(copies.size(), 1u);
    const std::string copy = copies[0].path;
    const std::string history = fs::path(copy).parent_path().string();

    const auto named = Where("rename", copy);
    ASSERT_EQ(named.size(), 1u) << ::testing::PrintToString(Events());
    const Event& rename = Events()[named[0]];
    EXPECT_EQ(fs::path(rename.path).parent_path(), history);
    const auto copyFlushes = Where("fsync", rename.path);
    ASSERT_EQ(copyFlushes.size(), 1u) << ::testing::PrintToString(Events());
    EXPECT_LT(copyFlushes[0], named[0]);
    const auto replaced = Where("rename", target);
    ASSERT_EQ(replaced.size(), 1u);
    const auto folderFlushes = Where("fsync", history);
    // The history folder may be flushed at other times too, so the first flush after the copy's
    // rename is the one that counts.
    const auto after = std::find_if(folderFlushes.begin(), folderFlushes.end(),
                                    [&](std::size_t at) { return at > named[0]; });
    ASSERT_NE(after, folderFlushes.end()) << ::testing::PrintToString(Events());
    EXPECT_GT(replaced[0], *after) << "the copy is durable before the target is replaced";
}

} // namespace
} // namespace valdrune::test

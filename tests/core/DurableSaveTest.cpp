/*
 * Saves to many kinds of path and checks two things each time: the error text the caller gets and
 * what is left on disk. The fixture gives each test a target with four old bytes and an image that
 * differs from it, so a file read back is plainly old or new. Tests of failure expect the old
 * content, or no file at all, and many also look for leftover temporary files. The last groups put
 * faults into the save through a hook, which CoreTest removes after each test, and try the limits
 * of size and name length.
 */
#include "CoreFixture.h"

#include <filesystem>
#include <sys/stat.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;
using fixture::ReadFile;
using fixture::WriteFile;

// Names in the folder other than the ones the test made itself.
std::vector<std::string> TempFilesIn(const fs::path& folder) {
    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Other names are passed over, and subfolders are not searched, so a test that saves
        // elsewhere has to ask about that folder itself.
        if (name.starts_with(os::TempFilePrefix)) {
            leftovers.push_back(name);
        }
    }
    return leftovers;
}

// libstdc++'s std::filesystem makes no symbolic links on Windows, where
// making one also needs a right that users lack outside developer mode.
#ifdef _WIN32
#define SKIP_WITHOUT_SYMBOLIC_LINKS() GTEST_SKIP() << "no symbolic links through std::filesystem on Windows"
#else
// An expression that does nothing, so the macro can be used as a statement with its semicolon on
// either platform.
#define SKIP_WITHOUT_SYMBOLIC_LINKS() static_cast<void>(0)
#endif

class SaveTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        bytes = LoadSaveFile(samplePath);
        WriteByte(bytes, 351, 7); // the bytes now differ from every file on disk
        // Kept as a plain byte vector because ReadFile's result is compared with it directly.
        image = AsBytes(bytes);
        oldBytes = Bytes{1, 2, 3, 4};
        target = dir.file("target.data");
        WriteFile(target, oldBytes);
    }

    // The path is quoted as the caller gave it: a failed save through a link names the link.
    std::string CreateText(const std::string& path, const std::string& cause) {
        return "Cannot create file \"" + path + "\". " + cause;
    }

    Bytes image;
    Bytes oldBytes;
    std::string target;
};

TEST_F(SaveTest, ReplacesTheTargetWithTheImage) {
    Save(target);
    EXPECT_EQ(ReadFile(target), image);
    EXPECT_TRUE(TempFilesIn(dir.path()).empty());
}

TEST_F(SaveTest, MissingFolderFailsAndCreatesNothing) {
    const std::string path = dir.file("no-such-folder/target.data");
    EXPECT_EQ(ErrorText([&] { Save(path); }), CreateText(path, CauseText(SystemCause::PathNotFound)));
    EXPECT_FALSE(fs::exists(dir.path() / "no-such-folder"));
}

// The rename must not be tried on a folder, and the temporary file must be gone even though the
// save was refused.
TEST_F(SaveTest, DirectoryAsTargetFailsAndStaysADirectory) {
    const std::string path = dir.file("folder.data");
    fs::create_directory(path);
    EXPECT_EQ(ErrorText([&] { Save(path); }), CreateText(path, CauseText(SystemCause::IsADirectory)));
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(TempFilesIn(dir.path()).empty());
}

// Opening a FIFO for writing waits until someone reads from it, so a save that simply opened its
// target would hang here. The expected cause means "not a regular file".
TEST_F(SaveTest, FifoAsTargetFailsWithoutBlocking) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFOs in its file system (devices are tested with NUL and CON)";
#else
    const std::string path = dir.file("pipe.data");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(ErrorText([&] { Save(path); }), CreateText(path, "不是普通文件"));
    EXPECT_TRUE(fs::is_fifo(path));
    EXPECT_TRUE(TempFilesIn(dir.path()).empty());
#endif
}

#ifdef _WIN32
// Windows' devices have names in every folder; saving over one would hand the
// bytes to the device.
TEST_F(SaveTest, DeviceNamesAsTargetFail) {
    // Windows matches device names without regard to case and also inside a folder, hence "nul"
    // and the full path.
    for (const std::string& name : std::vector<std::string>{"NUL", "CON", "nul", dir.file("NUL")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ErrorText([&] { Save(name); }), CreateText(name, "不是普通文件"));
    }
    EXPECT_TRUE(TempFilesIn(dir.path()).empty());
}

// A save keeps the attributes a user set on the file; a read-only one is
// refused as POSIX refuses a file without write permission.
TEST_F(SaveTest, KeepsTheTargetsHiddenAndSystemAttributes) {
    const std::wstring wide = PathFromUtf8(target).wstring();
    constexpr DWORD Set = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), Set));
    Save(target);
    // READONLY is in the mask but not in Set, so equality also shows that the save did not make
    // the file read-only. Attributes outside the mask are ignored.
    EXPECT_EQ(::GetFileAttributesW(wide.c_str()) & (Set | FILE_ATTRIBUTE_READONLY), Set);
    EXPECT_EQ(ReadFile(target), image);
    EXPECT_TRUE(TempFilesIn(dir.path()).empty());
}

TEST_F(SaveTest, NewFileHasNoSpecialAttributes) {
    const std::string path = dir.file("new.data");
    Save(path);
    const DWORD attributes = ::GetFileAttributesW(PathFromUtf8(path).wstring().c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY), 0u);
}

// The \\?\ form takes paths past MAX_PATH (260 characters), which Windows
// otherwise refuses.
TEST_F(SaveTest, PathsLongerThanMaxPath) {
    fs::path folder = dir.path();
    for (int i = 0; i < 4; ++i) {
        // Each level adds 84 characters and a separator, so four levels add 340 to the length of
        // the temporary folder's own path.
        folder /= PathFromUtf8("存档目录" + std::string(80, 'd'));
        fs::create_directory(folder);
    }
    const std::string path = Utf8FromPath(folder / "long.data");
    ASSERT_GT(folder.wstring().size(), 300u);
    Save(path);
    EXPECT_EQ(ReadFile(path), image);
    // The first save created the file; this one takes the other route and replaces an existing
    // file at the same long path.
    Save(path);
    EXPECT_EQ(ReadByte(LoadSaveFile(path), 351), 7);
}
#endif

TEST_F(SaveTest, ReadOnlyTargetFailsWithPermissionDenied) {
    // On Windows this sets the read-only attribute.
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Root is not held back by permission bits, so the save runs as an ordinary user. The checks
    // below run in this process and can read the file either way.
    EXPECT_EQ(ErrorTextAsUser([&] { Save(target); }),
              CreateText(target, CauseText(SystemCause::AccessDenied)));
    EXPECT_EQ(ReadFile(target), oldBytes);
    EXPECT_TRUE(TempFilesIn(dir.path()).empty());
}

// Renaming over a read-only file succeeds wherever the folder may be written,
// so only the save's own check refuses it: the user here owns the folder.
TEST_F(SaveTest, ReadOnlyTargetInAFolderTheUserMayWriteIsRefused) {
    const fs::path folder = dir.path() / "mine";
    fs::create_directory(folder);
    const std::string path = (folder / "target.data").string();
    WriteFile(path, oldBytes);
    ::chmod(path.c_str(), 0444);
    // The user now owns the file as well, but mode 0444 gives not even the owner the right to
    // write, so the refusal must still come.
    GiveToTestUser(folder);
    EXPECT_EQ(ErrorTextAsUser([&] {
                  WriteFile(folder / "probe", Bytes{1}); // the folder may be written
                  fs::remove(folder / "probe");
                  Save(path);
              }),
              CreateText(path, CauseText(SystemCause::AccessDenied)));
    EXPECT_EQ(ReadFile(path), oldBytes);
    EXPECT_TRUE(TempFilesIn(folder).empty());
}

TEST_F(SaveTest, ReadOnlyFolderFailsWithPermissionDenied) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows' read-only attribute on a folder does not stop files being made in it";
#else
    const fs::path folder = dir.path() / "locked";
    fs::create_directory(folder);
    const std::string path = (folder / "new.data").string();
    ::chmod(folder.c_str(), 0555);
    // Mode 0555 lets the user enter and list the folder but not add a name to it, so neither a
    // temporary file nor the target can be made.
    EXPECT_EQ(ErrorTextAsUser([&] { Save(path); }), CreateText(path, CauseText(SystemCause::AccessDenied)));
    EXPECT_FALSE(fs::exists(path));
#endif
}

TEST_F(SaveTest, KeepsTheTargetsPermissionBits) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no permission bits (the attributes are tested instead)";
#else
    ::chmod(target.c_str(), 0640);
    Save(target);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. 0640 is not what a new file
    // gets under the common umask 022, so a save that forgot to carry the mode over would show.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(target), image);
#endif
}

TEST_F(SaveTest, NewFileGetsTheUsualPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no permission bits and there is no umask";
#else
    // The umask belongs to the whole process, so it is fixed for this one save and then put back.
    // With 022 a new file gets 0666 less the write bits of group and others, 0644.
    const mode_t mask = ::umask(022);
    const std::string path = dir.file("new.data");
    Save(path);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
#endif
}

TEST_F(SaveTest, SymbolicLinkKeepsTheLinkAndReplacesItsFile) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    const std::string link = dir.file("link.data");
    fs::create_symlink("target.data", link); // relative, as users make them
    // The link's text is relative to the folder the link is in, not to the working directory, so
    // the save has to resolve it from there. Renaming over the link itself would turn it into a
    // plain file and leave target.data old.
    Save(link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "target.data");
    EXPECT_EQ(ReadFile(target), image);
}

TEST_F(SaveTest, ChainOfLinksAcrossFolders) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    fs::create_directory(dir.path() / "real");
    const std::string real = dir.file("real/save.data");
    WriteFile(real, oldBytes);
    fs::create_symlink(real, dir.path() / "hop.data");
    fs::create_symlink("hop.data", dir.path() / "link.data");
    // Goes from link.data to hop.data in the same folder, then by an absolute path to
    // real/save.data. The temporary file belongs beside that last file, so "real" is the folder
    // searched for leftovers.
    Save(dir.file("link.data"));
    EXPECT_EQ(ReadFile(real), image);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "hop.data"));
    EXPECT_TRUE(TempFilesIn(dir.path() / "real").empty());
}

TEST_F(SaveTest, DanglingLinkCreatesTheFileItPointsTo) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    const std::string link = dir.file("link.data");
    fs::create_symlink("made.data", link);
    // The link is followed although nothing is at its end: the file appears under the name the
    // link holds, and the link stays.
    Save(link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(dir.file("made.data")), image);
}

TEST_F(SaveTest, LinkLoopFails) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    const std::string link = dir.file("loop.data");
    // The link names itself, so following it never reaches a file; the save has to give up with
    // the system's text for that.
    fs::create_symlink("loop.data", link);
    EXPECT_EQ(ErrorText([&] { Save(link); }), CreateText(link, "Too many levels of symbolic links"));
}

TEST_F(SaveTest, LinkAsTheOpenedSaveIsRead) {
    SKIP_WITHOUT_SYMBOLIC_LINKS();
    const std::string link = dir.file("link.data");
    fs::create_symlink("sample.data", link);
    // Byte 351 was changed in memory only, so the link must yield the sample's own value and not
    // the 7 from SetUp.
    EXPECT_EQ(ReadByte(LoadSaveFile(link), 351), sample[351]);
}

TEST_F(SaveTest, ShortWritesAreCompleted) {
    os::SetFaultHookForTesting([](os::OsOp op) {
        // Each write is cut short, not just the first, so the save has to go on from where the
        // last one stopped until the whole image is out.
        return op == os::OsOp::Write ? os::Fault{os::Fault::Kind::ShortWrite, 0} : os::Fault{};
    });
    Save(target);
    EXPECT_EQ(ReadFile(target), image);
}

// Every operating-system call of a save, failed in turn: the target keeps its
// old bytes and the caller gets the cause, or, once the rename is done, it has
// the new ones whole and the save succeeds; no temporary file is left.
TEST_F(SaveTest, EveryFailingStepKeepsTheTargetWhole) {
    // A first save with a hook that lets everything pass records which calls are made. It replaces
    // an existing file, as the trials below do, so that step n means the same call in each.
    std::vector<os::OsOp> steps;
    os::SetFaultHookForTesting([&](os::OsOp op) {
        steps.push_back(op);
        return os::Fault{};
    });
    WriteFile(dir.file("probe.data"), oldBytes);
    Save(dir.file("probe.data"));
    // Guards against a hook that is never called: with an empty list the loop below would pass
    // without testing anything.
    ASSERT_GE(steps.size(), 6u);

    for (std::size_t failAt = 0; failAt < steps.size(); ++failAt) {
        SCOPED_TRACE(std::string("failing step ") + std::to_string(failAt) + ": " +
                     os::OsOpName(steps[failAt]));
        WriteFile(target, oldBytes);
        std::size_t call = 0;
        os::SetFaultHookForTesting([&](os::OsOp) {
            // Fails one call and lets the rest through, clean-up included. With failAt 2 the
            // counter passes 0 and 1, fails the third call, and later calls succeed.
            return call++ == failAt ? os::Fault{os::Fault::Kind::Fail, ENOSPC} : os::Fault{};
        });
        const std::string text = ErrorText([&] { Save(target); });
        const Bytes now = ReadFile(target);
        // The folder flush comes after the rename, when the old bytes can no longer be kept, so a
        // failure there is not reported to the caller.
        if (steps[failAt] == os::OsOp::FlushFolder) {
            // The rename is done: the save holds the new bytes, whole.
            EXPECT_EQ(text, "");
            EXPECT_EQ(now, image);
        } else {
            EXPECT_EQ(text, CreateText(target, CauseText(SystemCause::DiskFull)));
            EXPECT_EQ(now, oldBytes);
        }
        EXPECT_TRUE(TempFilesIn(dir.path()).empty());
    }
}

// Zero bytes is a valid image, and the target's four old bytes must not survive it.
TEST_F(SaveTest, EmptyImageWritesAnEmptyFile) {
    bytes.clear();
    Save(target);
    EXPECT_TRUE(ReadFile(target).empty());
}

TEST_F(SaveTest, LongFileNames) {
    // A temporary name made by adding to this one would be too long for the file system, so the
    // save cannot build it that way.
    const std::string name = std::string(250, 'a') + ".data"; // 255 bytes, the longest a name may be
    const std::string path = dir.file(name);
    Save(path);
    EXPECT_EQ(ReadFile(path), image);
    // The limit counts bytes on common POSIX file systems, and each of the two Chinese characters
    // takes three in UTF-8, which again makes 255.
    const std::string chinese = dir.file("存档" + std::string(243, 'b') + ".data"); // 6 + 243 + 5 bytes
    Save(chinese);
    EXPECT_EQ(ReadByte(LoadSaveFile(chinese), 351), 7);
}

} // namespace
} // namespace valdrune::test

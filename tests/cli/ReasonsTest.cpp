// The reasons of valdrune-save's own for a save it cannot make, as the console
// shows them: in Chinese, inside "Cannot open file "…". " or "Cannot create
// file "…". ", byte for byte. Each row makes the situation on disk (or the
// system call fails through the fault hook), runs the command in this
// process and checks its whole error output, and that the save kept its bytes.

#include "Backup.h"
#include "CliHarness.h"
#include "OsFile.h"
#include "OtherParty.h"
#include "Utf8Path.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <stdexcept>

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;

// The one history in `backups`, as the core names it in its messages; ""
// when a failed save left none.
std::string OnlyHistory(const fs::path& backups) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(backups)) {
        found.push_back(Utf8FromPath(entry.path()));
    }
    if (found.empty()) {
        return {};
    }
    if (found.size() != 1) {
        throw std::runtime_error("expected one history in " + Utf8FromPath(backups));
    }
    return found.front();
}

// Fails the n-th durable create (a history's record, or a copy) with ENOSPC.
void FailCreate(int n) {
    os::SetFaultHookForTesting([n, seen = 0](os::OsOp op) mutable {
        return op == os::OsOp::CreateNew && ++seen == n ? os::Fault{os::Fault::Kind::Fail, ENOSPC}
                                                        : os::Fault{};
    });
}

// Where a row makes its situation.
struct Situation {
    std::string save;
    fs::path folder;  // the test's own, which holds the save
    fs::path backups; // the per-user backup folder
    // An in-place preset, which makes the save's history and keeps a copy.
    std::function<void()> saveOnce;
};

// What a row holds while the command runs (a lock, a folder to put back);
// nothing for most.
using Held = std::shared_ptr<void>;

struct ReasonCase {
    const char* name;
    friend void PrintTo(const ReasonCase& row, std::ostream* out) { *out << row.name; }
    std::function<Held(const Situation&)> arrange;
    // After "valdrune-save"; SAVE stands for the save, DEVICE for a device.
    std::vector<std::string> args;
    // The whole error output; {save} and {history} stand for the save and
    // its history's folder.
    std::string err;
    // Whether the command runs as a user without special rights.
    bool asUnprivilegedUser = false;
};

#ifdef _WIN32
const std::string Device = "NUL";
#else
const std::string Device = "/dev/zero";
#endif

std::string Replaced(std::string text, const std::string& key, const std::string& value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
    }
    return text;
}

class ReasonsTest : public CliTest, public ::testing::WithParamInterface<ReasonCase> {
protected:
    ~ReasonsTest() override { os::SetFaultHookForTesting({}); }
};

TEST_P(ReasonsTest, TheConsoleShowsTheReasonInChinese) {
    const ReasonCase& row = GetParam();
    const Situation situation{
        samplePath, dir.path(), BackupFolder(), [&] {
            ASSERT_EQ(Run({"preset", samplePath, "--slot", "0", "--in-place"}).status, 0);
        }};
    std::vector<std::string> args;
    for (const std::string& arg : row.args) {
        args.push_back(arg == "SAVE" ? samplePath : arg == "DEVICE" ? Device : arg);
    }
    CliResult result;
    Bytes before;
    {
        const Held held = row.arrange(situation);
        ASSERT_FALSE(HasFatalFailure());
        before = fixture::ReadFile(samplePath);
#ifndef _WIN32
        if (row.asUnprivilegedUser) {
            const fixture::AsUnprivilegedUser user;
            result = Run(args);
        } else
#endif
        {
            result = Run(args);
        }
        os::SetFaultHookForTesting({});
    }
    const std::string history = fs::exists(BackupFolder()) ? OnlyHistory(BackupFolder()) : std::string();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, Replaced(Replaced(row.err, "{save}", samplePath), "{history}", history));
    EXPECT_EQ(fixture::ReadFile(samplePath), before);
}

const std::vector<std::string> InPlacePreset{"preset", "SAVE", "--slot", "0", "--in-place"};
const std::string DiskFull = fixture::CauseText(fixture::SystemCause::DiskFull);

std::vector<ReasonCase> Cases() {
    std::vector<ReasonCase> cases{
        {"AnotherProgramHoldsTheLock",
         [](const Situation& s) -> Held {
             return std::make_shared<fixture::HeldLock>(
                 SaveHistory(RealSavePath(s.save), Utf8FromPath(s.backups), true).LockPath());
         },
         InPlacePreset, "Cannot create file \"{save}\". 另一个程序正在使用这个存档\n"},
        {"ADeviceAsTheSave",
         [](const Situation&) { return Held(); },
         {"show", "DEVICE", "0"},
         "Cannot open file \"" + Device + "\". 不是普通文件\n"},
        {"ADeviceAsTheTarget",
         [](const Situation&) { return Held(); },
         {"preset", "SAVE", "--slot", "0", "--output", "DEVICE"},
         "Cannot create file \"" + Device + "\". 不是普通文件\n"},
        {"TheHistorysRecordCannotBeWritten",
         [](const Situation&) {
             FailCreate(1);
             return Held();
         },
         InPlacePreset,
         "Cannot create file \"{save}\". 无法保留副本：无法创建备份文件夹“{history}”：" + DiskFull + "\n"},
        {"TheCopyCannotBeWritten",
         [](const Situation& s) {
             s.saveOnce();
             FailCreate(1);
             return Held();
         },
         InPlacePreset,
         "Cannot create file \"{save}\". 无法保留副本：无法写入备份文件夹“{history}”：" + DiskFull + "\n"},
    };
#ifndef _WIN32 // no symbolic links, owners or permission bits of this kind there
    cases.push_back(
        {"TheHistoryIsASymbolicLink",
         [](const Situation& s) {
             s.saveOnce();
             const fs::path history = PathFromUtf8(OnlyHistory(s.backups));
             fs::rename(history, s.folder / "elsewhere");
             fs::create_symlink(s.folder / "elsewhere", history);
             return Held();
         },
         InPlacePreset,
         "Cannot create file \"{save}\". 无法保留副本：无法使用备份文件夹“{history}”：是一个符号链接\n"});
    if (fixture::RunningAsRoot()) {
        cases.push_back(
            {"TheHistoryIsAnotherUsers",
             [](const Situation& s) {
                 s.saveOnce();
                 fixture::GiveToUnprivilegedUser(PathFromUtf8(OnlyHistory(s.backups)));
                 return Held();
             },
             InPlacePreset,
             "Cannot create file \"{save}\". 无法保留副本：无法使用备份文件夹“{history}”：属于另一个用户\n"});
    }
    cases.push_back({"TheHistoryCannotBeListed",
                     [](const Situation& s) {
                         s.saveOnce();
                         const fs::path history = PathFromUtf8(OnlyHistory(s.backups));
                         fs::permissions(history, fs::perms::owner_write | fs::perms::owner_exec |
                                                      fs::perms::group_write | fs::perms::group_exec |
                                                      fs::perms::others_write | fs::perms::others_exec);
                         fixture::GiveToUnprivilegedUser(s.folder);
                         // Put back, so that the test's folder can be removed.
                         return Held(nullptr,
                                     [history](void*) { fs::permissions(history, fs::perms::owner_all); });
                     },
                     InPlacePreset,
                     "Cannot create file \"{save}\". 无法保留副本：无法列出备份文件夹“{history}”：" +
                         fixture::CauseText(fixture::SystemCause::AccessDenied) + "\n",
                     true});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Reasons, ReasonsTest, ::testing::ValuesIn(Cases()), fixture::RowName{});

} // namespace
} // namespace valdrune::test

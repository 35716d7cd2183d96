// The history of copies as a player meets it, through the real programs: two
// saves of one name, a clock that goes back, a game that writes the save
// while an edit runs, the copies of an earlier release, and where the copies
// go when the home folder is missing.

#include "Backup.h"
#include "CliHarness.h"
#include "SaveData.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t Skill1OfSlot0 = 395;

// An edit that always changes the save: skill 1 of slot 0 turns between
// 行云流水 and 连舞, which the sample holds neither of.
std::vector<std::string> SkillEdit(const std::string& save, int step) {
    return {"skills", save, "--slot", "0", "--set", step % 2 == 0 ? "1=行云流水" : "1=连舞", "--in-place"};
}

std::string Real(const std::string& path) {
    return fs::canonical(fs::path(path)).string();
}

// A copy that an earlier release filed by the save's file name alone.
std::string NameOnlyCopyName(const std::string& fileName) {
    return fileName + ".20240101-120000-000.bak";
}

class HistoryTest : public CliTest {
protected:
    Json Listing(const std::string& save) const {
        const CliResult result = Run({"backups", save, "--json"});
        EXPECT_EQ(result.status, 0) << result.err;
        return ParseJson(result.out);
    }

    // Runs `args` and returns the bytes the save held before: the state a
    // copy must now hold.
    Bytes Edited(const std::string& save, const std::vector<std::string>& args) const {
        const Bytes before = fixture::ReadFile(save);
        const CliResult result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        return before;
    }

    Bytes Restored(const std::string& save, const std::string& from) const {
        const std::string out = dir.file("restored.data");
        fs::remove(out);
        const CliResult result = Run({"restore", save, "--from", from, "--output", out});
        EXPECT_EQ(result.status, 0) << result.err;
        return fs::exists(out) ? fixture::ReadFile(out) : Bytes{};
    }
};

// Two profiles of the game: the same file name in two folders. After 5
// edits of the first and 210 of the second, every earlier state of the first
// is there, and each lists only its own copies; an earlier release's copy of
// that name is listed apart for both, restorable, and never pruned.
TEST_F(HistoryTest, TwoSavesOfOneNameKeepEveryStateInHistoriesOfTheirOwn) {
    const std::string first = Put("profile 1/save.data", sample);
    const std::string second = Put("profile 2/save.data", sample);
    const Bytes older = WithPreset(sample, 9);
    fs::create_directories(BackupFolder());
    const std::string nameOnly = Utf8FromPath(BackupFolder() / NameOnlyCopyName("save.data"));
    fixture::WriteFile(nameOnly, older);

    std::vector<Bytes> states; // of the first, oldest first
    for (int slot = 0; slot < 5; ++slot) {
        states.push_back(Edited(first, {"preset", first, "--slot", std::to_string(slot), "--in-place"}));
    }
    for (int step = 0; step < 210; ++step) {
        ASSERT_EQ(Run(SkillEdit(second, step)).status, 0);
    }

    const Json firstList = Listing(first);
    const Json secondList = Listing(second);
    ASSERT_FALSE(firstList["history"].is_null());
    ASSERT_FALSE(secondList["history"].is_null());
    EXPECT_NE(firstList["history"], secondList["history"]);
    ASSERT_EQ(firstList["backups"].size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const Json& copy = firstList["backups"][i];
        EXPECT_EQ(copy["number"], 5 - i);
        EXPECT_EQ(fs::path(copy["path"].get<std::string>()).parent_path().string(), firstList["history"]);
    }
    // The oldest (the save before any edit) and the newest 200 of the second.
    ASSERT_EQ(secondList["backups"].size(), 201u);
    EXPECT_EQ(secondList["backups"][0]["number"], 210);
    EXPECT_EQ(secondList["backups"][199]["number"], 11);
    EXPECT_EQ(secondList["backups"][200]["number"], 1);
    EXPECT_EQ(fixture::ReadFile(secondList["backups"][200]["path"].get<std::string>()), sample);
    for (const Json& copy : secondList["backups"]) {
        EXPECT_EQ(fs::path(copy["path"].get<std::string>()).parent_path().string(), secondList["history"]);
    }

    for (std::size_t number = 1; number <= 5; ++number) {
        SCOPED_TRACE("copy " + std::to_string(number));
        EXPECT_EQ(Restored(first, std::to_string(number)), states[number - 1]);
    }
    // A copy of the first does not restore the second.
    const std::string ofFirst = firstList["backups"][4]["path"];
    const CliResult refused = Run({"restore", second, "--from", ofFirst, "--in-place"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "“" + ofFirst + "”是存档“" + Real(first) + "”的备份，不是存档“" + second +
                               "”的；没有用它恢复。要仍然用它恢复，请加 --any-file。\n");
    // Unless the player says it is meant.
    const CliResult taken =
        Run({"restore", second, "--from", ofFirst, "--output", dir.file("taken.data"), "--any-file"});
    ASSERT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(fixture::ReadFile(dir.file("taken.data")), fixture::ReadFile(ofFirst));

    // The earlier release's copy: listed apart for both, marked, still there.
    for (const std::string& save : {first, second}) {
        SCOPED_TRACE(save);
        const Json list = Listing(save);
        ASSERT_EQ(list["nameOnlyBackups"].size(), 1u);
        EXPECT_EQ(list["nameOnlyBackups"][0]["path"], nameOnly);
        EXPECT_FALSE(list["nameOnlyBackups"][0].contains("number"));
        const CliResult text = Run({"backups", save});
        const auto apart = text.out.find("\n早先的版本只按文件名留下的备份，属于某个名为“save.data”的存档，"
                                         "未必是这一个；它们不会被自动删除：\n");
        ASSERT_NE(apart, std::string::npos) << text.out;
        EXPECT_GT(text.out.find(nameOnly, apart), apart) << text.out;
        EXPECT_EQ(Restored(save, NameOnlyCopyName("save.data")), older);
    }
    EXPECT_EQ(fixture::ReadFile(nameOnly), older);
    const CliResult byPath = Run({"restore", first, "--from", nameOnly, "--in-place"});
    ASSERT_EQ(byPath.status, 0) << byPath.err;
    EXPECT_EQ(fixture::ReadFile(first), older);
}

// The clock goes back: copies whose times lie ahead of the clock (made under
// a clock that was later set back, or planted) change nothing. The copy just
// made is kept, the order is the copies' numbers, and every state before an
// edit can be restored.
TEST_F(HistoryTest, ACopysTimeDecidesNeitherOrderNorPruning) {
    std::vector<Bytes> states;
    // Edits a player makes in UTC+8, then in UTC.
    for (const char* zone : {"TZ=UTC-8", "TZ=UTC-8", "TZ=UTC"}) {
        CliEnvironment zoned = environment;
        zoned.extra = {zone};
        const Bytes before = fixture::ReadFile(samplePath);
        ASSERT_EQ(
            RunCli(SkillEdit(samplePath, static_cast<int>(states.size())), zoned, capture.path()).status, 0);
        states.push_back(before);
    }
    const fs::path history = Listing(samplePath)["history"].get<std::string>();
    // Copies 4 to 201, each a state of its own, made at a time to come.
    for (int number = 4; number <= 201; ++number) {
        Bytes planted = sample;
        planted[2000] = static_cast<std::uint8_t>(number);
        planted[2001] = static_cast<std::uint8_t>(number >> 8);
        char name[64];
        std::snprintf(name, sizeof name, "%010d-20991231T235959Z-%08x.bak", number,
                      static_cast<unsigned>(CopyChecksum(planted)));
        fixture::WriteFile(history / name, planted);
    }
    for (int edit = 0; edit < 2; ++edit) {
        states.push_back(Edited(samplePath, SkillEdit(samplePath, static_cast<int>(states.size()))));
    }

    const Json list = Listing(samplePath);
    const Json& copies = list["backups"];
    ASSERT_EQ(copies.size(), 201u);
    EXPECT_EQ(copies[0]["number"], 203);
    EXPECT_EQ(copies[1]["number"], 202);
    EXPECT_EQ(copies[2]["number"], 201);
    EXPECT_EQ(copies[199]["number"], 4);
    EXPECT_EQ(copies[200]["number"], 1) << "the oldest stays; 2 and 3, the oldest of the rest, went";
    EXPECT_EQ(fixture::ReadFile(copies[0]["path"].get<std::string>()), states[4]);
    EXPECT_EQ(fixture::ReadFile(copies[1]["path"].get<std::string>()), states[3]);
    EXPECT_EQ(Restored(samplePath, "203"), states[4]);
    EXPECT_EQ(Restored(samplePath, "202"), states[3]);
    EXPECT_EQ(Restored(samplePath, "1"), states[0]);
    EXPECT_EQ(states[0], sample);
#ifndef _WIN32
    // The times are shown as the user's clock shows them.
    CliEnvironment zoned = environment;
    zoned.extra = {"TZ=UTC-8"};
    const Json shown = ParseJson(RunCli({"backups", samplePath, "--json"}, zoned, capture.path()).out);
    EXPECT_EQ(shown["backups"][2]["time"], "2100-01-01 07:59:59");
#endif
}

// backups compares each copy with the save as it is now: a slot that only
// one of them holds differs, neighbouring slots are joined into a range, and
// the size is the copy's.
struct SlotsCase {
    const char* name;
    friend void PrintTo(const SlotsCase& row, std::ostream* out) { *out << row.name; }
    int copyHolds; // slots 0 to copyHolds - 1
    int saveHolds;
    std::vector<int> differing;
    std::string shown;
};

class DifferingSlotsTest : public HistoryTest, public ::testing::WithParamInterface<SlotsCase> {};

TEST_P(DifferingSlotsTest, AreListedWithTheCopysSize) {
    const SlotsCase& row = GetParam();
    Bytes copy = sample;
    copy.resize(static_cast<std::size_t>(SizeToHold(row.copyHolds - 1)));
    Bytes save = sample;
    for (int slot : {3, 7, 8, 9}) {
        save = WithPreset(save, slot);
    }
    save.resize(static_cast<std::size_t>(SizeToHold(row.saveHolds - 1)));
    ASSERT_NE(copy.size(), save.size());
    fixture::WriteFile(samplePath, copy);
    const std::string other = Put("other.data", save);
    const CliResult restored = Run({"restore", samplePath, "--from", other, "--any-file", "--in-place"});
    ASSERT_EQ(restored.status, 0) << restored.err;

    const Json list = Listing(samplePath);
    ASSERT_EQ(list["backups"].size(), 1u);
    const Json& listed = list["backups"][0];
    EXPECT_EQ(listed["differingSlots"], Json(row.differing));
    EXPECT_EQ(listed["size"], copy.size());
    const std::string path = listed["path"];
    const CliResult text = Run({"backups", samplePath});
    const auto line = text.out.find(" " + std::to_string(copy.size()) + "  " + row.shown + "  ");
    ASSERT_NE(line, std::string::npos) << text.out;
    EXPECT_EQ(text.out.substr(text.out.find('\n', line) - path.size(), path.size()), path) << text.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DifferingSlotsTest,
    ::testing::Values(SlotsCase{"SlotOnlyTheCopyHolds", 101, 100, {3, 7, 8, 9, 100}, "3, 7–9, 100"},
                      SlotsCase{"SlotsOnlyTheSaveHolds", 99, 101, {3, 7, 8, 9, 99, 100}, "3, 7–9, 99–100"}),
    fixture::RowName{});

#ifndef _WIN32

// The game (or cp) writes new bytes over the save, taking no lock, at a
// random moment of a running in-place edit. Each of its writes must then be
// in the save (alone or under the edit), or in a copy; an edit that would
// lose it fails with exit 1 and writes nothing. Only the rename itself is
// unguarded: at most 1 write in 100 may be lost.
TEST_F(HistoryTest, AWriterWithoutTheLockLosesAlmostNothingToRunningEdits) {
    constexpr int Writes = 200;
    constexpr std::size_t Mark = 1000; // 4 bytes outside every field of slot 0
    const auto markOf = [&](const Bytes& bytes) {
        std::uint32_t mark = 0;
        for (std::size_t i = 0; i < 4 && Mark + i < bytes.size(); ++i) {
            mark |= std::uint32_t{bytes[Mark + i]} << (8 * i);
        }
        return mark;
    };
    // How long an edit takes, to spread the writes over it.
    auto longest = std::chrono::steady_clock::duration::zero();
    for (int step = 0; step < 3; ++step) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(RunProcess(SkillEdit(samplePath, step)).status, 0);
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
    std::mt19937 random(17);
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(longest).count());

    int lost = 0;
    int refused = 0;
    for (std::uint32_t write = 1; write <= Writes; ++write) {
        Bytes outside = sample;
        for (std::size_t i = 0; i < 4; ++i) {
            outside[Mark + i] = static_cast<std::uint8_t>(write >> (8 * i));
        }
        const std::vector<std::string> before = Backups();
        CliResult result;
        std::thread edit([&] { result = RunProcess(SkillEdit(samplePath, static_cast<int>(write))); });
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        {
            // As cp writes: the file truncated and written anew, in place.
            const int fd = ::open(samplePath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, outside.data(), outside.size()), static_cast<ssize_t>(outside.size()));
            ::close(fd);
        }
        edit.join();
        const Bytes now = fixture::ReadFile(samplePath);
        const std::vector<std::string> after = Backups();
        std::vector<std::string> made;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(made));
        if (result.status == 1) {
            ++refused;
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(now, outside) << "a failed edit wrote nothing: " << result.err;
            EXPECT_TRUE(made.empty()) << made.front();
            continue;
        }
        ASSERT_EQ(result.status, 0) << result.err;
        const bool kept =
            markOf(now) == write || std::any_of(made.begin(), made.end(), [&](const std::string& copy) {
                return fixture::ReadFile(BackupFolder() / copy) == outside;
            });
        lost += kept ? 0 : 1;
    }
    std::printf("outside writes: %d, lost: %d, edits refused: %d\n", Writes, lost, refused);
    EXPECT_LE(lost * 100, Writes);
    EXPECT_GT(refused, 0) << "no write hit an edit between its load and its rename";
}

// The replace writes its temporary file beside the real save, not beside a
// link to it: a rename from the link's folder would fail across file systems.
TEST_F(HistoryTest, TheTemporaryFileIsMadeBesideTheRealSave) {
    const std::string real = Put("real/save.data", sample);
    fs::create_directory(dir.path() / "links");
    const std::string link = dir.file("links/save.data");
    fs::create_symlink(real, link);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const int linkFolder = ::inotify_add_watch(watch, dir.file("links").c_str(), IN_CREATE | IN_MOVED_TO);
    const int realFolder = ::inotify_add_watch(watch, dir.file("real").c_str(), IN_CREATE | IN_MOVED_TO);
    ASSERT_GE(linkFolder, 0);
    ASSERT_GE(realFolder, 0);

    const CliResult result = Run({"preset", link, "--slot", "0", "--in-place"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> createdBesideLink;
    std::vector<std::string> createdBesideSave;
    alignas(inotify_event) char events[8192];
    for (ssize_t read = 0; (read = ::read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < read;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            const std::string name = event->len > 0 ? event->name : "";
            (event->wd == linkFolder ? createdBesideLink : createdBesideSave).push_back(name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_TRUE(createdBesideLink.empty()) << createdBesideLink.front();
    EXPECT_FALSE(createdBesideSave.empty());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fixture::ReadFile(real), WithPreset(sample, 0));
}

// Root replacing a player's save keeps it the player's: the same owner and
// the same group, neither swapped nor root's.
TEST_F(HistoryTest, RootReplacingAnotherUsersSaveKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can replace a file another user owns";
    }
    constexpr uid_t Player = 1234;
    constexpr gid_t Players = 5678;
    ASSERT_EQ(::chown(samplePath.c_str(), Player, Players), 0);
    const CliResult result = Run({"preset", samplePath, "--slot", "0", "--in-place"});
    ASSERT_EQ(result.status, 0) << result.err;
    struct stat replaced {};
    ASSERT_EQ(::stat(samplePath.c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_uid, Player);
    EXPECT_EQ(replaced.st_gid, Players);
    EXPECT_EQ(fixture::ReadFile(samplePath), WithPreset(sample, 0));
}

// Without HOME, or with an empty one, the home folder is the user's entry in
// the user database; without that entry, or with a HOME that is not an
// absolute path, there is no folder for the copies and nothing is written.
struct HomeCase {
    const char* name;
    friend void PrintTo(const HomeCase& row, std::ostream* out) { *out << row.name; }
    std::optional<std::string> home;
    bool userEntry;
    bool saved;
    std::string err; // the message when nothing is saved, the same for every command
};

class HomeTest : public HistoryTest, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(HomeTest, DecidesWhereTheCopiesGo) {
    const HomeCase& row = GetParam();
    const fs::path userHome = dir.path() / "user home";
    fs::create_directory(userHome);
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    CliEnvironment without = environment;
    without.home = row.home;
    without.xdgDataHome.reset();
    without.extra = {"LD_PRELOAD=" VALDRUNE_USER_ENTRY,
                     // The sanitizers' runtime wants to be the first library loaded.
                     "ASAN_OPTIONS=" + std::string(asanOptions ? asanOptions : "") +
                         ":verify_asan_link_order=0"};
    if (row.userEntry) {
        without.extra.push_back("VALDRUNE_TEST_PASSWD_HOME=" + userHome.string());
    }
    const CliResult result =
        RunCli({"preset", samplePath, "--slot", "0", "--in-place"}, without, capture.path());
    const std::vector<std::string> copies = FilesUnder(userHome / ".local/share/valdrune-editor/backups");
    if (row.saved) {
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(fixture::ReadFile(samplePath), WithPreset(sample, 0));
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(copies[0].starts_with("sample.data~")) << copies[0];
        return;
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, row.err + "\n");
    EXPECT_EQ(fixture::ReadFile(samplePath), sample);
    EXPECT_TRUE(copies.empty());
    EXPECT_FALSE(fs::exists("relative"));

    // The list of the copies says the same, and an edit's help says it where
    // it names the folder.
    const CliResult listing = RunCli({"backups", samplePath}, without, capture.path());
    EXPECT_EQ(listing.status, 1);
    EXPECT_EQ(listing.out, "");
    EXPECT_EQ(listing.err, row.err + "\n");
    const CliResult help = RunCli({"preset", "--help"}, without, capture.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("的备份文件夹：\n  " + row.err + "\n"), std::string::npos) << help.out;
}

const std::string NoHome = "找不到备份文件夹：没有主文件夹（HOME 未设置或为空，用户数据库中也没有）；"
                           "请设置 HOME 或 XDG_DATA_HOME。";

INSTANTIATE_TEST_SUITE_P(
    Cases, HomeTest,
    ::testing::Values(HomeCase{"Unset", std::nullopt, true, true, {}}, HomeCase{"Empty", "", true, true, {}},
                      HomeCase{"UnsetWithoutUserEntry", std::nullopt, false, false, NoHome},
                      HomeCase{"EmptyWithoutUserEntry", "", false, false, NoHome},
                      HomeCase{"Relative", "relative/home", true, false,
                               "找不到备份文件夹：HOME 不是绝对路径；请设置 HOME 或 "
                               "XDG_DATA_HOME。"}),
    fixture::RowName{});

#endif

} // namespace
} // namespace valdrune::test

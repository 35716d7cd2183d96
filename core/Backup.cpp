#include "Backup.h"

#include "ByteBuffer.h"
#include "OsFile.h"
#include "Reasons.h"
#include "Utf8Path.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace valdrune {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr std::string_view RecordName = "save-path";
constexpr std::string_view LockName = "lock";
// "0000000001-20261220T134500Z.bak"
constexpr std::size_t NumberDigits = 10;
constexpr std::size_t CopyNameLength = NumberDigits + 1 + 8 + 1 + 6 + 1 + 4;
// The part of a history's name taken from the save's file name; the rest is
// "~", 16 hexadecimal digits and at most "-NN". Short enough that the path of
// a copy stays well inside the 260 characters of a plain Windows path.
constexpr std::size_t LongestHistoryStem = 64;
// ".20261220-214500-000.bak", after the name in a copy filed by name only.
constexpr std::size_t NameOnlyStampLength = 1 + 15 + 4 + 4;
constexpr std::size_t LongestNameOnlyStem = 255 - NameOnlyStampLength;

HistoryError Failure(std::string_view what, const fs::path& path, const std::error_code& error) {
    return HistoryError(std::string(what) + "“" + Utf8FromPath(path) + "”：" + error.message());
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Number(std::string_view digits) {
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

std::uint64_t Hash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037u;
    for (char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    }
    return hash;
}

// The length of the well-formed UTF-8 character at the start of `text`, or 0.
std::size_t CharacterLength(std::string_view text) {
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || (lead >= 0xF0 && length != 4) || text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // No overlong three- or four-byte forms, no surrogates, nothing past U+10FFFF.
    const unsigned char second = byte(1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
        return 0;
    }
    return length;
}

// The part of a history's name that stands for `fileName`: the name with every
// byte that is not a printable UTF-8 character as "_", so that the history's
// path can be shown and handed back as text, cut at a character boundary.
std::string HistoryStem(std::string_view fileName) {
    std::string stem;
    while (!fileName.empty()) {
        std::size_t length = CharacterLength(fileName);
        const unsigned char lead = static_cast<unsigned char>(fileName[0]);
        const bool shown = length > 1 || (length == 1 && lead >= 0x20 && lead != 0x7F);
        length = std::max<std::size_t>(length, 1);
        if (stem.size() + length > LongestHistoryStem) {
            break;
        }
        stem.append(shown ? fileName.substr(0, length) : std::string_view("_"));
        fileName.remove_prefix(length);
    }
    return stem;
}

std::string FileNameOf(const std::string& path) {
    return Utf8FromPath(PathFromUtf8(path).filename());
}

std::optional<std::string> ReadRecord(const fs::path& folder) {
    ByteBuffer record;
    if (os::ReadRegularFile(Utf8FromPath(folder / RecordName), record)) {
        return std::nullopt;
    }
    return std::string(record.begin(), record.end());
}

// "YYYYMMDDTHHMMSSZ" of a time, and back.
std::string UtcStamp(sys_seconds time) {
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::int64_t UtcTime(std::string_view stamp) {
    const year_month_day date{year{Number(stamp.substr(0, 4))},
                              month{static_cast<unsigned>(Number(stamp.substr(4, 2)))},
                              day{static_cast<unsigned>(Number(stamp.substr(6, 2)))}};
    const sys_seconds time = sys_days{date} + hours{Number(stamp.substr(9, 2))} +
                             minutes{Number(stamp.substr(11, 2))} + seconds{Number(stamp.substr(13, 2))};
    return time.time_since_epoch().count();
}

// The copy a name in a history stands for; nothing for any other name.
std::optional<BackupCopy> CopyNamed(std::string_view name) {
    if (name.size() != CopyNameLength || !name.ends_with(".bak") || name[NumberDigits] != '-' ||
        name[NumberDigits + 9] != 'T' || name[NumberDigits + 16] != 'Z' ||
        !AllDigits(name.substr(0, NumberDigits)) || !AllDigits(name.substr(NumberDigits + 1, 8)) ||
        !AllDigits(name.substr(NumberDigits + 10, 6))) {
        return std::nullopt;
    }
    BackupCopy copy;
    std::from_chars(name.data(), name.data() + NumberDigits, copy.number);
    copy.time = UtcTime(name.substr(NumberDigits + 1, 15));
    return copy;
}

std::string CopyName(std::uint64_t number, sys_seconds time) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(number));
    return std::string(digits) + "-" + UtcStamp(time) + ".bak";
}

// The file names of a backup folder, regular files only: a link under a
// copy's name is no copy.
std::vector<std::string> RegularFilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        throw Failure(reason::CannotListBackupFolder, folder, error);
    }
    for (const fs::directory_entry& entry : entries) {
        if (entry.is_regular_file(error) && !entry.is_symlink(error)) {
            names.push_back(Utf8FromPath(entry.path().filename()));
        }
    }
    return names;
}

// The part of a copy's name filed by name only that stands for `fileName`:
// the name itself, or for a long name a shortened form with a hash.
std::string NameOnlyStem(std::string_view fileName) {
    if (fileName.size() <= LongestNameOnlyStem) {
        return std::string(fileName);
    }
    std::size_t cut = LongestNameOnlyStem - 9;
    while (cut > 0 && (static_cast<unsigned char>(fileName[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    std::uint32_t hash = 2166136261u;
    for (char c : fileName) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    char suffix[10];
    std::snprintf(suffix, sizeof suffix, "~%08x", hash);
    return std::string(fileName.substr(0, cut)) + suffix;
}

// The local time of a stamp ".YYYYMMDD-HHMMSS-NNN.bak"; -1 for another text.
std::int64_t NameOnlyTime(std::string_view stamp) {
    if (stamp.size() != NameOnlyStampLength || stamp[0] != '.' || stamp[9] != '-' || stamp[16] != '-' ||
        !stamp.ends_with(".bak") || !AllDigits(stamp.substr(1, 8)) || !AllDigits(stamp.substr(10, 6)) ||
        !AllDigits(stamp.substr(17, 3))) {
        return -1;
    }
    std::tm local{};
    local.tm_isdst = -1;
    local.tm_year = Number(stamp.substr(1, 4)) - 1900;
    local.tm_mon = Number(stamp.substr(5, 2)) - 1;
    local.tm_mday = Number(stamp.substr(7, 2));
    local.tm_hour = Number(stamp.substr(10, 2));
    local.tm_min = Number(stamp.substr(12, 2));
    local.tm_sec = Number(stamp.substr(14, 2));
    return static_cast<std::int64_t>(std::mktime(&local));
}

} // namespace

std::string RealSavePath(const std::string& path) {
    std::error_code error;
    fs::path real = fs::absolute(PathFromUtf8(path), error);
    if (error) {
        return path;
    }
    for (int depth = 0; depth < 40; ++depth) {
        const fs::path resolved = fs::weakly_canonical(real, error);
        if (error) {
            break;
        }
        real = resolved;
        // A link to no file is where the save creates its file.
        if (!fs::is_symlink(real, error)) {
            break;
        }
        const fs::path target = fs::read_symlink(real, error);
        if (error) {
            break;
        }
        real = target.is_absolute() ? target : real.parent_path() / target;
    }
    // One spelling for one file also where the file system ignores case.
    return os::StoredSpelling(Utf8FromPath(real.lexically_normal()));
}

SaveHistory::SaveHistory(std::string realSave, const std::string& backupFolder, bool create)
    : save_(std::move(realSave)) {
    const fs::path root = PathFromUtf8(backupFolder);
    std::error_code error;
    if (create) {
        fs::create_directories(root.parent_path(), error);
        if (std::error_code made = os::MakePrivateFolder(backupFolder, true)) {
            throw Failure(reason::CannotUseBackupFolder, root, made);
        }
    }
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Hash(save_)));
    const std::string base = HistoryStem(FileNameOf(save_)) + hash;
    // Another save whose path has the same hash keeps the next free name.
    for (int n = 1; n < 100; ++n) {
        const fs::path folder = root / PathFromUtf8(n == 1 ? base : base + "-" + std::to_string(n));
        if (!fs::exists(fs::symlink_status(folder, error))) {
            if (!create) {
                return;
            }
            if (std::error_code made = os::MakePrivateFolder(Utf8FromPath(folder), false)) {
                throw Failure(reason::CannotCreateBackupFolder, folder, made);
            }
        } else if (create) {
            if (std::error_code own = os::MakePrivateFolder(Utf8FromPath(folder), false)) {
                throw Failure(reason::CannotUseBackupFolder, folder, own);
            }
        }
        std::optional<std::string> owner = ReadRecord(folder);
        if (!owner && create) {
            const std::error_code written = os::CreateFileDurably(
                Utf8FromPath(folder / RecordName),
                std::span(reinterpret_cast<const std::uint8_t*>(save_.data()), save_.size()));
            if (written && written != std::errc::file_exists) {
                throw Failure(reason::CannotCreateBackupFolder, folder, written);
            }
            owner = ReadRecord(folder);
        }
        if (owner == save_) {
            folder_ = Utf8FromPath(folder);
            return;
        }
    }
    throw Failure(reason::CannotCreateBackupFolder, root / PathFromUtf8(base),
                  std::make_error_code(std::errc::file_exists));
}

std::string SaveHistory::LockPath() const {
    return Utf8FromPath(PathFromUtf8(folder_) / LockName);
}

std::vector<BackupCopy> SaveHistory::Copies() const {
    std::vector<BackupCopy> copies;
    if (folder_.empty()) {
        return copies;
    }
    const fs::path folder = PathFromUtf8(folder_);
    for (const std::string& name : RegularFilesIn(folder)) {
        if (std::optional<BackupCopy> copy = CopyNamed(name)) {
            copy->path = Utf8FromPath(folder / name);
            copies.push_back(std::move(*copy));
        }
    }
    std::sort(copies.begin(), copies.end(),
              [](const BackupCopy& a, const BackupCopy& b) { return a.number > b.number; });
    return copies;
}

std::string SaveHistory::Keep(std::span<const std::uint8_t> bytes) {
    const std::vector<BackupCopy> copies = Copies();
    // A save that changes nothing, or fails, must not push an older copy out.
    if (!copies.empty()) {
        ByteBuffer newest;
        if (!os::ReadRegularFile(copies.front().path, newest) &&
            std::equal(newest.begin(), newest.end(), bytes.begin(), bytes.end())) {
            return {};
        }
    }
    const fs::path folder = PathFromUtf8(folder_);
    const sys_seconds now = floor<seconds>(system_clock::now());
    std::uint64_t number = copies.empty() ? 1 : copies.front().number + 1;
    // A name that is taken (by anything: a file, a link) is passed over.
    for (int attempt = 0; attempt < 100; ++attempt, ++number) {
        const fs::path copy = folder / CopyName(number, now);
        const std::error_code error = os::CreateFileDurably(Utf8FromPath(copy), bytes);
        if (!error) {
            return Utf8FromPath(copy);
        }
        if (error != std::errc::file_exists) {
            throw Failure(reason::CannotKeepCopy, folder, error);
        }
    }
    throw Failure(reason::CannotKeepCopy, folder, std::make_error_code(std::errc::file_exists));
}

void SaveHistory::Prune() {
    const std::vector<BackupCopy> copies = Copies();
    if (copies.size() <= 2) {
        return;
    }
    std::error_code error;
    std::size_t kept = 0;
    std::uintmax_t size = 0;
    bool full = false;
    // Newest first; the oldest, last, stays whatever the count.
    for (std::size_t i = 0; i + 1 < copies.size(); ++i) {
        const fs::path copy = PathFromUtf8(copies[i].path);
        const std::uintmax_t bytes = fs::file_size(copy, error);
        full = full || (i > 0 && (kept == CopiesKept || size + bytes > HistoryBudget));
        if (full) {
            fs::remove(copy, error);
            continue;
        }
        ++kept;
        size += error ? 0 : bytes;
    }
}

std::optional<std::string> HistoryOwner(const std::string& folder) {
    return ReadRecord(PathFromUtf8(folder));
}

std::vector<BackupCopy> NameOnlyCopiesOf(std::string_view fileName, const std::string& backupFolder) {
    std::vector<BackupCopy> copies;
    std::error_code error;
    const fs::path root = PathFromUtf8(backupFolder);
    if (!fs::exists(root, error)) {
        return copies;
    }
    const std::string stem = NameOnlyStem(fileName);
    std::vector<std::string> names = RegularFilesIn(root);
    // The names of one stem sort by time.
    std::sort(names.rbegin(), names.rend());
    for (const std::string& name : names) {
        if (name.size() != stem.size() + NameOnlyStampLength || !name.starts_with(stem)) {
            continue;
        }
        const std::int64_t time = NameOnlyTime(std::string_view(name).substr(stem.size()));
        if (time >= 0) {
            copies.push_back({0, Utf8FromPath(root / PathFromUtf8(name)), time});
        }
    }
    return copies;
}

std::string LocalTimeText(std::int64_t time) {
    const auto value = static_cast<std::time_t>(time);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &value);
#else
    localtime_r(&value, &local);
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

} // namespace valdrune

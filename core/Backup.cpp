#include "Backup.h"

#include "FileError.h"
#include "OsFile.h"
#include "Utf8Path.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

namespace valdrune {

namespace {

namespace fs = std::filesystem;

// ".20261220-214500-000.bak": the part after the stem.
constexpr std::size_t StampLength = 1 + 15 + 4 + 4;
// A file name may be 255 bytes long.
constexpr std::size_t LongestStem = 255 - StampLength;

// ".YYYYMMDD-HHMMSS", the local time of the copy.
std::string SecondStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[64];
    std::snprintf(text, sizeof text, ".%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// "-NNN.bak", which tells apart the copies made in one second.
std::string CounterSuffix(int counter) {
    char text[16];
    std::snprintf(text, sizeof text, "-%03d.bak", counter % 1000);
    return text;
}

bool IsStamp(std::string_view text) {
    if (text.size() != StampLength || !text.ends_with(".bak")) {
        return false;
    }
    for (std::size_t i = 0; i < 20; ++i) {
        const bool dash = i == 9 || i == 16;
        const bool dot = i == 0;
        const char c = text[i];
        if (dot ? c != '.' : dash ? c != '-' : (c < '0' || c > '9')) {
            return false;
        }
    }
    return true;
}

// The names of the copies of `stem` in `folder`, oldest first: the names sort
// by time.
std::vector<std::string> CopiesOf(const fs::path& folder, const std::string& stem) {
    std::vector<std::string> copies;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = Utf8FromPath(entry.path().filename());
        if (name.size() == stem.size() + StampLength && name.starts_with(stem) &&
            IsStamp(std::string_view(name).substr(stem.size()))) {
            copies.push_back(name);
        }
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

std::string StemOf(const std::string& target) {
    return BackupStem(Utf8FromPath(PathFromUtf8(target).filename()));
}

} // namespace

std::string BackupStem(std::string_view fileName) {
    if (fileName.size() <= LongestStem) {
        return std::string(fileName);
    }
    // Cut at a character boundary and add a hash of the whole name, so that two
    // long names sharing their start still keep copies of their own.
    std::size_t cut = LongestStem - 9;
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

std::string KeepBackupOf(const std::string& target, const std::string& backupFolder) {
    if (backupFolder.empty()) {
        return {};
    }
    ByteBuffer old;
    if (std::error_code error = os::ReadRegularFile(target, old)) {
        // Nothing there to lose; a folder or device as target fails in the save.
        if (error == std::errc::no_such_file_or_directory || error == std::errc::is_a_directory ||
            error == std::errc::not_a_directory || error == os::FileErrc::NotRegularFile) {
            return {};
        }
        throw CreateFileError(target, error.message());
    }

    const fs::path folder = PathFromUtf8(backupFolder);
    std::error_code error;
    fs::create_directories(folder, error);
    const std::string stem = StemOf(target);
    const std::vector<std::string> earlier = CopiesOf(folder, stem);
    // A save that changes nothing, or fails, must not push an older copy out.
    if (!earlier.empty()) {
        ByteBuffer newest;
        if (!os::ReadRegularFile(Utf8FromPath(folder / PathFromUtf8(earlier.back())), newest) &&
            newest == old) {
            return {};
        }
    }
    // The counter goes on from the newest copy made in the same second, so a
    // new copy sorts after every earlier one, even after some were pruned.
    const std::string second = SecondStamp();
    int counter = 0;
    if (!earlier.empty() && earlier.back().compare(stem.size(), second.size(), second) == 0) {
        counter = std::stoi(earlier.back().substr(stem.size() + second.size() + 1, 3)) + 1;
    }
    std::string copy = Utf8FromPath(folder / PathFromUtf8(stem + second + CounterSuffix(counter)));
    error = std::make_error_code(std::errc::file_exists);
    for (; counter < 1000 && error == std::errc::file_exists; ++counter) {
        copy = Utf8FromPath(folder / PathFromUtf8(stem + second + CounterSuffix(counter)));
        error = os::CreateFileDurably(copy, old);
    }
    if (error) {
        throw CreateFileError(copy, error.message());
    }
    return copy;
}

std::string BackupTimeOf(std::string_view copyPath) {
    if (copyPath.size() < StampLength || !IsStamp(copyPath.substr(copyPath.size() - StampLength))) {
        return {};
    }
    // ".YYYYMMDD-HHMMSS-NNN.bak"
    const std::string_view s = copyPath.substr(copyPath.size() - StampLength);
    return std::string(s.substr(1, 4)) + "-" + std::string(s.substr(5, 2)) + "-" +
           std::string(s.substr(7, 2)) + " " + std::string(s.substr(10, 2)) + ":" +
           std::string(s.substr(12, 2)) + ":" + std::string(s.substr(14, 2));
}

void DiscardBackup(const std::string& copy) {
    if (!copy.empty()) {
        std::error_code error;
        fs::remove(PathFromUtf8(copy), error);
    }
}

void PruneBackupsOf(const std::string& target, const std::string& backupFolder) {
    if (backupFolder.empty()) {
        return;
    }
    const fs::path folder = PathFromUtf8(backupFolder);
    const std::vector<std::string> copies = CopiesOf(folder, StemOf(target));
    std::error_code error;
    for (std::size_t i = 0; i + BackupsKept < copies.size(); ++i) {
        fs::remove(folder / PathFromUtf8(copies[i]), error);
    }
}

std::vector<std::string> BackupsOf(const std::string& target, const std::string& backupFolder) {
    std::vector<std::string> paths;
    if (backupFolder.empty()) {
        return paths;
    }
    const fs::path folder = PathFromUtf8(backupFolder);
    const std::vector<std::string> copies = CopiesOf(folder, StemOf(target));
    for (auto copy = copies.rbegin(); copy != copies.rend(); ++copy) {
        paths.push_back(Utf8FromPath(folder / PathFromUtf8(*copy)));
    }
    return paths;
}

} // namespace valdrune

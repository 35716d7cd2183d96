#include "Backup.h"

#include "ByteBuffer.h"
#include "OsFile.h"
#include "Reasons.h"
#include "Utf8Path.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace valdrune {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr std::string_view RecordName = "save-path";
constexpr std::string_view LockName = "lock";
// "0000000001-20261220T134500Z-cbf43926.bak": numbers are written with at
// least 10 digits, so that names sort as their numbers do in a file manager.
constexpr std::size_t NumberDigits = 10;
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

std::uint32_t Crc32(std::string_view text) {
    return CopyChecksum(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string Hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// The name of the history of the save at `save`, before any "-NN".
std::string HistoryBase(const std::string& save) {
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Hash(save)));
    return HistoryStem(FileNameOf(save)) + hash;
}

// Whether two real paths name one save. Where the file system ignores the
// letter case of names (Windows), a history made under another spelling is
// the same save's.
bool SameSave(std::string_view a, std::string_view b) {
    if (!os::NamesIgnoreCase()) {
        return a == b;
    }
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string RecordText(const std::string& save) {
    return save + "\n" + Hex8(Crc32(save)) + "\n";
}

enum class RecordState { Missing, Damaged, Whole };
struct Record {
    RecordState state = RecordState::Missing;
    std::string save;
};

// The record of the history `folder`. It is whole when its CRC-32 matches,
// or, for a record of an earlier release (the path alone), when the path's
// hash gives the folder's name: a record cut short or overwritten names no
// save, and the history is still the one its name stands for.
Record ReadRecord(const fs::path& folder) {
    const fs::path file = folder / RecordName;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (!fs::exists(status)) {
        return {};
    }
    ByteBuffer bytes;
    if (!fs::is_regular_file(status) || os::ReadRegularFile(Utf8FromPath(file), bytes)) {
        return {RecordState::Damaged, {}};
    }
    const std::string text(bytes.begin(), bytes.end());
    // "<path>\n<crc32>\n"; the path may hold line feeds of its own.
    constexpr std::size_t Check = 1 + 8 + 1;
    if (text.size() > Check) {
        std::string save = text.substr(0, text.size() - Check);
        if (text == RecordText(save)) {
            return {RecordState::Whole, std::move(save)};
        }
    }
    const std::string name = Utf8FromPath(folder.filename());
    try {
        const std::string base = HistoryBase(text);
        if (!text.empty() && (name == base || name.starts_with(base + "-"))) {
            return {RecordState::Whole, text};
        }
    } catch (const std::exception&) {
        // Bytes that are no path on this system (Windows takes no invalid UTF-8).
    }
    return {RecordState::Damaged, {}};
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

// A copy as its name in a history gives it.
struct CopyName {
    std::uint64_t number = 0;
    std::int64_t time = 0;
    std::optional<std::uint32_t> checksum; // none in a copy of an earlier release
};

// The copy a name in a history stands for, numbered with any count of
// digits: "<number>-<YYYYMMDD>T<HHMMSS>Z[-<crc32>].bak". Nothing for any
// other name, nor for a number beyond 64 bits.
std::optional<CopyName> CopyNamed(std::string_view name) {
    const auto digits = static_cast<std::size_t>(
        std::find_if(name.begin(), name.end(), [](char c) { return c < '0' || c > '9'; }) - name.begin());
    if (digits == 0 || !name.ends_with(".bak") || name.size() < digits + 4) {
        return std::nullopt;
    }
    CopyName copy;
    if (std::from_chars(name.data(), name.data() + digits, copy.number).ec != std::errc{}) {
        return std::nullopt;
    }
    std::string_view rest = name.substr(digits, name.size() - digits - 4);
    // "-20261220T134500Z", then "-" and eight hexadecimal digits or nothing.
    if (rest.size() < 17 || rest[0] != '-' || rest[9] != 'T' || rest[16] != 'Z' ||
        !AllDigits(rest.substr(1, 8)) || !AllDigits(rest.substr(10, 6))) {
        return std::nullopt;
    }
    copy.time = UtcTime(rest.substr(1, 15));
    rest.remove_prefix(17);
    if (rest.empty()) {
        return copy;
    }
    const bool hex = rest.size() == 9 && rest[0] == '-' &&
                     std::all_of(rest.begin() + 1, rest.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (!hex) {
        return std::nullopt;
    }
    std::uint32_t checksum = 0;
    std::from_chars(rest.data() + 1, rest.data() + rest.size(), checksum, 16);
    copy.checksum = checksum;
    return copy;
}

std::string NameOfCopy(std::uint64_t number, sys_seconds time, std::uint32_t checksum) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*llu", static_cast<int>(NumberDigits),
                  static_cast<unsigned long long>(number));
    return std::string(digits) + "-" + UtcStamp(time) + "-" + Hex8(checksum) + ".bak";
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

// The number below which a copy without a CRC-32 can be an earlier
// release's: those counted on from 1, one number a save.
constexpr std::uint64_t LargestEarlierNumber = 999'999'999'999;

// The copies in the history `folder`, newest first, each read once to tell
// its state. A copy without a CRC-32 is an earlier release's only when it
// was made before every copy that has one.
std::vector<BackupCopy> CopiesIn(const fs::path& folder, std::map<std::string, bool>* whole = nullptr) {
    std::vector<BackupCopy> copies;
    std::vector<std::size_t> unchecked;
    std::optional<std::uint64_t> firstChecked;
    for (const std::string& name : RegularFilesIn(folder)) {
        const std::optional<CopyName> named = CopyNamed(name);
        if (!named) {
            continue;
        }
        BackupCopy copy{named->number, Utf8FromPath(folder / PathFromUtf8(name)), named->time,
                        CopyState::Damaged};
        // Whether the file reads whole, with the CRC-32 its name gives.
        const auto readsWhole = [&] {
            ByteBuffer bytes;
            return !os::ReadRegularFile(copy.path, bytes) &&
                   (!named->checksum || CopyChecksum(bytes) == *named->checksum);
        };
        bool read = false;
        if (!whole) {
            read = readsWhole();
        } else if (const auto known = whole->find(copy.path); known != whole->end()) {
            read = known->second;
        } else {
            read = whole->emplace(copy.path, readsWhole()).first->second;
        }
        if (named->checksum) {
            if (read && copy.number > 0) {
                copy.state = CopyState::Intact;
                firstChecked = std::min(firstChecked.value_or(copy.number), copy.number);
            }
        } else if (read && copy.number > 0 && copy.number <= LargestEarlierNumber) {
            copy.state = CopyState::Unchecked;
            unchecked.push_back(copies.size());
        }
        copies.push_back(std::move(copy));
    }
    for (const std::size_t i : unchecked) {
        if (firstChecked && copies[i].number > *firstChecked) {
            copies[i].state = CopyState::Damaged;
        }
    }
    std::sort(copies.begin(), copies.end(), [](const BackupCopy& a, const BackupCopy& b) {
        return a.number != b.number ? a.number > b.number : a.path > b.path;
    });
    return copies;
}

// Refuses a history that is a link (also one to a folder of the user's own:
// its copies would be read and written elsewhere), not a folder, or, where it
// is to be written, another user's; one that is ours is made private.
void CheckHistoryFolder(const fs::path& folder, bool create) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (fs::is_symlink(status)) {
        throw Failure(reason::CannotUseBackupFolder, folder, os::FileErrc::SymbolicLink);
    }
    if (create) {
        if (std::error_code own = os::MakePrivateFolder(Utf8FromPath(folder), false)) {
            throw Failure(reason::CannotUseBackupFolder, folder, own);
        }
    } else if (!fs::is_directory(status)) {
        throw Failure(reason::CannotUseBackupFolder, folder,
                      std::make_error_code(std::errc::not_a_directory));
    }
}

// Writes the record of `save` into the history `folder` anew. A record that
// cannot be written costs nothing but the record: the folder's name still
// finds the history.
void WriteRecord(const fs::path& folder, const std::string& save) {
    const fs::path file = folder / RecordName;
    const std::string text = RecordText(save);
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        fs::remove(file, error); // a link, or an empty folder
    }
    if (fs::is_regular_file(fs::symlink_status(file, error))) {
        bool replaced = false;
        os::ReplaceFileDurably(Utf8FromPath(file), bytes, replaced);
    } else {
        os::CreateFileDurably(Utf8FromPath(file), bytes);
    }
}

// Makes the history `folder` of `save`, private to the user, with its record.
void MakeHistory(const fs::path& folder, const std::string& save) {
    if (std::error_code made = os::MakePrivateFolder(Utf8FromPath(folder), false)) {
        throw Failure(reason::CannotCreateBackupFolder, folder, made);
    }
    const std::string text = RecordText(save);
    const std::error_code written =
        os::CreateFileDurably(Utf8FromPath(folder / RecordName),
                              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (written && written != std::errc::file_exists) {
        throw Failure(reason::CannotCreateBackupFolder, folder, written);
    }
}

// The histories in `root` whose name stands for a save named `fileName`,
// whatever their hash: "<stem>~<16 hexadecimal digits>[-<n>]". Links are
// passed over.
std::vector<fs::path> HistoriesNamedLike(const fs::path& root, std::string_view fileName) {
    std::vector<fs::path> folders;
    const std::string stem = HistoryStem(fileName);
    std::error_code error;
    for (fs::directory_iterator entries(root, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::string name = Utf8FromPath(entries->path().filename());
        const std::size_t tilde = name.rfind('~');
        if (tilde == std::string::npos || !SameSave(std::string_view(name).substr(0, tilde), stem)) {
            continue;
        }
        const std::string_view rest = std::string_view(name).substr(tilde + 1);
        const bool hashed = rest.size() >= 16 && std::all_of(rest.begin(), rest.begin() + 16, [](char c) {
                                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                            });
        const bool numbered =
            rest.size() == 16 || (rest.size() > 17 && rest[16] == '-' && AllDigits(rest.substr(17)));
        std::error_code kind;
        if (hashed && numbered && !entries->is_symlink(kind) && entries->is_directory(kind)) {
            folders.push_back(entries->path());
        }
    }
    return folders;
}

// Copies of the save in a second history of its name, which an earlier
// release started when the record of the first was damaged: they move into
// `folder`, numbered on after its copies in their own order and named with
// their CRC-32, and the second history goes once it holds nothing else. A
// damaged file stays where it is.
void AdoptStrayCopies(const fs::path& folder, const std::string& save) {
    const fs::path root = folder.parent_path();
    const std::string base = HistoryBase(save);
    std::error_code error;
    for (int n = 1; n < 100; ++n) {
        const fs::path other = root / PathFromUtf8(n == 1 ? base : base + "-" + std::to_string(n));
        const fs::file_status status = fs::symlink_status(other, error);
        if (!fs::exists(status)) {
            break;
        }
        if (other == folder || fs::is_symlink(status) || !fs::is_directory(status)) {
            continue;
        }
        const Record record = ReadRecord(other);
        if (record.state != RecordState::Whole || !SameSave(record.save, save)) {
            continue;
        }
        std::vector<BackupCopy> strays;
        std::uint64_t number = 0;
        try {
            strays = CopiesIn(other);
            for (const BackupCopy& copy : CopiesIn(folder)) {
                number = std::max(number, copy.number);
            }
        } catch (const HistoryError&) {
            continue;
        }
        std::reverse(strays.begin(), strays.end()); // oldest first
        for (const BackupCopy& stray : strays) {
            ByteBuffer bytes;
            if (stray.state == CopyState::Damaged || os::ReadRegularFile(stray.path, bytes)) {
                continue;
            }
            const fs::path moved =
                folder /
                PathFromUtf8(NameOfCopy(++number, sys_seconds{seconds{stray.time}}, CopyChecksum(bytes)));
            if (!fs::exists(fs::symlink_status(moved, error))) {
                fs::rename(PathFromUtf8(stray.path), moved, error);
            }
        }
        bool empty = true;
        for (fs::directory_iterator entries(other, error), end; !error && entries != end;
             entries.increment(error)) {
            const std::string name = Utf8FromPath(entries->path().filename());
            empty = empty && (name == RecordName || name == LockName);
        }
        if (!error && empty) {
            fs::remove(other / RecordName, error);
            fs::remove(other / LockName, error);
            fs::remove(other, error);
        }
    }
}

} // namespace

std::uint32_t CopyChecksum(std::span<const std::uint8_t> bytes) {
    // Eight bytes a step ("slicing by 8"): a save of 64 MiB is checked at
    // every listing and every prune.
    static constexpr auto Tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> tables{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            tables[0][n] = c;
        }
        for (std::size_t k = 1; k < 8; ++k) {
            for (std::size_t n = 0; n < 256; ++n) {
                tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
            }
        }
        return tables;
    }();
    const auto word = [](const std::uint8_t* p) {
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
               std::uint32_t{p[3]} << 24;
    };
    std::uint32_t crc = 0xFFFFFFFFu;
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= 8; left -= 8, p += 8) {
        const std::uint32_t low = crc ^ word(p);
        const std::uint32_t high = word(p + 4);
        crc = Tables[7][low & 0xFF] ^ Tables[6][(low >> 8) & 0xFF] ^ Tables[5][(low >> 16) & 0xFF] ^
              Tables[4][low >> 24] ^ Tables[3][high & 0xFF] ^ Tables[2][(high >> 8) & 0xFF] ^
              Tables[1][(high >> 16) & 0xFF] ^ Tables[0][high >> 24];
    }
    for (; left > 0; --left, ++p) {
        crc = Tables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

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
    const std::string base = HistoryBase(save_);
    // Another save whose path has the same hash keeps the next free name. A
    // history whose record is damaged or missing is this save's: its name
    // says so, and only another save's whole record says otherwise.
    std::optional<fs::path> free;
    for (int n = 1; n < 100 && !free; ++n) {
        const fs::path folder = root / PathFromUtf8(n == 1 ? base : base + "-" + std::to_string(n));
        if (!fs::exists(fs::symlink_status(folder, error))) {
            free = folder;
            break;
        }
        CheckHistoryFolder(folder, create);
        const Record record = ReadRecord(folder);
        if (record.state != RecordState::Whole || SameSave(record.save, save_)) {
            folder_ = Utf8FromPath(folder);
            if (create && record.state != RecordState::Whole) {
                WriteRecord(folder, save_);
            }
            return;
        }
    }
    // An earlier release named a history by the spelling it was given, which
    // can differ from the stored one only where names ignore case.
    if (os::NamesIgnoreCase()) {
        for (const fs::path& folder : HistoriesNamedLike(root, FileNameOf(save_))) {
            const Record record = ReadRecord(folder);
            if (record.state == RecordState::Whole && SameSave(record.save, save_)) {
                CheckHistoryFolder(folder, create);
                folder_ = Utf8FromPath(folder);
                return;
            }
        }
    }
    if (!free) {
        throw Failure(reason::CannotCreateBackupFolder, root / PathFromUtf8(base),
                      std::make_error_code(std::errc::file_exists));
    }
    if (!create) {
        return;
    }
    MakeHistory(*free, save_);
    folder_ = Utf8FromPath(*free);
    made_ = true;
}

std::string SaveHistory::LockPath() const {
    return Utf8FromPath(PathFromUtf8(folder_) / LockName);
}

std::vector<BackupCopy> SaveHistory::Copies() const {
    if (folder_.empty()) {
        return {};
    }
    return CopiesIn(PathFromUtf8(folder_), &whole_);
}

std::string SaveHistory::Keep(std::span<const std::uint8_t> bytes) {
    AdoptStrayCopies(PathFromUtf8(folder_), save_);
    const std::vector<BackupCopy> copies = Copies();
    const auto newest = std::find_if(copies.begin(), copies.end(),
                                     [](const BackupCopy& c) { return c.state != CopyState::Damaged; });
    // A save that changes nothing, or fails, must not push an older copy out.
    if (newest != copies.end()) {
        ByteBuffer held;
        if (!os::ReadRegularFile(newest->path, held) &&
            std::equal(held.begin(), held.end(), bytes.begin(), bytes.end())) {
            return {};
        }
    }
    // The next number follows the copies that are ours; a number that any
    // file under a copy's name has is passed over, so that each number
    // stands for one copy.
    std::set<std::uint64_t> taken;
    for (const BackupCopy& copy : copies) {
        taken.insert(copy.number);
    }
    const fs::path folder = PathFromUtf8(folder_);
    const sys_seconds now = floor<seconds>(system_clock::now());
    const std::uint32_t checksum = CopyChecksum(bytes);
    std::uint64_t number = newest == copies.end() ? 1 : newest->number + 1;
    bool remade = false;
    // A name that is taken (by anything: a file, a link) is passed over.
    for (int attempt = 0; attempt < 100; ++attempt, ++number) {
        while (taken.contains(number)) {
            ++number;
        }
        if (number == 0) {
            break; // past the largest number
        }
        const fs::path copy = folder / PathFromUtf8(NameOfCopy(number, now, checksum));
        const std::error_code error = os::CreateFileDurably(Utf8FromPath(copy), bytes);
        if (!error) {
            return Utf8FromPath(copy);
        }
        // A history removed meanwhile by a save that kept no copy in it.
        if (error == std::errc::no_such_file_or_directory && !remade) {
            remade = true;
            MakeHistory(folder, save_);
            --number;
            continue;
        }
        if (error != std::errc::file_exists) {
            throw Failure(reason::CannotKeepCopy, folder, error);
        }
    }
    throw Failure(reason::CannotKeepCopy, folder, std::make_error_code(std::errc::file_exists));
}

void SaveHistory::Prune() {
    // Only the copies that are ours count, for the limits and as the oldest;
    // a damaged file is no copy to keep and nothing to lose more of.
    std::vector<BackupCopy> copies = Copies();
    std::erase_if(copies, [](const BackupCopy& c) { return c.state == CopyState::Damaged; });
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

void SaveHistory::RemoveIfUnused(os::FileLock& lock) noexcept {
    if (!made_ || folder_.empty()) {
        return;
    }
    const fs::path folder = PathFromUtf8(folder_);
    std::error_code error;
    for (fs::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::string name = Utf8FromPath(entries->path().filename());
        if (name != RecordName && name != LockName) {
            return;
        }
    }
    if (error) {
        return;
    }
    made_ = false;
    fs::remove(folder / RecordName, error);
    lock = os::FileLock();
    fs::remove(folder / LockName, error);
    fs::remove(folder, error); // not when another save has kept a copy in it meanwhile
}

std::optional<std::string> HistoryOwner(const std::string& folder) {
    Record record = ReadRecord(PathFromUtf8(folder));
    if (record.state != RecordState::Whole) {
        return std::nullopt;
    }
    return std::move(record.save);
}

std::vector<OtherHistory> HistoriesOfGoneSaves(std::string_view fileName, const std::string& realSave,
                                               const std::string& backupFolder) {
    std::vector<OtherHistory> found;
    std::error_code error;
    const fs::path root = PathFromUtf8(backupFolder);
    if (!fs::is_directory(root, error)) {
        return found;
    }
    for (const fs::path& folder : HistoriesNamedLike(root, fileName)) {
        const Record record = ReadRecord(folder);
        if (record.state != RecordState::Whole || SameSave(record.save, realSave)) {
            continue;
        }
        try {
            if (fs::exists(fs::symlink_status(PathFromUtf8(record.save), error))) {
                continue;
            }
        } catch (const std::exception&) {
            continue; // no path on this system
        }
        std::size_t copies = 0;
        try {
            copies = CopiesIn(folder).size();
        } catch (const HistoryError&) {
            continue;
        }
        if (copies > 0) {
            found.push_back({Utf8FromPath(folder), record.save, copies});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const OtherHistory& a, const OtherHistory& b) { return a.folder < b.folder; });
    return found;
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
            copies.push_back({0, Utf8FromPath(root / PathFromUtf8(name)), time, CopyState::Unchecked});
        }
    }
    return copies;
}

std::string LocalTimeText(std::int64_t time) {
    const std::tm local = os::LocalTime(static_cast<std::time_t>(time));
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

} // namespace valdrune

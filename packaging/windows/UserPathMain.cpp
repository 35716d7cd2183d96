// valdrune-user-path: the installer's edit of the user's PATH, through the
// registry API, which reads and writes a value of any length whole (the
// installer's own strings hold 1024 characters).
//
//   valdrune-user-path add FOLDER RECORD_KEY
//       puts FOLDER last on the user's PATH (HKCU\Environment, value Path)
//       unless an entry already names it, and notes under HKCU\RECORD_KEY
//       the entry it added
//   valdrune-user-path remove RECORD_KEY
//       takes out exactly the entry noted there, and the note
//
// Every other character of the value stays, and so does its type (REG_SZ or
// REG_EXPAND_SZ; a new value is REG_EXPAND_SZ, as Windows makes it). After a
// change the running programs are told that the environment changed.
// Exit status: 0 done (also when there was nothing to do), 1 PATH could not be
// changed and is as it was, 2 wrong arguments.

#include "UserPath.h"

#define WIN32_LEAN_AND_MEAN
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>
#include <windows.h>

namespace {

using valdrune::userpath::ComparableFolder;
using valdrune::userpath::PathEntries;
using valdrune::userpath::WithEntryAdded;
using valdrune::userpath::WithEntryRemoved;

constexpr int Done = 0;
constexpr int Unchanged = 1;
constexpr int WrongArguments = 2;

constexpr wchar_t EnvironmentKey[] = L"Environment";
constexpr wchar_t PathValue[] = L"Path";
// Under the record key: the entry as it was added, and 1 when the Path value
// did not exist before it (taking the entry out then removes the value again).
constexpr wchar_t EntryValue[] = L"PathEntry";
constexpr wchar_t CreatedValue[] = L"PathCreated";
// The longest text an environment variable holds: a longer PATH would not be
// the whole PATH of the programs started with it.
constexpr std::size_t LongestVariable = 32766;
// How long a program that does not answer may hold up the broadcast.
constexpr UINT BroadcastTimeoutMs = 5000;

struct KeyClose {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyClose>;

Key OpenUserKey(const wchar_t* name, bool create) {
    HKEY key = nullptr;
    const REGSAM access = KEY_QUERY_VALUE | KEY_SET_VALUE;
    const LSTATUS status = create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, name, 0, nullptr,
                                                      REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr)
                                  : ::RegOpenKeyExW(HKEY_CURRENT_USER, name, 0, access, &key);
    return Key(status == ERROR_SUCCESS ? key : nullptr);
}

// A string value as it is stored: its type and its text without the
// terminating NULs.
struct StoredString {
    bool exists = false;
    DWORD type = REG_EXPAND_SZ;
    std::wstring text;
};

// The value whole, however long. No value when it cannot be read, or when it
// is not a string that a PATH can be: another type, or a NUL inside it (a
// program reading the variable would stop there).
std::optional<StoredString> ReadString(HKEY key, const wchar_t* name) {
    std::vector<BYTE> data(4096);
    for (;;) {
        DWORD type = 0;
        auto size = static_cast<DWORD>(data.size());
        const LSTATUS status = ::RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
        if (status == ERROR_FILE_NOT_FOUND) {
            return StoredString{};
        }
        if (status == ERROR_MORE_DATA) {
            // It may grow again before the next read.
            data.resize(std::max<std::size_t>(size, data.size()) + 4096);
            continue;
        }
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) ||
            size % sizeof(wchar_t) != 0) {
            return std::nullopt;
        }
        StoredString value{true, type, std::wstring(size / sizeof(wchar_t), L'\0')};
        std::memcpy(value.text.data(), data.data(), size);
        while (!value.text.empty() && value.text.back() == L'\0') {
            value.text.pop_back();
        }
        if (value.text.find(L'\0') != std::wstring::npos) {
            return std::nullopt;
        }
        return value;
    }
}

bool WriteString(HKEY key, const wchar_t* name, DWORD type, const std::wstring& text) {
    const auto size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), size) ==
           ERROR_SUCCESS;
}

bool DeleteValue(HKEY key, const wchar_t* name) {
    const LSTATUS status = ::RegDeleteValueW(key, name);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// What the record key says was added.
struct Record {
    std::optional<std::wstring> entry;
    bool created = false;
};

std::optional<Record> ReadRecord(HKEY key) {
    Record record;
    if (key == nullptr) {
        return record;
    }
    const std::optional<StoredString> entry = ReadString(key, EntryValue);
    if (!entry) {
        return std::nullopt;
    }
    if (entry->exists) {
        record.entry = entry->text;
    }
    DWORD created = 0;
    DWORD size = sizeof(created);
    DWORD type = 0;
    if (::RegQueryValueExW(key, CreatedValue, nullptr, &type, reinterpret_cast<BYTE*>(&created), &size) ==
        ERROR_SUCCESS) {
        record.created = type == REG_DWORD && created == 1;
    }
    return record;
}

bool WriteRecord(HKEY key, const Record& record) {
    if (!record.entry) {
        return DeleteValue(key, EntryValue) && DeleteValue(key, CreatedValue);
    }
    const DWORD created = record.created ? 1 : 0;
    return WriteString(key, EntryValue, REG_SZ, *record.entry) &&
           ::RegSetValueExW(key, CreatedValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&created),
                            sizeof(created)) == ERROR_SUCCESS;
}

// The entry's %VARIABLES% replaced, as Windows does for a REG_EXPAND_SZ PATH.
std::wstring Expanded(const std::wstring& entry) {
    const DWORD size = ::ExpandEnvironmentStringsW(entry.c_str(), nullptr, 0);
    if (size == 0) {
        return entry;
    }
    std::wstring expanded(size, L'\0');
    const DWORD written = ::ExpandEnvironmentStringsW(entry.c_str(), expanded.data(), size);
    if (written == 0 || written > size) {
        return entry;
    }
    expanded.resize(written - 1);
    return expanded;
}

// Whether entry names folder: Windows' file names do not tell case apart.
bool NamesFolder(std::wstring_view entry, std::wstring_view folder, bool expand) {
    const std::wstring text(entry);
    const std::wstring a = ComparableFolder(expand ? Expanded(text) : text);
    const std::wstring b = ComparableFolder(folder);
    return !a.empty() && ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Tells the running programs (Explorer first of all, which starts the new
// consoles) to read the environment again.
void BroadcastEnvironmentChange() {
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                          SMTO_ABORTIFHUNG, BroadcastTimeoutMs, &answer);
}

int Add(std::wstring_view folder, const wchar_t* recordKey) {
    const Key environment = OpenUserKey(EnvironmentKey, true);
    const Key recordHolder = OpenUserKey(recordKey, true);
    if (!environment || !recordHolder) {
        return Unchanged;
    }
    const std::optional<StoredString> path = ReadString(environment.get(), PathValue);
    const std::optional<Record> before = ReadRecord(recordHolder.get());
    if (!path || !before) {
        return Unchanged;
    }
    const bool expand = path->type == REG_EXPAND_SZ;
    std::wstring text = path->text;
    Record after = *before;
    // An earlier install into another folder added its own entry: the
    // uninstaller of this one knows only this folder's.
    if (before->entry && !NamesFolder(*before->entry, folder, false)) {
        text = WithEntryRemoved(text, *before->entry).value_or(text);
        after.entry.reset();
    }
    const std::vector<std::wstring_view> entries = PathEntries(text);
    const bool held = std::any_of(entries.begin(), entries.end(), [&](std::wstring_view entry) {
        return NamesFolder(entry, folder, expand);
    });
    if (!held) {
        // A PATH made for the earlier entry is still one the user never had.
        after.created = !path->exists || after.created;
        after.entry = std::wstring(folder);
        text = WithEntryAdded(text, folder);
    }
    if (text.size() > LongestVariable) {
        return Unchanged;
    }
    if (text == path->text && after.entry == before->entry) {
        return Done;
    }
    // The note first: killed between the two writes, the installer leaves a
    // note of an entry that is not there rather than an entry nobody takes out.
    if (!WriteRecord(recordHolder.get(), after)) {
        WriteRecord(recordHolder.get(), *before);
        return Unchanged;
    }
    if (text != path->text) {
        if (!WriteString(environment.get(), PathValue, path->type, text)) {
            WriteRecord(recordHolder.get(), *before);
            return Unchanged;
        }
        BroadcastEnvironmentChange();
    }
    return Done;
}

int Remove(const wchar_t* recordKey) {
    const Key recordHolder = OpenUserKey(recordKey, false);
    const std::optional<Record> record = ReadRecord(recordHolder.get());
    if (!record) {
        return Unchanged;
    }
    if (!record->entry) {
        return Done;
    }
    const Key environment = OpenUserKey(EnvironmentKey, true);
    if (!environment) {
        return Unchanged;
    }
    const std::optional<StoredString> path = ReadString(environment.get(), PathValue);
    if (!path) {
        return Unchanged;
    }
    const std::optional<std::wstring> without =
        path->exists ? WithEntryRemoved(path->text, *record->entry) : std::nullopt;
    if (without) {
        const bool written = without->empty() && record->created
                                 ? DeleteValue(environment.get(), PathValue)
                                 : WriteString(environment.get(), PathValue, path->type, *without);
        if (!written) {
            return Unchanged;
        }
        BroadcastEnvironmentChange();
    }
    // The entry is out, or the user took it out already.
    WriteRecord(recordHolder.get(), Record{});
    return Done;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::vector<std::wstring_view> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == L"add" && !args[1].empty() && !args[2].empty()) {
        return Add(args[1], argv[3]);
    }
    if (args.size() == 2 && args[0] == L"remove" && !args[1].empty()) {
        return Remove(argv[2]);
    }
    return WrongArguments;
}

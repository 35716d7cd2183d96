/*
 * Splits, extends and trims a PATH value as plain text. PathEntries returns views into the
 * caller's string, and WithEntryRemoved turns the view it matched back into an offset, so that
 * string must outlive them. Both edits keep entries verbatim; ComparableFolder only builds a text
 * for comparing.
 */
#include "UserPath.h"

#include <algorithm>

namespace valdrune::userpath {

std::vector<std::wstring_view> PathEntries(std::wstring_view path) {
    std::vector<std::wstring_view> entries;
    if (path.empty()) {
        return entries;
    }
    bool quoted = false;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // After an unclosed quote, the rest of the path is one entry.
        if (path[i] == L'"') {
            quoted = !quoted;
        } else if (path[i] == Separator && !quoted) {
            entries.push_back(path.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    entries.push_back(path.substr(begin));
    return entries;
}

std::wstring WithEntryAdded(std::wstring_view path, std::wstring_view entry) {
    std::wstring added(path);
    if (path.empty()) {
        added = entry;
    } else if (path.back() == Separator) {
        // "a;" becomes "a;F;": taking F out with the separator before it
        // gives "a;" back.
        added.append(entry);
        added.push_back(Separator);
    } else {
        added.push_back(Separator);
        added.append(entry);
    }
    return added;
}

std::optional<std::wstring> WithEntryRemoved(std::wstring_view path, std::wstring_view entry) {
    const std::vector<std::wstring_view> entries = PathEntries(path);
    // Searching from the back takes the last of several equal entries. Taking F out of "a;F;"
    // gives begin 2, end 3 and cut 1, which leaves "a;".
    const auto last = std::find(entries.rbegin(), entries.rend(), entry);
    if (last == entries.rend()) {
        return std::nullopt;
    }
    const std::size_t begin = static_cast<std::size_t>(last->data() - path.data());
    std::size_t end = begin + last->size();
    std::size_t cut = begin;
    if (begin > 0) {
        // The separator before it; the first entry takes the one after it.
        cut = begin - 1;
    } else if (end < path.size()) {
        ++end;
    }
    std::wstring removed(path.substr(0, cut));
    removed.append(path.substr(end));
    return removed;
}

std::wstring ComparableFolder(std::wstring_view entry) {
    std::wstring folder;
    folder.reserve(entry.size());
    for (const wchar_t c : entry) {
        if (c == L'"') {
            continue;
        }
        folder.push_back(c == L'/' ? L'\\' : c);
    }
    const auto isRoot = [&folder] {
        return folder.size() == 3 && folder[1] == L':' && folder[2] == L'\\';
    };
    // The root test runs again after each pop, so a drive root with doubled separators shrinks to
    // three characters and stops.
    while (folder.size() > 1 && folder.back() == L'\\' && !isRoot()) {
        folder.pop_back();
    }
    return folder;
}

} // namespace valdrune::userpath

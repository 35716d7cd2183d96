#pragma once

// The text of a user's PATH value and the one edit the installer makes to it:
// one entry put last, and that same entry taken out again, every other
// character staying as it was. Standard C++ only; the registry is
// UserPathMain.cpp's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valdrune::userpath {

// Entries are separated by ';'; a ';' inside double quotes belongs to its
// entry ("C:\a;b" is one folder). Empty entries count, so that positions
// and separators can be given back exactly.
inline constexpr wchar_t Separator = L';';

// The entries of a PATH value in their order, as views into path. An empty
// path has none; "a;" has two, the second empty.
std::vector<std::wstring_view> PathEntries(std::wstring_view path);

// path with entry as its last entry. Nothing else changes: a path that ends
// with a separator keeps it, after the new entry.
std::wstring WithEntryAdded(std::wstring_view path, std::wstring_view entry);

// path without its last entry that is exactly entry, and without the one
// separator that joined it to the others, so that the result of
// WithEntryAdded gives back the path it was made from. No value when no
// entry is exactly entry: one that only contains it or differs in case is
// another folder's entry or the user's own.
std::optional<std::wstring> WithEntryRemoved(std::wstring_view path, std::wstring_view entry);

// The folder an entry names, in the form in which two entries are compared:
// without double quotes, with '\' for '/' and without separators at its end
// (a drive's root keeps its own). Case and %VARIABLES% are the caller's.
std::wstring ComparableFolder(std::wstring_view entry);

} // namespace valdrune::userpath

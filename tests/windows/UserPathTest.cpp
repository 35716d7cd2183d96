// The installer's edit of the text of the user's PATH: the folder put last
// and taken out again gives back every character of what was there.

#include "UserPath.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using valdrune::userpath::ComparableFolder;
using valdrune::userpath::PathEntries;
using valdrune::userpath::WithEntryAdded;
using valdrune::userpath::WithEntryRemoved;

// The characters outside ASCII make the rows fail if the edit loses wide text. It contains no
// semicolon, so it stays one entry without quotes.
constexpr std::wstring_view Folder = L"C:\\Users\\玩家\\AppData\\Local\\Programs\\valdrune-editor";

// One PATH text and what it must become once Folder is added. The name ends up in the test's name,
// so it must be unique in its list and hold only letters, digits or underscores.
struct RoundTrip {
    const char* name;
    std::wstring path;
    std::wstring added;
};

class UserPathRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(UserPathRoundTrip, AddsTheFolderLastAndTakesOutExactlyIt) {
    const RoundTrip& row = GetParam();
    const std::wstring added = WithEntryAdded(row.path, Folder);
    EXPECT_EQ(added, row.added);
    // The entries are views into the text of `added`, which therefore has to outlive them.
    const std::vector<std::wstring_view> entries = PathEntries(added);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(std::count(entries.begin(), entries.end(), Folder), 1);
    // The result is an optional, so finding nothing to remove fails here even in the row whose
    // path is empty.
    EXPECT_EQ(WithEntryRemoved(added, Folder), row.path);
}

// Builds a path of exactly `length` characters, which must be above zero because back() needs a
// character. Whole entries are appended until the text is long enough, then the excess is cut. A
// cut that ends on a separator gets an x instead, since a trailing separator would stay last and
// the expected text of the row would be wrong: length 18 gives "C:\Tools\pkg0\binx".
std::wstring LongPath(std::size_t length) {
    std::wstring path;
    for (int i = 0; path.size() < length; ++i) {
        path += L"C:\\Tools\\pkg" + std::to_wstring(i) + L"\\bin;";
    }
    path.resize(length);
    if (path.back() == L';') {
        path.back() = L'x';
    }
    return path;
}

// With F for the folder, ";" becomes ";F;" and removal must give ";" back, so exactly one
// separator goes with the entry. An empty path gets no separator at all.
INSTANTIATE_TEST_SUITE_P(
    Paths, UserPathRoundTrip,
    testing::Values(RoundTrip{"Empty", L"", std::wstring(Folder)},
                    RoundTrip{"OneEntry", L"C:\\bin", L"C:\\bin;" + std::wstring(Folder)},
                    // A trailing separator stays the last character.
                    RoundTrip{"TrailingSeparator", L"C:\\a;C:\\b;",
                              L"C:\\a;C:\\b;" + std::wstring(Folder) + L";"},
                    RoundTrip{"OnlyASeparator", L";", L";" + std::wstring(Folder) + L";"},
                    RoundTrip{"EmptyEntriesInside", L"C:\\a;;C:\\b", L"C:\\a;;C:\\b;" + std::wstring(Folder)},
                    RoundTrip{"QuotedSeparator", L"\"C:\\x;y\";%LOCALAPPDATA%\\bin",
                              L"\"C:\\x;y\";%LOCALAPPDATA%\\bin;" + std::wstring(Folder)},
                    // Far beyond the installer's own 1024-character strings.
                    RoundTrip{"Long", LongPath(30000), LongPath(30000) + L";" + std::wstring(Folder)}),
    [](const testing::TestParamInfo<RoundTrip>& row) { return std::string(row.param.name); });

// `removed` is the path left over, or nullopt when no entry matches. An empty string is a
// different result: the only entry was taken out.
struct Removal {
    const char* name;
    std::wstring path;
    std::wstring entry;
    std::optional<std::wstring> removed;
};

class UserPathRemoval : public testing::TestWithParam<Removal> {};

TEST_P(UserPathRemoval, TakesOutOnlyAnEntryThatIsExactlyIt) {
    const Removal& row = GetParam();
    EXPECT_EQ(WithEntryRemoved(row.path, row.entry), row.removed);
}

// The rows that expect nullopt fix what a match is: the whole entry, in the same case. C:\f is
// refused as the start of C:\f-old and as the end of X:C:\f, and a quoted text with a semicolon
// inside is one entry, not two.
INSTANTIATE_TEST_SUITE_P(
    Paths, UserPathRemoval,
    testing::Values(Removal{"First", L"C:\\f;C:\\a;C:\\b", L"C:\\f", L"C:\\a;C:\\b"},
                    Removal{"Middle", L"C:\\a;C:\\f;C:\\b", L"C:\\f", L"C:\\a;C:\\b"},
                    Removal{"Only", L"C:\\f", L"C:\\f", L""},
                    // The one added last goes; an earlier one of the same text stays.
                    Removal{"TheLastOfTwo", L"C:\\f;C:\\a;C:\\f", L"C:\\f", L"C:\\f;C:\\a"},
                    Removal{"NotThere", L"C:\\a;C:\\b", L"C:\\f", std::nullopt},
                    Removal{"OnlyContainsIt", L"C:\\f\\bin;C:\\f-old;X:C:\\f", L"C:\\f", std::nullopt},
                    Removal{"OtherCase", L"C:\\a;c:\\F", L"C:\\f", std::nullopt},
                    Removal{"InsideQuotes", L"\"C:\\a;C:\\f\"", L"C:\\f", std::nullopt},
                    Removal{"EmptyPath", L"", L"C:\\f", std::nullopt}),
    [](const testing::TestParamInfo<Removal>& row) { return std::string(row.param.name); });

TEST(UserPathEntries, SplitsAtSeparatorsOutsideQuotesAndKeepsEmptyEntries) {
    EXPECT_TRUE(PathEntries(L"").empty());
    // Three separators lie outside the quotes, so there are four entries, the last one empty. The
    // quotes stay part of their entry.
    EXPECT_EQ(PathEntries(L"a;;\"b;c\";"), (std::vector<std::wstring_view>{L"a", L"", L"\"b;c\"", L""}));
}

TEST(UserPathComparableFolder, DropsQuotesAndTrailingSeparatorsButKeepsARoot) {
    // The slashes turn into backslashes, and both trailing backslashes go along with the quotes.
    EXPECT_EQ(ComparableFolder(L"\"C:/Games/valdrune\\\\\""), L"C:\\Games\\valdrune");
    // A root keeps its backslash, because "C:" alone means the current folder on that drive.
    EXPECT_EQ(ComparableFolder(L"C:\\"), L"C:\\");
    EXPECT_EQ(ComparableFolder(L"C:\\Games\\valdrune\\bin"), L"C:\\Games\\valdrune\\bin");
}

} // namespace

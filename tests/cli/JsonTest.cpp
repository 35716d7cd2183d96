// The --json output stays valid UTF-8 JSON whatever the file's name holds.

#include "CliHarness.h"

#include <string_view>

namespace valdrune::test {
namespace {

// Each row saves the sample under an awkward name, runs list, show and diff on it with --json, and
// parses the output to see which path a reader gets back. The last test looks at the raw text
// instead, since parsing would undo the escape it checks for.
struct NameCase {
    const char* name;
    friend void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }
    std::string fileName;
    std::string parsedName; // the name as a JSON reader gets it back
};

class JsonNameTest : public CliTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(JsonNameTest, FileNameIsEscaped) {
#ifdef _WIN32
    // Rows are matched by their name's text, so renaming one of these three below means renaming
    // it here too.
    for (const std::string_view row : {"QuoteAndBackslash", "ControlCharacters", "NotUtf8"}) {
        if (row == GetParam().name) {
            GTEST_SKIP()
                << "Windows file names cannot hold quotes, backslashes or control characters, and are "
                   "UTF-16, never bytes that are not UTF-8";
        }
    }
#endif
    const std::string path = Put(GetParam().fileName, sample);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"list", path, "--json"}, {"show", path, "1", "--json"}, {"diff", path, samplePath, "--json"}}) {
        SCOPED_TRACE(args[0]);
        const CliResult result = RunProcess(args);
        ASSERT_EQ(result.status, 0) << result.err;
        Json root;
        ASSERT_NO_THROW(root = ParseJson(result.out)) << result.out;
        // diff reports two files; the awkward one is passed first, so its path is under "a".
        const std::string& file = args[0] == "diff" ? root.at("a").at("file").get<std::string>()
                                                    : root.at("file").get<std::string>();
        EXPECT_EQ(file, dir.file(GetParam().parsedName));
    }
}

// In NotUtf8, \xff and \xfe each become a U+FFFD of their own (EF BF BD), so two bad bytes come
// back as six.
INSTANTIATE_TEST_SUITE_P(
    Names, JsonNameTest,
    ::testing::Values(NameCase{"Chinese", "存档 一.data", "存档 一.data"},
                      NameCase{"QuoteAndBackslash", "say \"hi\" \\ bye.data", "say \"hi\" \\ bye.data"},
                      NameCase{"ControlCharacters", "tab\there\nnewline\x01.data",
                               "tab\there\nnewline\x01.data"},
                      NameCase{"Emoji", "save 🎮.data", "save 🎮.data"},
                      // Linux names are bytes; one that is not UTF-8 comes out with U+FFFD.
                      NameCase{"NotUtf8", "bad\xff\xfe name.data", "bad\xef\xbf\xbd\xef\xbf\xbd name.data"}),
    fixture::RowName{});

TEST_F(CliTest, JsonEscapesControlCharactersAsUnicodeEscapes) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names cannot hold control characters";
#endif
    // The literal is split because b is a hex digit: unsplit, \x01b would be read as one escape.
    const std::string path = Put("a\x01"
                                 "b.data",
                                 sample);
    const CliResult result = Run({"list", path, "--json"});
    EXPECT_NE(result.out.find("a\\u0001b.data"), std::string::npos) << result.out;
}

} // namespace
} // namespace valdrune::test

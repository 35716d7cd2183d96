// The manual page's synopsis and commands against the declarations of the
// subcommands: each command, each word of its synopsis and each of its
// options is on the page, and the page names no command or option that
// valdrune-save lacks.

#include "AllCommands.h"
#include "RecordLayout.h"
#include "SaveFixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace valdrune::test {
namespace {

std::string ManPage() {
    std::string path = VALDRUNE_MAN_PAGE;
#ifdef _WIN32
    if (path.starts_with('/')) {
        path = "Z:" + path; // wine's drive for the Linux root
    }
#endif
    const auto bytes = fixture::ReadFile(std::filesystem::path(path));
    return {bytes.begin(), bytes.end()};
}

// The lines of section `name`, up to the next section.
std::vector<std::string> Section(const std::string& page, const std::string& name) {
    std::vector<std::string> section;
    bool in = false;
    for (const std::string& line : fixture::Lines(page)) {
        if (line.starts_with(".SH ")) {
            in = line == ".SH " + name;
        } else if (in) {
            section.push_back(line);
        }
    }
    return section;
}

// The words a line of roff shows: without its macro, its quotes, its
// brackets and the escapes of hyphens and of nothing.
std::vector<std::string> Words(std::string line) {
    if (line.starts_with('.')) {
        line = line.substr(std::min(line.find(' '), line.size()));
    }
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "\\-") == 0) {
            plain += '-';
            ++i;
        } else if (line.compare(i, 2, "\\&") == 0) {
            ++i;
        } else if (line[i] == '"' || line[i] == '[' || line[i] == ']' || line[i] == '|') {
            plain += ' ';
        } else {
            plain += line[i];
        }
    }
    std::vector<std::string> words;
    std::istringstream in(plain);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Each command's words in the synopsis, by its name: the lines from
// ".B valdrune-save NAME" to the next ".br".
std::map<std::string, std::set<std::string>> SynopsisBlocks(const std::string& page) {
    std::map<std::string, std::set<std::string>> blocks;
    std::string current;
    for (const std::string& line : Section(page, "SYNOPSIS")) {
        if (line == ".br") {
            current.clear();
            continue;
        }
        const std::vector<std::string> words = Words(line);
        if (line.starts_with(".B valdrune-save") && words.size() >= 2) {
            current = words[1];
        }
        if (!current.empty()) {
            blocks[current].insert(words.begin(), words.end());
        }
    }
    return blocks;
}

bool IsAscii(const std::string& word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The words of a declared synopsis that the page spells as they are: those
// in ASCII (a Chinese placeholder such as K=特技 is English on the page).
std::vector<std::string> AsciiWords(std::string_view synopsis) {
    std::vector<std::string> words;
    for (const std::string& word : Words(" " + std::string(synopsis))) {
        if (IsAscii(word)) {
            words.push_back(word);
        }
    }
    return words;
}

TEST(ManPage, SynopsisHoldsEveryCommandWithItsWordsAndOptions) {
    const auto blocks = SynopsisBlocks(ManPage());
    for (const cli::Command* command : cli::commands::All) {
        SCOPED_TRACE(std::string(command->name));
        const auto block = blocks.find(std::string(command->name));
        ASSERT_NE(block, blocks.end()) << "no \".B valdrune-save " << command->name << "\" in the synopsis";
        for (const std::string& word : AsciiWords(command->synopsis)) {
            EXPECT_TRUE(block->second.contains(word)) << word;
        }
        std::set<std::string> declared;
        for (const cli::OptionSpec& option : command->options) {
            declared.emplace(option.name);
            EXPECT_TRUE(block->second.contains(std::string(option.name))) << option.name;
        }
        for (const std::string& word : block->second) {
            if (word.starts_with("--")) {
                EXPECT_TRUE(declared.contains(word))
                    << "the page gives " << command->name << " the option " << word;
            }
        }
    }
}

TEST(ManPage, NamesNoCommandTheTableLacks) {
    const std::string page = ManPage();
    std::set<std::string> declared;
    for (const cli::Command* command : cli::commands::All) {
        declared.emplace(command->name);
    }
    for (const auto& [name, words] : SynopsisBlocks(page)) {
        EXPECT_TRUE(declared.contains(name)) << "the synopsis names " << name;
    }
    // Each command is described under COMMANDS, in a tag ".BI "NAME " ...".
    std::set<std::string> described;
    for (const std::string& line : Section(page, "COMMANDS")) {
        if (line.starts_with(".BI \"")) {
            described.insert(line.substr(5, line.find(' ', 5) - 5));
        }
    }
    EXPECT_EQ(described, declared);
}

// The field names set's entry lists, in its order: the words from the line
// after "prints it, in any case" up to the one that closes the list with
// ")," where "A1 to A4" stands for A1, A2, A3 and A4.
std::vector<std::string> FieldNamesOfSet(const std::string& page) {
    std::vector<std::string> names;
    bool in = false;
    for (const std::string& line : Section(page, "COMMANDS")) {
        if (!in) {
            in = line == "prints it, in any case";
            continue;
        }
        const std::vector<std::string> words = Words(line);
        for (std::size_t i = 0; i < words.size(); ++i) {
            std::string word = words[i];
            word.erase(std::remove_if(word.begin(), word.end(),
                                      [](char c) { return c == '(' || c == ')' || c == ','; }),
                       word.end());
            if (word.empty()) {
                continue;
            }
            if (word == "to" && !names.empty() && i + 1 < words.size()) {
                // A run of numbered names: the digits after a common stem.
                const std::string& first = names.back();
                ++i;
                const std::string last = words[i].substr(0, words[i].find_first_of("),"));
                const std::size_t digits = first.find_first_of("0123456789");
                const std::string stem = first.substr(0, digits);
                if (digits == std::string::npos || !last.starts_with(stem)) {
                    ADD_FAILURE() << "a run from " << first << " to " << last;
                    return names;
                }
                for (int n = std::stoi(first.substr(digits)) + 1; n <= std::stoi(last.substr(digits)); ++n) {
                    names.push_back(stem + std::to_string(n));
                }
                continue;
            }
            names.push_back(word);
        }
        if (line.find("),") != std::string::npos) {
            return names;
        }
    }
    ADD_FAILURE() << "no list of fields in set's entry";
    return names;
}

TEST(ManPage, SetListsEveryFieldOfTheTableInItsOrder) {
    std::vector<std::string> table;
    for (const FieldInfo& info : Fields) {
        table.emplace_back(info.name);
    }
    EXPECT_EQ(FieldNamesOfSet(ManPage()), table);
}

} // namespace
} // namespace valdrune::test

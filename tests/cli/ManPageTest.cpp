// The manual page's synopsis and commands against the declarations of the
// subcommands: each command, each word of its synopsis and each of its
// options is on the page, and the page names no command or option that
// valdrune-save lacks.

#include "AllCommands.h"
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

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The lines of section `name`, up to the next section.
std::vector<std::string> Section(const std::string& page, const std::string& name) {
    std::vector<std::string> section;
    bool in = false;
    for (const std::string& line : Lines(page)) {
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

} // namespace
} // namespace valdrune::test

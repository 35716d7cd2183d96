/*
 * Sorts a subcommand's words into positionals and option values, in one pass from left to right
 * against the options that the subcommand declares. The first mistake met ends the pass with an
 * exception whose message closes with HelpHint. Values stay text here; a slot number is checked
 * and converted separately by ParseSlot.
 */
#include "Args.h"

#include "Errors.h"
#include "RecordLayout.h"

#include <algorithm>

namespace valdrune::cli {

namespace {

bool LooksLikeOption(std::string_view arg) {
    // A lone "-" is a name, and "-1" is a (bad) number, not an option.
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

} // namespace

// An empty string is a value and differs from nullopt: "--name=" gives "", while an option that
// was not given gives nullopt.
std::optional<std::string> ParsedArgs::Value(std::string_view option) const {
    const auto it = values.find(option);
    if (it == values.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second.back();
}

std::vector<std::string> ParsedArgs::All(std::string_view option) const {
    const auto it = values.find(option);
    return it == values.end() ? std::vector<std::string>{} : it->second;
}

std::string HelpHint(std::string_view command) {
    std::string hint = "用“valdrune-save ";
    if (!command.empty()) {
        hint.append(command);
        hint += ' ';
    }
    hint += "--help”查看用法。";
    return hint;
}

ParsedArgs ParseArgs(std::span<const std::string> args, std::span<const OptionSpec> options,
                     std::string_view command) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" even a word like "--slot" is a positional.
        if (optionsEnded || !LooksLikeOption(arg)) {
            parsed.positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // What was read before --help stays in the result, and a mistake before it has already
            // been thrown.
            parsed.help = true;
            return parsed;
        }
        const std::size_t equals = arg.find('=');
        // Without "=", find returns npos and substr keeps the whole word; "--slot=5" gives
        // "--slot".
        const std::string name = arg.substr(0, equals);
        const auto option =
            std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) { return o.name == name; });
        if (option == options.end()) {
            throw UsageError("未知选项“" + name + "”。" + HelpHint(command));
        }
        std::string value;
        if (option->TakesValue()) {
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next word is taken whatever it looks like, so a value may begin with "-".
                // Advancing i keeps the loop from reading it again as an argument.
                value = args[++i];
            } else {
                throw UsageError("选项 " + name + " 缺少值。" + HelpHint(command));
            }
        } else if (equals != std::string::npos) {
            throw UsageError("选项 " + name + " 不带值。" + HelpHint(command));
        }
        auto& given = parsed.values[name];
        if (!given.empty() && !option->repeatable) {
            throw UsageError("选项 " + name + " 只能给一次。" + HelpHint(command));
        }
        // An option without a value stores an empty string, so that Has finds it and the check
        // above notices a repetition.
        given.push_back(std::move(value));
    }
    return parsed;
}

int ParseSlot(std::string_view text) {
    const auto bad = [&] {
        return UsageError("槽位必须是 " + std::to_string(FirstSlot) + " 到 " + std::to_string(LastSlot) +
                          " 之间的整数，而不是“" + std::string(text) + "”。");
    };
    // At most six digits means at most 999999, so the sum below cannot overflow an int. Leading
    // zeros pass: "007" is 7, but "0000007" is too long.
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw bad();
    }
    int slot = 0;
    for (char c : text) {
        slot = slot * 10 + (c - '0');
    }
    if (slot < FirstSlot || slot > LastSlot) {
        throw bad();
    }
    return slot;
}

} // namespace valdrune::cli

// valdrune-save skills: the window's skill edit on one slot.

#include "AllCommands.h"
#include "CommandSupport.h"
#include "Errors.h"
#include "Program.h"
#include "SlotEdit.h"
#include "TextTable.h"

#include <array>
#include <map>
#include <vector>

namespace valdrune::cli {

namespace {

// Turns the repeated --set options into a map from skill position to skill id and lets RunEdit
// apply it to the chosen slot. ParseSkillChoices checks every option before RunEdit is called, so
// one wrong name means no skill is written. The map is then used twice in Run: once to list the
// affected fields, once in the callback that writes them.
constexpr std::array<OptionSpec, 4> Options{{
    SlotOption,
    {"--set", "K=特技", "第 K 个特技改为“特技”；可以给多次", true},
    OutputOption,
    InPlaceOption,
}};

// "K=TEXT" of --set: K is 1..4, TEXT one of the skill texts exactly.
std::map<int, int> ParseSkillChoices(const std::vector<std::string>& sets) {
    if (sets.empty()) {
        throw UsageError("缺少 --set K=特技。" + HelpHint("skills"));
    }
    // Being ordered by K, the map makes the writes run from the lowest position up, whatever the
    // order of the options.
    std::map<int, int> choices; // k -> skill id
    for (const std::string& set : sets) {
        const std::size_t equals = set.find('=');
        // Without an equals sign this takes the whole text. The test below throws in that case,
        // before `equals + 1` could wrap to 0.
        const std::string k = set.substr(0, equals);
        if (equals == std::string::npos || k.size() != 1 || k[0] < '1' || k[0] > '4') {
            throw UsageError("--set 要写成 K=特技，K 为 1 到 4，而不是" + Quoted(set) + "。" +
                             HelpHint("skills"));
        }
        const int number = k[0] - '0';
        // Nothing is trimmed: in "1= 必杀" the space is part of the name looked up.
        const std::string text = set.substr(equals + 1);
        const auto id = SkillIdForText(text);
        if (!id) {
            std::string message = "未知的特技" + Quoted(text) + "。特技名须与下列 24 个之一完全相同：\n";
            TextTable names({Align::Right, Align::Left});
            for (std::size_t i = 0; i < SkillTable.size(); ++i) {
                names.Add({std::to_string(i), std::string(SkillTable[i])});
            }
            message += names.Render("  ");
            message.pop_back();
            throw UsageError(message);
        }
        // emplace leaves an existing entry alone and returns false, which is how a repeated K
        // shows.
        if (!choices.emplace(number, *id).second) {
            throw UsageError("第 " + k + " 个特技给了不止一次（--set " + k + "=…）；每个特技只能给一次。");
        }
    }
    return choices;
}

std::string Description() {
    return "与修改器“特技”的“改”相同：把存档 SAVE 中槽位 N 的第 K 个特技（K 为 1–4）\n"
           "改为给出的特技，没有给出的特技不变；然后把整个存档写到 OUT，并列出写入的偏移和数值。\n"
           "特技名须与下列 24 个之一完全相同（不去空格）：" +
           EightToALine(SkillTable) +
           "\n"
           "每个 K 只能给一次；有一个特技名不对时，什么也不写。\n" +
           BackupHelp();
}

int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) {
    const EditTarget target = ParseEditTarget(parsed, "skills");
    const std::map<int, int> choices = ParseSkillChoices(parsed.All("--set"));
    std::vector<Field> written;
    for (const auto& [k, id] : choices) {
        // K counts from 1 and the array from 0, so K=4 picks index 3. ParseSkillChoices has
        // already limited K to 1 to 4.
        written.push_back(SkillFields[static_cast<std::size_t>(k - 1)]);
    }
    return RunEdit(
        target, written,
        [&choices](ByteBuffer& bytes, std::int64_t recordBase) {
            bool ok = true;
            for (const auto& [k, id] : choices) {
                // WriteSkill takes K itself, not the index. It is called before `ok` is consulted,
                // so one failed write does not skip the others.
                ok = WriteSkill(bytes, recordBase, k, static_cast<std::uint8_t>(id)) && ok;
            }
            return ok;
        },
        out, err);
}

} // namespace

constinit const Command commands::Skills{
    .name = "skills",
    .synopsis = "skills SAVE --slot N --set K=特技 [--set K=特技 …] --output OUT [--in-place]",
    .overviewSynopsis = "skills SAVE --slot N --set K=特技 … --output OUT [--in-place]",
    .summary = "改写槽位的特技",
    .options = Options,
    .description = Description,
    .example = "skills SAVE.data --slot 0 --set 1=行云流水 --set 4=必杀 --output 新存档.data",
    .run = Run,
};

} // namespace valdrune::cli

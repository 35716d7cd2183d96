// valdrune-save preset: the window's attribute edit on one slot.

#include "AllCommands.h"
#include "CommandSupport.h"
#include "Program.h"
#include "SlotEdit.h"

#include <array>
#include <vector>

namespace valdrune::cli {

namespace {

constexpr std::array Options{SlotOption, OutputOption, InPlaceOption};

std::string Description() {
    return "与修改器“角色属性”的“改”相同：把存档 SAVE 中槽位 N 的属性改为固定预设值\n"
           "（生命 255|255，等级 1，行动 255，力 魔 技 速 守 抗 运 均为 45），\n"
           "然后把整个存档写到 OUT，并列出写入的偏移和数值。\n" +
           BackupHelp();
}

int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) {
    const EditTarget target = ParseEditTarget(parsed, "preset");
    std::vector<Field> written;
    for (const PresetValue& value : StatsPreset) {
        written.push_back(value.field);
    }
    return RunEdit(
        target, written,
        [](ByteBuffer& bytes, std::int64_t recordBase) { return ApplyStatsPreset(bytes, recordBase); }, out,
        err);
}

} // namespace

constinit const Command commands::Preset{
    .name = "preset",
    .synopsis = "preset SAVE --slot N --output OUT [--in-place]",
    .overviewSynopsis = {},
    .summary = "把槽位的属性改为固定预设值",
    .options = Options,
    .description = Description,
    .example = "preset SAVE.data --slot 4 --output 新存档.data",
    .run = Run,
};

} // namespace valdrune::cli

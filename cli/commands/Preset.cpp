// valdrune-save preset: the window's attribute edit on one slot.

#include "CommandSupport.h"
#include "Edit.h"
#include "Subcommands.h"

#include <array>
#include <vector>

namespace valdrune::cli::preset {

namespace {

constexpr std::array<OptionSpec, 3> OptionArray{{{"--slot", true}, {"--output", true}, {"--in-place"}}};

} // namespace

constinit const std::span<const OptionSpec> Options{OptionArray};

std::string Help() {
    return "用法：valdrune-save preset SAVE --slot N --output OUT [--in-place]\n"
           "\n"
           "与修改器“角色属性”的“改”相同：把存档 SAVE 中槽位 N 的属性改为固定预设值\n"
           "（生命 255|255，等级 1，行动 255，力 魔 技 速 守 抗 运 均为 45），\n"
           "然后把整个存档写到 OUT，并列出写入的偏移和数值。\n" +
           BackupHelp() +
           "\n"
           "选项：\n"
           "  --slot N       要修改的槽位，0–100\n"
           "  --output OUT   写到的文件\n"
           "  --in-place     允许写回 SAVE 本身；不给 --output 时即写回 SAVE\n"
           "  --help         显示本帮助\n"
           "\n"
           "例：valdrune-save preset SAVE.data --slot 4 --output 新存档.data\n"
           "\n" +
           std::string(ExitStatusHelp);
}

int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream&) {
    const EditTarget target = ParseEditTarget(parsed, "preset");
    std::vector<Field> written;
    for (const PresetValue& value : StatsPreset) {
        written.push_back(value.field);
    }
    return RunEdit(
        target, written,
        [](ByteBuffer& bytes, std::int64_t recordBase) { return ApplyStatsPreset(bytes, recordBase); }, out);
}

} // namespace valdrune::cli::preset

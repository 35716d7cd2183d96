// valdrune-save preset: the window's attribute edit on one slot.

#include "AllCommands.h"
#include "CommandSupport.h"
#include "Program.h"
#include "SlotEdit.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace valdrune::cli {

namespace {

// Writes the fixed values of StatsPreset into one slot of a save. Run turns the arguments into an
// EditTarget, lists the fields concerned and leaves the edit to RunEdit, with ApplyStatsPreset as
// the change to make. The help text is computed from the same StatsPreset table, so its values
// follow a change to the table.
constexpr std::array Options{SlotOption, OutputOption, InPlaceOption};

// The preset's values as the help says them, in writing order: the life
// pair as "生命 A|B", each value written once with its field ("等级 1"), and
// each value several fields share once for all of them, their labels in the
// list's order ("力 魔 均为 45").
std::string PresetValues() {
    // Gives nullopt for a field that the preset does not write, so callers must test before they
    // use the value.
    const auto valueOf = [](Field field) -> std::optional<int> {
        for (const PresetValue& preset : StatsPreset) {
            if (preset.field == field) {
                return preset.value;
            }
        }
        return std::nullopt;
    };
    // Counts the fields outside the life pair that have this value. The pair is shown by itself,
    // so a life value equal to another field's must not make that one look shared.
    const auto sharedBy = [](int value) {
        std::size_t count = 0;
        for (const PresetValue& preset : StatsPreset) {
            count += InfoOf(preset.field).shown != Shown::LifePair && preset.value == value ? 1u : 0u;
        }
        return count;
    };
    std::vector<std::string> singles;
    std::vector<int> shared;
    for (const PresetValue& preset : StatsPreset) {
        const FieldInfo& info = InfoOf(preset.field);
        if (info.shown == Shown::LifePair) {
            const auto a = valueOf(LifeFields[0]);
            const auto b = valueOf(LifeFields[1]);
            // The pair is written once, when its first field comes by, and only if the preset sets
            // both halves.
            if (preset.field == LifeFields[0] && a && b) {
                singles.push_back(std::string(info.label) + " " + LifeText(*a, *b));
            }
        } else if (sharedBy(preset.value) == 1) {
            singles.push_back(std::string(info.label) + " " + std::to_string(preset.value));
        } else if (std::find(shared.begin(), shared.end(), preset.value) == shared.end()) {
            // The first field with a shared value records it and later ones find it there: two
            // fields set to 45 leave a single 45 here.
            shared.push_back(preset.value);
        }
    }
    // Shared values follow all the single ones, in the order in which the preset first uses them.
    for (int value : shared) {
        std::string labels;
        for (const FieldInfo* info : FieldsInListOrder) {
            const auto written = valueOf(info->field);
            // `written` must be tested before it is read, as the list also holds fields outside
            // the preset.
            if (info->shown != Shown::LifePair && written && *written == value) {
                labels += std::string(info->label) + " ";
            }
        }
        singles.push_back(labels + "均为 " + std::to_string(value));
    }
    std::string text;
    for (const std::string& item : singles) {
        text += (text.empty() ? "" : "，") + item;
    }
    return text;
}

std::string Description() {
    return "与修改器“角色属性”的“改”相同：把存档 SAVE 中槽位 N 的属性改为固定预设值\n"
           "（" +
           PresetValues() +
           "），\n"
           "然后把整个存档写到 OUT，并列出写入的偏移和数值。\n" +
           BackupHelp();
}

int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) {
    const EditTarget target = ParseEditTarget(parsed, "preset");
    // RunEdit is told the fields separately, since the callback it gets only changes bytes.
    std::vector<Field> written;
    for (const PresetValue& value : StatsPreset) {
        written.push_back(value.field);
    }
    // The callback edits the buffer in place at the record base it is handed, so the slot's
    // position is not worked out here. RunEdit's result becomes the command's exit status.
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

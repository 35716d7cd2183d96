// valdrune-save set: single fields of one slot, by the names show prints.

#include "AllCommands.h"
#include "CommandSupport.h"
#include "Errors.h"
#include "Program.h"
#include "SlotEdit.h"
#include "Tables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace valdrune::cli {

namespace {

// Turns the 字段=值 arguments into a list of one-byte writes and hands them to RunEdit along with the
// target slot. Run splits SAVE from the assignments, ParseAssignments resolves each name and value
// against the Fields table, and the callback given to RunEdit puts the bytes into the buffer. All
// parsing is done before RunEdit is called, so a bad name, a bad value or a repeated field ends
// the command with a UsageError before any edit begins. The edit-distance helpers serve only the
// wording of the unknown-field error and never change what is written.
constexpr std::array Options{SlotOption, OutputOption, InPlaceOption};

// Both life values at once, written as the window and list show them.
constexpr std::string_view LifeName = "Life";

// Every field is one byte (WriteField's value).
constexpr int Largest = std::numeric_limits<std::uint8_t>::max();

// One byte to write. Life has no entry of its own here: it is stored as two assignments, LifeA and
// LifeB.
struct Assignment {
    Field field;
    std::uint8_t value;
};

// The id whose text, as show prints it, is `text`.
std::optional<std::uint8_t> IdForText(Field field, std::string_view text) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end. Ids without a text are passed over, and the lowest id wins if two share one.
    for (int id = 0; id <= Largest; ++id) {
        if (const auto shown = IdText(field, id); shown && *shown == text) {
            return static_cast<std::uint8_t>(id);
        }
    }
    return std::nullopt;
}

// A character's class is shown in full-width brackets, "Nalia（弓）"; the
// ASCII ones a keyboard types by default mean the same here.
std::string FullWidthBrackets(std::string_view text) {
    std::string wide;
    // Going byte by byte keeps UTF-8 whole, since no byte of a multi-byte character equals an
    // ASCII bracket. "Nalia(弓)" becomes "Nalia（弓）".
    for (const char c : text) {
        wide += c == '('   ? std::string_view("（")
                : c == ')' ? std::string_view("）")
                           : std::string_view(&c, 1);
    }
    return wide;
}

// The character's whole text when `text` is its name alone ("Nalia").
std::optional<std::string> CharacterWithClass(std::string_view text) {
    for (int id = 0; id <= Largest; ++id) {
        // The first roster entry of that name decides, so a name listed with several classes
        // yields just one of them.
        if (const auto entry = RosterEntry(id); entry && entry->name == text) {
            return IdText(FieldsShownAs<Shown::Character>()[0], id);
        }
    }
    return std::nullopt;
}

// Tries the readings in a fixed order: a number, the exact shown text, then for characters the
// text with widened brackets. The number comes first, so text that parses as a byte is never
// looked up as a name.
std::uint8_t FieldValue(Field field, std::string_view text) {
    if (const auto value = ParseByteText(text)) {
        return *value;
    }
    if (IsIdField(field)) {
        if (const auto id = IdForText(field, text)) {
            return *id;
        }
        std::optional<std::string> meant;
        const bool character = InfoOf(field).shown == Shown::Character;
        if (character) {
            const std::string wide = FullWidthBrackets(text);
            if (const auto id = IdForText(field, wide)) {
                return *id;
            }
            // A bare name is not accepted as a value; it only supplies the suggestion at the end
            // of the error.
            meant = CharacterWithClass(wide);
        }
        const std::string_view example = character ? "Nalia（弓）" : "必杀";
        throw UsageError("字段 " + std::string(FieldName(field)) + " 占一个字节：值须是 0 到 " +
                         std::to_string(Largest) + " 之间的整数，或 show 显示的文字（如" + Quoted(example) +
                         "），而不是" + Quoted(text) + "。" +
                         (meant ? "您是不是要写" + Quoted(*meant) + "？" : ""));
    }
    throw UsageError("字段 " + std::string(FieldName(field)) + " 占一个字节：值须是 0 到 " +
                     std::to_string(Largest) + " 之间的整数，而不是" + Quoted(text) + "。");
}

char AsciiLower(char c) {
    // Only A to Z change, so the bytes of Chinese text pass through as they are and the locale has
    // no say.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Field names are told apart by more than case, so "level" can only mean Level.
bool SameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// The result points into Fields itself; null means no field has that name.
const FieldInfo* FindField(std::string_view name) {
    const auto it = std::find_if(Fields.begin(), Fields.end(),
                                 [&](const FieldInfo& info) { return SameName(info.name, name); });
    return it == Fields.end() ? nullptr : &*it;
}

// The edits that turn `a` into `b`, an exchange of two neighbours counting
// as one, without regard to case.
std::size_t Distance(std::string_view a, std::string_view b) {
    // d[i][j] holds the distance between the first i bytes of `a` and the first j bytes of `b`.
    // Row 0 and column 0 are pure insertions and deletions. Bytes are counted, not characters, so
    // adding one three-byte Chinese character costs three edits.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t differ = AsciiLower(a[i - 1]) == AsciiLower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + differ});
            // The last two bytes match crosswise, so one exchange is added to the distance before
            // both. "Lveel" against "Level" gives 1 this way, where two replacements would give 2.
            // The tests on i and j keep the unsigned i - 2 and j - 2 from wrapping.
            if (i > 1 && j > 1 && AsciiLower(a[i - 1]) == AsciiLower(b[j - 2]) &&
                AsciiLower(a[i - 2]) == AsciiLower(b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The names an unknown field name was probably meant as: those whose label
// it is (等级 for Level), else the nearest names within two edits, as long
// as the edits do not make up the whole of what was typed.
std::vector<std::string_view> MeantNames(std::string_view name) {
    std::vector<std::string_view> byLabel;
    for (const FieldInfo& info : Fields) {
        // Several fields can share a label, so all their names are collected. Labels must match
        // exactly, case included.
        if (info.label == name) {
            byLabel.push_back(info.name);
        }
    }
    if (!byLabel.empty()) {
        return byLabel;
    }
    std::vector<std::string_view> names{LifeName};
    for (const FieldInfo& info : Fields) {
        names.push_back(info.name);
    }
    // An exclusive bound: three or more bytes typed allow two edits, two bytes allow one, and a
    // single byte or an empty name allows none.
    const std::size_t limit = std::min<std::size_t>(3, name.size());
    std::size_t nearest = limit;
    std::vector<std::string_view> meant;
    for (const std::string_view candidate : names) {
        const std::size_t distance = Distance(name, candidate);
        if (distance >= limit) {
            continue;
        }
        // A strictly closer name discards the earlier ones, while ties are kept together in the
        // order of `names`. Since `nearest` starts at the limit, the first name that gets this far
        // always lowers it.
        if (distance < nearest) {
            nearest = distance;
            meant.clear();
        }
        if (distance == nearest) {
            meant.push_back(candidate);
        }
    }
    return meant;
}

// "您是不是要写 Level？", or "… Skill1、Skill2 或 Skill3？"; empty for no guess.
std::string MeantHint(std::string_view name) {
    const std::vector<std::string_view> meant = MeantNames(name);
    if (meant.empty()) {
        return {};
    }
    std::string hint = "您是不是要写 ";
    for (std::size_t i = 0; i < meant.size(); ++i) {
        if (i > 0) {
            // Only the last name is preceded by 或: two names read "A 或 B", three read "A、B 或 C".
            hint += i + 1 == meant.size() ? " 或 " : "、";
        }
        hint += meant[i];
    }
    return hint + "？";
}

// Used by both the unknown-field error and the help text, so the two lists always agree with the
// Fields table.
std::string FieldNames() {
    std::vector<std::string_view> names;
    for (const FieldInfo& info : Fields) {
        names.push_back(info.name);
    }
    return EightToALine(names);
}

// "FIELD=VALUE" after SAVE, each field once.
std::vector<Assignment> ParseAssignments(std::span<const std::string> given) {
    if (given.empty()) {
        throw UsageError("缺少 字段=值。" + HelpHint("set"));
    }
    std::vector<Assignment> assignments;
    // Duplicates are judged by the field written, not by the name typed, so "level=1 Level=2" is
    // refused, and so is "Life=1|2 LifeA=3".
    const auto add = [&](Field field, std::uint8_t value) {
        if (std::any_of(assignments.begin(), assignments.end(),
                        [&](const Assignment& a) { return a.field == field; })) {
            throw UsageError("字段 " + std::string(FieldName(field)) + " 给了不止一次；每个字段只能给一次。");
        }
        assignments.push_back({field, value});
    };
    for (const std::string& text : given) {
        // The first equals sign divides the argument; later ones belong to the value.
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) {
            throw UsageError("要写成 字段=值，而不是" + Quoted(text) + "。" + HelpHint("set"));
        }
        // The view is made before substr because std::string::substr would return a temporary,
        // leaving `name` dangling.
        const std::string_view name = std::string_view(text).substr(0, equals);
        const std::string_view value = std::string_view(text).substr(equals + 1);
        // Life is handled ahead of the table lookup because it fills two fields: Life=200|150 sets
        // LifeA to 200 and LifeB to 150.
        if (SameName(name, LifeName)) {
            const auto life = ParseLifeText(value);
            if (!life) {
                throw UsageError("Life 要写成 A|B，A 和 B 都是 0 到 " + std::to_string(Largest) +
                                 " 之间的整数，而不是" + Quoted(value) + "。");
            }
            add(Field::LifeA, life->first);
            add(Field::LifeB, life->second);
            continue;
        }
        const FieldInfo* info = FindField(name);
        if (info == nullptr) {
            throw UsageError("未知的字段" + Quoted(name) + "。" + MeantHint(name) +
                             "字段名须与 show 列出的相同：" + FieldNames() + "\n或是 Life（写成 A|B）。");
        }
        add(info->field, FieldValue(info->field, value));
    }
    return assignments;
}

std::string Description() {
    return "把存档 SAVE 中槽位 N 的字段改为给出的值，没有给出的字段不变；然后把整个存档\n"
           "写到 OUT，并列出写入的偏移和数值。字段名与 valdrune-save show 列出的相同，\n"
           "不分大小写：" +
           FieldNames() +
           "\n"
           "Life=A|B 一次改写 LifeA 和 LifeB，在命令行中要给它加引号。每个字段占一个字节，\n"
           "值为 0–255 的整数；人物和特技也可以写成 show 显示的文字，如 CharacterId=Nalia（弓）\n"
           "或 Skill1=必杀（人物的括号也可以写成半角的 ()）。每个字段只能给一次；有一个字段\n"
           "或值不对时，什么也不写。\n" +
           BackupHelp();
}

int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) {
    // SAVE is the first positional; the assignments follow it.
    ParsedArgs save = parsed;
    // The minimum keeps an empty list empty; a plain resize to 1 would invent an empty SAVE
    // argument.
    save.positionals.resize(std::min<std::size_t>(parsed.positionals.size(), 1));
    const EditTarget target = ParseEditTarget(save, "set");
    // subspan(1) needs at least one positional, so ParseEditTarget has to come first and must not
    // return when SAVE is absent.
    const std::vector<Assignment> assignments =
        ParseAssignments(std::span<const std::string>(parsed.positionals).subspan(1));
    std::vector<Field> written;
    for (const Assignment& a : assignments) {
        written.push_back(a.field);
    }
    return RunEdit(
        target, written,
        [&assignments](ByteBuffer& bytes, std::int64_t recordBase) {
            bool ok = true;
            for (const Assignment& a : assignments) {
                // WriteField stands to the left of && so that it still runs after an earlier write
                // has failed; swapped, the remaining fields would be skipped.
                ok = WriteField(bytes, recordBase, a.field, a.value) && ok;
            }
            return ok;
        },
        out, err);
}

} // namespace

constinit const Command commands::Set{
    .name = "set",
    .synopsis = "set SAVE --slot N 字段=值 [字段=值 …] --output OUT [--in-place]",
    .overviewSynopsis = "set SAVE --slot N 字段=值 … --output OUT [--in-place]",
    .summary = "改写槽位的单个字段",
    .options = Options,
    .description = Description,
    .example = "set SAVE.data --slot 4 Level=50 \"Life=200|200\" Skill1=必杀 --output 新存档.data",
    .run = Run,
};

} // namespace valdrune::cli

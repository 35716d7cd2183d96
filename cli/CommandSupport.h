#pragma once

// What several subcommands share: checks of their arguments, the texts of
// values in tables, and the JSON of a save and of a slot.

#include "Args.h"
#include "BackupFolder.h"
#include "Json.h"
#include "SaveView.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace valdrune::cli {

// `text` in Chinese quotation marks.
std::string Quoted(std::string_view text);

// `text` as one word of a shell command line, to be pasted as it is: in
// single quotes on POSIX systems, in double quotes on Windows, and after
// "./" when it is a relative path that would read as an option.
std::string ShellWord(std::string_view text);

// Throws a UsageError unless exactly `count` positionals were given; `what`
// names the first missing one.
void RequirePositionals(const ParsedArgs& parsed, std::size_t count, std::string_view command,
                        std::string_view what);

// The message for a save of `size` bytes that does not hold `slot`.
std::string TooShortForSlot(const std::string& path, std::size_t size, int slot);

// Throws a DataError when `save` does not hold `slot`.
void RequireSlotHeld(const SaveCopy& save, int slot);

// The options of a command that writes a save, which OutputPath reads.
inline constexpr OptionSpec OutputOption{"--output", "OUT", "写到的文件"};
inline constexpr OptionSpec InPlaceOption{
    "--in-place", {}, "允许写回 SAVE 本身；不给 --output 时即写回 SAVE"};

// OUT of a command that writes a save: --output, or SAVE itself when only
// --in-place is given. Throws a UsageError for neither, or an empty OUT.
std::string OutputPath(const ParsedArgs& parsed, const std::string& save, std::string_view command);

// Why there is no backup folder (its reason, NoBackupFolderReason), and what
// to set: the one message of every command for it, which Run gives for the
// NoBackupFolderError of RequireBackupFolder() (BackupFolder.h).
std::string NoBackupFolderText(NoBackupFolder why);

// The refusal to write over SAVE itself without --in-place.
std::string SameFileWithoutInPlace(const std::string& save, const std::string& output);

// The refusal to replace a save that another program changed after it was
// loaded: replacing it would throw that change away.
std::string ChangedSinceLoaded(const std::string& save);

// The second line of the refusal to write a save that another program (the
// game) holds open.
inline constexpr std::string_view CloseTheGameFirst = "请先关闭游戏，再重新运行这条命令。";

// The warning of a save that is done but whose folder could not be flushed
// after the rename, for `cause`: the new bytes are in place, whole, but the
// new name may not survive a power cut.
std::string NotDurableWarning(const std::string& path, const std::string& cause);

// `words` as the helps list names: eight to a line, each line begun by a
// line break and three spaces.
std::string EightToALine(std::span<const std::string_view> words);

// The value of a field as shown in a table: the number, and for an id its text.
std::string ValueWithText(Field field, int value);

// {"id": n, "text": ...} of a skill.
Json SkillJson(int id);

// The members every slot object has, in --json of list and show.
void AddSlotMembers(Json& object, const SlotValues& v);

// {"file", "size", "slotsHeld"} of a save.
Json FileJson(const SaveCopy& save);

} // namespace valdrune::cli

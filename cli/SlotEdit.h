#pragma once

// An edit of one slot, as set, preset and skills make it: the window's edit
// and then its Save As, into the output the command line names.

#include "Args.h"
#include "SaveData.h"

#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace valdrune::cli {

struct EditTarget {
    std::string save;
    int slot = 0;
    std::string output;
    bool inPlace = false;
};

// The slot an edit changes; with OutputOption and InPlaceOption, the
// options ParseEditTarget reads.
inline constexpr OptionSpec SlotOption{"--slot", "N", "要修改的槽位，0–100"};

// SAVE, --slot, and --output or --in-place, checked.
EditTarget ParseEditTarget(const ParsedArgs& parsed, std::string_view command);

// The paragraph of the edit commands' help on where the bytes go and the backup.
std::string BackupHelp();

// Writes the edit into the record at `recordBase`; false when a write failed.
using EditFunction = std::function<bool(ByteBuffer& bytes, std::int64_t recordBase)>;

// Loads the save, applies `edit` to the slot's record, saves the bytes to the
// output with the editor's backup and prints the fields `written` with their
// old and new values; a warning on `err` when the save is done but its
// folder could not be flushed. Failures are thrown; the output is then as it
// was.
int RunEdit(const EditTarget& target, std::span<const Field> written, const EditFunction& edit,
            std::ostream& out, std::ostream& err);

} // namespace valdrune::cli

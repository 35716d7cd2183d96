#pragma once

// The save as a value: what can be done with a save's bytes without any state
// of the program. Load a save file, write bytes back durably, read and write
// the fields of a record, apply the two edits, and turn a stored id into the
// text that is shown for it. Everything here takes what it works on as an
// argument; the window's module state (SaveImage.h, CharacterRecord.h) is a
// thin layer over these functions, and the command-line companion, the
// fuzzers and the benchmark use them directly.

#include "Backup.h"
#include "ByteBuffer.h"
#include "FileError.h"
#include "OsFile.h"
#include "RecordLayout.h"
#include "Tables.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace valdrune {

// Loads the whole regular file at `path`. Directories, FIFOs, devices and
// files beyond the size limit are refused without reading them. Throws
// OpenFileError ("Cannot open file "path". cause").
ByteBuffer LoadSaveFile(const std::string& path);

// The same into `into`, reusing its memory. On failure `into` is left valid
// but unspecified: a caller that must keep its bytes loads into a second
// buffer and swaps.
void LoadSaveFile(const std::string& path, ByteBuffer& into);

// How long a save waits for another of our programs that is replacing the
// same save: long enough for any save of theirs, short enough that the
// window never seems to hang.
inline constexpr std::chrono::milliseconds LockWait{2000};

// Called between the tries of a save that waits for the lock; the window
// keeps drawing in it.
using WhileWaiting = std::function<void()>;

// A save based on bytes the file no longer holds: another program changed it
// since it was loaded. The text is that of CreateFileError.
class SaveChangedError : public CreateFileError {
public:
    explicit SaveChangedError(std::string path);
};

// A save that another program (the game) holds open: it may write the file
// at any moment, also after the rename into the file the rename replaced,
// which no name reaches, so the save is not replaced. `program` names it
// where the system tells ("" where not). The text is that of CreateFileError.
class SaveHeldError : public CreateFileError {
public:
    SaveHeldError(std::string path, std::string program);
    const std::string& program() const noexcept { return program_; }

private:
    std::string program_;
};

// The save was replaced, but what another program wrote into the replaced
// file at the same moment could not be kept as a copy: those bytes are lost.
// The text is that of CreateFileError and says that the save holds the new
// bytes.
class LateWriteLostError : public CreateFileError {
public:
    LateWriteLostError(std::string path, const std::string& cause);
};

// One replace of a save, from the lock to the rename; the window's save, the
// edits and restore of valdrune-save all go through it. It takes the save's
// lock (os::LockSave: one for every path to the save and every backup folder)
// and the lock file of the save's history (Backup.h) in `backupFolder`, which
// an earlier release takes alone, waiting at most LockWait for both, and
// holds them until it goes away, so that an in-place edit can load the
// save, change it and replace it while no other of our programs does. Throws
// CreateFileError, naming `path`, when the history cannot be made or used
// (reason::NoCopyKept ...) or another program holds the lock
// (reason::LockHeldElsewhere). An empty `backupFolder` keeps no copies and
// takes no lock, for tools that keep no history.
class SaveTransaction {
public:
    SaveTransaction(std::string path, const std::string& backupFolder, const WhileWaiting& whileWaiting = {});
    // A history this transaction made and kept no copy in goes with it.
    ~SaveTransaction();
    SaveTransaction(SaveTransaction&& other) noexcept;
    SaveTransaction& operator=(SaveTransaction&&) = delete;

    // Replaces the save with `bytes`, never leaving a partly written file
    // behind. While another program holds the save open it waits, as for the
    // lock at most LockWait and calling `whileWaiting`, then throws
    // SaveHeldError, writing nothing and leaving no copy made for it. The bytes it replaces are kept as a
    // copy first; under the lock, right before the rename, the file is read once more, and bytes another
    // program wrote meanwhile are kept as a copy too, so that the copies hold
    // what the rename really replaced. With `basedOn` (an in-place edit: the
    // bytes the edit was made from), a file that no longer holds them is not
    // replaced: SaveChangedError, nothing written. Returns the path of the
    // copy of the replaced bytes, or "" when none was made (a new file, or the
    // newest copy holds them already). Throws CreateFileError when the file
    // cannot be written or its copy cannot be kept; the file is then as it
    // was, and a copy made for this save whose bytes the file still holds is
    // removed again, as is the copy made by a replace refused with
    // SaveChangedError. A program that opened the file before the rename and
    // writes into it after gets its bytes kept as a copy once they stop
    // changing and it has closed the file (at most LockWait after the
    // rename); LateWriteLostError when that copy cannot be made. When only
    // the flush of the folder after the rename failed, the save is done: the
    // file holds the new bytes, whole, and the copy of its old ones is kept;
    // NotDurableCause() then says why the new name may not survive a power
    // cut. Copies beyond the history's limits are removed once the file is
    // replaced, never before.
    std::string Replace(std::span<const std::uint8_t> bytes, const ByteBuffer* basedOn = nullptr);

    // The cause of the failed flush of the folder after the last Replace's
    // rename; "" when the folder was flushed.
    const std::string& NotDurableCause() const noexcept { return notDurable_; }

private:
    std::string path_;
    WhileWaiting whileWaiting_;
    std::string notDurable_;
    std::optional<SaveHistory> history_;
    os::FileLock saveLock_;
    os::FileLock lock_; // the history's
};

// Replaces the file at `path` with `bytes` in a SaveTransaction of its own.
std::string WriteSaveFile(const std::string& path, std::span<const std::uint8_t> bytes,
                          const std::string& backupFolder, const WhileWaiting& whileWaiting = {});

// The byte at `offset`, or 0 for an offset of 0 or less, beyond the signed
// 32-bit range of a read offset, or at or beyond the end of `bytes`.
int ReadByte(std::span<const std::uint8_t> bytes, std::int64_t offset);

// Stores `value` at `offset`; a write past the end grows `bytes` to end just
// after it, with zeros in any gap. An offset of 0 writes nothing and returns
// false.
bool WriteByte(ByteBuffer& bytes, std::uint16_t offset, std::uint8_t value);

// `field` of the record at `recordBase`, by ReadByte's rules.
int ReadField(std::span<const std::uint8_t> bytes, std::int64_t recordBase, Field field);

// Writes `field` of the record at `recordBase`. Returns false, and writes
// nothing, when the offset does not lie in 1..65535, the range of a write
// offset; a write never lands at a wrapped offset.
bool WriteField(ByteBuffer& bytes, std::int64_t recordBase, Field field, std::uint8_t value);

// Writes StatsPreset into the record at `recordBase`, in its order, and
// returns what its last write returned. The preset's offsets rise, so when
// any of its writes falls past the range of a write offset, the last one
// does: its result answers for the whole preset.
bool ApplyStatsPreset(ByteBuffer& bytes, std::int64_t recordBase);

// Writes `id` into the k-th skill field (k = 1..4) of the record at
// `recordBase`. Returns false, writing nothing, for any other k.
bool WriteSkill(ByteBuffer& bytes, std::int64_t recordBase, int k, std::uint8_t id);

// How many slots a save of `size` bytes holds whole, 0 to 101: slot n is held
// when its record up to Skill4 lies inside the file.
int SlotsHeld(std::size_t size);

// The file size that holds `slot` whole.
std::int64_t SizeToHold(int slot);

// The texts a stored id is shown with. An id that no table knows shows its
// number, so that a box never keeps another slot's text; a character without
// a table entry has no class.
std::string ShownSkill(int skillId);
std::string ShownName(int characterId);
std::string ShownClass(int characterId);

// Life as the window's box and the companion's list show it: both values in
// one text, "A|B" (LifeA, then LifeB).
std::string LifeText(int lifeA, int lifeB);

// The value of a field typed as text: decimal digits only (no sign, no
// spaces), 0 to 255, the range of the one byte every field is stored in.
// Nothing for any other text.
std::optional<std::uint8_t> ParseByteText(std::string_view text);

// The two values of a life text "A|B", each by ParseByteText's rules.
// Nothing for any other text.
std::optional<std::pair<std::uint8_t, std::uint8_t>> ParseLifeText(std::string_view text);

} // namespace valdrune

#pragma once

// The save as a value: what can be done with a save's bytes without any state
// of the program. Load a save file, write bytes back durably, read and write
// the fields of a record, apply the two edits, and turn a stored id into the
// text that is shown for it. Everything here takes what it works on as an
// argument; the window's module state (SaveImage.h, CharacterRecord.h) is a
// thin layer over these functions, and the command-line companion, the
// fuzzers and the benchmark use them directly.

#include "ByteBuffer.h"
#include "FileError.h"
#include "OsFile.h"
#include "RecordLayout.h"
#include "Tables.h"

#include <cstdint>
#include <span>
#include <string>

namespace valdrune {

// Loads the whole regular file at `path`. Directories, FIFOs, devices and
// files beyond the size limit are refused without reading them. Throws
// OpenFileError ("Cannot open file "path". cause").
ByteBuffer LoadSaveFile(const std::string& path);

// The same into `into`, reusing its memory. On failure `into` is left valid
// but unspecified: a caller that must keep its bytes loads into a second
// buffer and swaps.
void LoadSaveFile(const std::string& path, ByteBuffer& into);

// The advisory lock our programs hold on a save while they replace it (see
// os::FileLock): an in-place edit holds it from its load to its replace, so
// that a second edit waits and then loads what the first one wrote.
using SaveLock = os::FileLock;
SaveLock LockSaveFile(const std::string& path);

// Whether the file at `path` holds exactly `bytes`: an in-place edit checks,
// before it replaces the save, that no other program changed the file since
// it was loaded. Throws OpenFileError when the file cannot be loaded.
bool SaveFileHolds(const std::string& path, std::span<const std::uint8_t> bytes);

// Replaces the file at `path` with `bytes`, holding its lock while it does,
// never leaving a partly written file behind. A regular file that is replaced
// is first copied into `backupFolder` (Backup.h); an empty folder keeps no
// copy. Returns the path of the copy, or "" when none was made. Throws CreateFileError when the file
// cannot be written or its copy cannot be kept; the file at `path` is then as
// it was, and the copy made for this save is removed again. Throws
// ReplacedFileError when only the flush of the folder after the replace
// failed; the file then holds the new bytes and the copy of its old ones is
// kept. Old copies beyond BackupsKept are removed once the file is replaced.
std::string WriteSaveFile(const std::string& path, std::span<const std::uint8_t> bytes,
                          const std::string& backupFolder);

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

// Writes StatsPreset into the record at `recordBase`, in its order; returns
// the result of the last write (Resistance).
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

} // namespace valdrune

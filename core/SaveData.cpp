#include "SaveData.h"

#include "Backup.h"
#include "OsFile.h"

#include <algorithm>
#include <limits>

namespace valdrune {

ByteBuffer LoadSaveFile(const std::string& path) {
    ByteBuffer bytes;
    LoadSaveFile(path, bytes);
    return bytes;
}

void LoadSaveFile(const std::string& path, ByteBuffer& into) {
    if (std::error_code error = os::ReadRegularFile(path, into)) {
        throw OpenFileError(path, error.message());
    }
}

SaveLock LockSaveFile(const std::string& path) {
    return os::LockFile(path);
}

bool SaveFileHolds(const std::string& path, std::span<const std::uint8_t> bytes) {
    const ByteBuffer now = LoadSaveFile(path);
    return std::equal(now.begin(), now.end(), bytes.begin(), bytes.end());
}

std::string WriteSaveFile(const std::string& path, std::span<const std::uint8_t> bytes,
                          const std::string& backupFolder) {
    const SaveLock lock = LockSaveFile(path);
    std::string copy = KeepBackupOf(path, backupFolder);
    bool replaced = false;
    const std::error_code error = os::ReplaceFileDurably(path, bytes, replaced);
    if (replaced) {
        PruneBackupsOf(path, backupFolder);
    }
    if (error) {
        if (!replaced) {
            DiscardBackup(copy);
            throw CreateFileError(path, error.message());
        }
        throw ReplacedFileError(path, error.message());
    }
    return copy;
}

int ReadByte(std::span<const std::uint8_t> bytes, std::int64_t offset) {
    if (offset <= 0 || offset > std::numeric_limits<std::int32_t>::max() ||
        static_cast<std::uint64_t>(offset) >= bytes.size()) {
        return 0;
    }
    return bytes[static_cast<std::size_t>(offset)];
}

bool WriteByte(ByteBuffer& bytes, std::uint16_t offset, std::uint8_t value) {
    if (offset == 0) {
        return false;
    }
    if (offset >= bytes.size()) {
        bytes.resize(std::size_t{offset} + 1, 0);
    }
    bytes[offset] = value;
    return true;
}

int ReadField(std::span<const std::uint8_t> bytes, std::int64_t recordBase, Field field) {
    return ReadByte(bytes, FieldOffset(recordBase, field));
}

bool WriteField(ByteBuffer& bytes, std::int64_t recordBase, Field field, std::uint8_t value) {
    const std::int64_t offset = FieldOffset(recordBase, field);
    if (offset <= 0 || offset > std::numeric_limits<std::uint16_t>::max()) {
        return false;
    }
    return WriteByte(bytes, static_cast<std::uint16_t>(offset), value);
}

bool ApplyStatsPreset(ByteBuffer& bytes, std::int64_t recordBase) {
    bool last = false;
    for (const PresetValue& preset : StatsPreset) {
        last = WriteField(bytes, recordBase, preset.field, preset.value);
    }
    return last;
}

bool WriteSkill(ByteBuffer& bytes, std::int64_t recordBase, int k, std::uint8_t id) {
    if (k < 1 || k > static_cast<int>(SkillFields.size())) {
        return false;
    }
    return WriteField(bytes, recordBase, SkillFields[static_cast<std::size_t>(k - 1)], id);
}

std::int64_t SizeToHold(int slot) {
    return FieldOffset(RecordBaseForSlot(slot), Field::Skill4) + 1;
}

int SlotsHeld(std::size_t size) {
    int held = 0;
    while (held <= LastSlot && SizeToHold(held) <= static_cast<std::int64_t>(size)) {
        ++held;
    }
    return held;
}

std::string ShownSkill(int skillId) {
    if (const auto text = SkillText(skillId)) {
        return std::string(*text);
    }
    return std::to_string(skillId);
}

std::string ShownName(int characterId) {
    if (const auto entry = RosterEntry(characterId)) {
        return std::string(entry->name);
    }
    return std::to_string(characterId);
}

std::string ShownClass(int characterId) {
    if (const auto entry = RosterEntry(characterId)) {
        return std::string(entry->weaponClass);
    }
    return {};
}

} // namespace valdrune

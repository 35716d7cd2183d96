#include "SaveData.h"

#include "OsFile.h"
#include "Reasons.h"
#include "Utf8Path.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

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

namespace {

// Reads the file a save is about to replace into `bytes`, leaving `file`
// open on it; `exists` is false when there is no regular file there to lose
// (a folder or device as target fails in the replace itself).
std::error_code ReadTarget(const std::string& path, os::ReadableFile& file, ByteBuffer& bytes, bool& exists) {
    std::error_code error = os::OpenRegularFile(path, file);
    if (!error) {
        error = file.ReadAll(bytes);
    }
    exists = !error;
    if (error == std::errc::no_such_file_or_directory || error == std::errc::is_a_directory ||
        error == std::errc::not_a_directory || error == os::FileErrc::NotRegularFile) {
        bytes.clear();
        file.Close();
        return {};
    }
    return error;
}

std::error_code ReadTarget(const std::string& path, ByteBuffer& bytes, bool& exists) {
    os::ReadableFile file;
    return ReadTarget(path, file, bytes, exists);
}

// What a program that takes no lock wrote into the file a replace renamed
// over, when it opened that file before the rename and writes after it: the
// bytes of `replaced`, held open through the rename, once they have stopped
// changing (no change for a few milliseconds) and no other process has the
// file open any more, or once `giveUp` is reached. Nothing when they are
// still `checked`, the bytes the replace checked last.
std::optional<ByteBuffer> LateWrite(const os::ReadableFile& replaced, const ByteBuffer& checked,
                                    std::chrono::steady_clock::time_point giveUp,
                                    const WhileWaiting& whileWaiting) {
    ByteBuffer last;
    if (replaced.ReadAll(last)) {
        return std::nullopt;
    }
    // Bytes that change are read again every millisecond until they are
    // still, for half a second at most; a writer that still has the file
    // open is waited for until `giveUp`, looking every few milliseconds.
    constexpr auto Step = std::chrono::milliseconds(1);
    constexpr auto HeldStep = std::chrono::milliseconds(10);
    constexpr int StillSteps = 10;
    const auto settleBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    int still = 0;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= giveUp) {
            break;
        }
        const bool settled = last == checked || still >= StillSteps || now >= settleBy;
        // A look through the process table can take longer than a writer
        // needs to write and close the file: what it wrote meanwhile is read
        // after the look.
        const bool held = settled && replaced.OtherHolder().found;
        ByteBuffer again;
        if (replaced.ReadAll(again)) {
            break;
        }
        if (again != last) {
            still = 0;
            last.swap(again);
        } else if (settled && !held) {
            break;
        } else {
            ++still;
        }
        if (held && whileWaiting) {
            whileWaiting();
        }
        std::this_thread::sleep_for(held ? HeldStep : Step);
    }
    if (last == checked) {
        return std::nullopt;
    }
    return last;
}

// The reason a save is not replaced while `program` holds it open.
std::string HeldCause(const std::string& program) {
    if (program.empty()) {
        return std::string(reason::LockHeldElsewhere);
    }
    return std::string(reason::HeldByProgramBefore) + program + std::string(reason::HeldByProgramAfter);
}

std::string NoCopyCause(const HistoryError& error) {
    return std::string(reason::NoCopyKept) + error.what();
}

} // namespace

SaveChangedError::SaveChangedError(std::string path)
    : CreateFileError(std::move(path), std::string(reason::SaveChanged)) {}

SaveHeldError::SaveHeldError(std::string path, std::string program)
    : CreateFileError(std::move(path), HeldCause(program)), program_(std::move(program)) {}

LateWriteLostError::LateWriteLostError(std::string path, const std::string& cause)
    : CreateFileError(std::move(path), std::string(reason::LateWriteLost) + cause) {}

SaveTransaction::SaveTransaction(std::string path, const std::string& backupFolder,
                                 const WhileWaiting& whileWaiting)
    : path_(std::move(path)), whileWaiting_(whileWaiting) {
    if (backupFolder.empty()) {
        return;
    }
    try {
        history_.emplace(RealSavePath(path_), backupFolder, true);
    } catch (const HistoryError& error) {
        throw CreateFileError(path_, NoCopyCause(error));
    }
    // The save's own lock makes every program of ours take turns, whatever
    // path and backup folder each uses; the history's lock file as well, for
    // an earlier release, which takes only that one. Both within one wait.
    const auto giveUp = std::chrono::steady_clock::now() + LockWait;
    if (std::error_code error = os::LockSave(path_, LockWait, whileWaiting, saveLock_)) {
        throw CreateFileError(path_, error.message());
    }
    // Rounded up, so that the two waits together last the whole LockWait.
    const auto left =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now()),
                 std::chrono::milliseconds(0));
    if (std::error_code error = os::LockFile(history_->LockPath(), left, whileWaiting, lock_)) {
        throw CreateFileError(path_, error.message());
    }
}

SaveTransaction::SaveTransaction(SaveTransaction&& other) noexcept
    : path_(std::move(other.path_)), whileWaiting_(std::move(other.whileWaiting_)),
      notDurable_(std::move(other.notDurable_)), history_(std::exchange(other.history_, std::nullopt)),
      saveLock_(std::move(other.saveLock_)), lock_(std::move(other.lock_)) {}

SaveTransaction::~SaveTransaction() {
    // Under the lock, so that no other save of ours is between.
    if (history_) {
        history_->RemoveIfUnused(lock_);
    }
}

std::string SaveTransaction::Replace(std::span<const std::uint8_t> bytes, const ByteBuffer* basedOn) {
    notDurable_.clear();
    // A program that holds the save open may write it at any moment, also
    // after the rename, into a file no name reaches then: its change would be
    // lost. It is waited for as long as for the lock, before anything is
    // written, and looked for once more right before the rename.
    const auto giveUp = std::chrono::steady_clock::now() + LockWait;
    if (const os::FileHolder holder = os::WaitWhileHeld(path_, giveUp, whileWaiting_); holder.found) {
        throw SaveHeldError(path_, holder.program);
    }

    // What the file holds now, and whether there is one.
    ByteBuffer held;
    bool exists = false;
    if (std::error_code error = ReadTarget(path_, held, exists)) {
        throw CreateFileError(path_, error.message());
    }
    const auto changed = [&] {
        return basedOn && (!exists || held != *basedOn);
    };
    if (changed()) {
        throw SaveChangedError(path_);
    }
    std::string copy;                // the copy this replace made last, when it made one
    ByteBuffer copied;               // its bytes
    std::vector<std::string> copies; // every copy this replace made
    const auto keep = [&] {
        if (!history_ || !exists) {
            return;
        }
        if (std::string made = history_->Keep(held); !made.empty()) {
            copies.push_back(made);
            copy = std::move(made);
            copied = held;
        }
    };
    try {
        keep();
    } catch (const HistoryError& error) {
        throw CreateFileError(path_, NoCopyCause(error));
    }

    // Right before the rename: a program that takes no lock may have written
    // the file since it was read. Its bytes are what the rename replaces, so
    // they are kept too (or, for an edit based on the old bytes, nothing is
    // replaced). A program that has opened it meanwhile is waited for, and
    // what it leaves is read again.
    // The file the rename replaces stays open through it where the system
    // allows, for what a writer may put into it after the rename.
    bool refused = false;
    std::optional<os::FileHolder> heldBy;
    std::optional<std::string> keepFailed;
    os::ReadableFile replacedFile;
    const os::BeforeRename check = [&]() -> std::error_code {
        // Whether the bytes were read after a look that found no holder: a
        // look takes long enough for a writer to write and close the file
        // meanwhile.
        bool readAfterLook = false;
        for (int round = 0; round < 10;) {
            ByteBuffer now;
            bool existsNow = false;
            if (std::error_code error = ReadTarget(path_, replacedFile, now, existsNow)) {
                return error;
            }
            if (existsNow == exists && now == held) {
                // Where a held file cannot be renamed over, this process
                // holds none, also not while it looks for other holders.
                if (!os::ReadableFile::MayBeHeldThroughRename()) {
                    replacedFile.Close();
                }
                if (readAfterLook) {
                    return {};
                }
                if (os::FileHolder holder = os::WaitWhileHeld(path_, giveUp, whileWaiting_); holder.found) {
                    heldBy = std::move(holder);
                    return std::make_error_code(std::errc::operation_canceled);
                }
                readAfterLook = true;
                continue;
            }
            readAfterLook = false;
            ++round;
            held.swap(now);
            exists = existsNow;
            if (changed()) {
                refused = true;
                return std::make_error_code(std::errc::operation_canceled);
            }
            try {
                keep();
            } catch (const HistoryError& error) {
                keepFailed = NoCopyCause(error);
                return std::make_error_code(std::errc::operation_canceled);
            }
        }
        return os::FileErrc::LockHeldElsewhere;
    };
    bool replaced = false;
    const std::error_code error = os::ReplaceFileDurably(path_, bytes, replaced, check);
    if (replaced) {
        std::optional<std::string> lateLost;
        if (history_ && replacedFile.IsOpen()) {
            const auto lateGiveUp = std::chrono::steady_clock::now() + LockWait;
            if (const std::optional<ByteBuffer> late =
                    LateWrite(replacedFile, held, lateGiveUp, whileWaiting_)) {
                try {
                    history_->Keep(*late);
                } catch (const HistoryError& failure) {
                    lateLost = failure.what();
                }
            }
        }
        if (history_) {
            try {
                history_->Prune();
            } catch (const HistoryError&) {
                // The save is done; old copies go at the next one.
            }
        }
        if (lateLost) {
            throw LateWriteLostError(path_, *lateLost);
        }
        // Only the flush of the folder failed: the file holds the new bytes
        // whole, and only its new name may not survive a power cut.
        if (error) {
            notDurable_ = error.message();
        }
        return copy;
    }
    // The copy of bytes the file still holds would only push an older copy
    // out; a refused edit writes nothing, also no copy, and neither does a
    // save refused for a program that holds the file. (The bytes the file
    // held last may not be the copy's: another program may have written it
    // since, and may be writing it still.)
    const auto remove = [](const std::string& made) {
        std::error_code ignored;
        std::filesystem::remove(PathFromUtf8(made), ignored);
    };
    ByteBuffer now;
    bool existsNow = false;
    if (refused || heldBy) {
        std::ranges::for_each(copies, remove);
    } else if (!copy.empty() && !ReadTarget(path_, now, existsNow) && existsNow && now == copied) {
        remove(copy);
    }
    if (refused) {
        throw SaveChangedError(path_);
    }
    if (heldBy) {
        throw SaveHeldError(path_, heldBy->program);
    }
    throw CreateFileError(path_, keepFailed ? *keepFailed : error.message());
}

std::string WriteSaveFile(const std::string& path, std::span<const std::uint8_t> bytes,
                          const std::string& backupFolder, const WhileWaiting& whileWaiting) {
    return SaveTransaction(path, backupFolder, whileWaiting).Replace(bytes);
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

std::string LifeText(int lifeA, int lifeB) {
    return std::to_string(lifeA) + "|" + std::to_string(lifeB);
}

std::optional<std::uint8_t> ParseByteText(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<std::uint8_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<std::pair<std::uint8_t, std::uint8_t>> ParseLifeText(std::string_view text) {
    const std::size_t bar = text.find('|');
    if (bar == std::string_view::npos) {
        return std::nullopt;
    }
    const auto lifeA = ParseByteText(text.substr(0, bar));
    const auto lifeB = ParseByteText(text.substr(bar + 1));
    if (!lifeA || !lifeB) {
        return std::nullopt;
    }
    return std::pair{*lifeA, *lifeB};
}

} // namespace valdrune

#pragma once

// Synthetic saves for the tests, the benchmarks and the screenshot tool:
// a few characters in a few slots, every other byte a position-dependent
// pattern so that a test can tell an untouched byte from a written one.

#include "RecordLayout.h"
#include "Utf8Path.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace valdrune::fixture {

struct Character {
    int slot = 0;
    std::uint8_t characterId = 0;
    std::uint8_t lifeA = 0, lifeB = 0, level = 0;
    std::uint8_t strength = 0, magic = 0, speed = 0, action = 0;
    std::uint8_t defence = 0, technique = 0, luck = 0, resistance = 0;
    std::array<std::uint8_t, 4> skills{};
};

// The value `c` holds in `field`.
std::uint8_t ValueOf(const Character& c, Field field);

// The size of a save that holds all 101 slots, rounded up to 8 KiB.
inline constexpr std::size_t FullSaveSize = 8192;

// The byte the pattern puts at `offset`.
std::uint8_t FillerByte(std::size_t offset);

// A save of `size` bytes: the pattern everywhere, the named fields of every
// slot zero (an empty slot), then the given characters written in.
std::vector<std::uint8_t> BuildSave(std::span<const Character> characters, std::size_t size = FullSaveSize);

// The sample characters of SampleSave, for tests that check what is shown.
std::span<const Character> SampleCharacters();

// A full save with the sample characters: slot 0, 1, 2, 4 and 100 hold a
// character; slot 7 holds a character id and a skill outside the tables.
std::vector<std::uint8_t> SampleSave();

// The file offset of byte `fieldOffset` (a slot-0 offset) in `slot`.
std::size_t OffsetInSlot(int slot, int fieldOffset);

// `save` as it must be after the attribute preset was written into `slot`
// and saved: life 255|255, level 1, action 255, the other attributes 45. A
// save too short for the slot grows with zeros, as the working copy does.
std::vector<std::uint8_t> WithPreset(std::vector<std::uint8_t> save, int slot);

// A std::string path is UTF-8 (see Utf8Path.h).
void WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);
std::vector<std::uint8_t> ReadFile(const std::string& path);

// The lines of a program's output, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// A fresh folder, removed with everything in it when the object goes.
// Whether some process waits for a lock on the file with inode number
// `inode`, as Linux lists it in /proc/locks; so that a test knows a program
// is blocked on a lock the test holds, without guessing a time.
bool SomeoneWaitsForALockOn(std::uint64_t inode);

// Waits until SomeoneWaitsForALockOn(inode), for at most 30 seconds; returns
// whether it came true.
bool AwaitLockWaiter(std::uint64_t inode);

class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const noexcept { return path_; }
    // `name` inside the folder, as a UTF-8 string.
    std::string file(const std::string& name) const;

private:
    std::filesystem::path path_;
};

} // namespace valdrune::fixture

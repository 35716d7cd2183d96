/*
 * Builds save images in memory for tests to compare against, writes and reads them as files, and
 * supplies the temporary folder they go in and a check that a process is blocked on a file lock.
 * BuildSave and WithPreset both find a field through OffsetInSlot, using the numeric value of a
 * Field as its offset in slot 0. BuildSave works in passes, each overwriting part of the one
 * before, so their order matters. A failed read or write of a file throws, while the destructor of
 * TempDir ignores its errors.
 */
#include "SaveFixture.h"

#include "RecordLayout.h"

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace valdrune::fixture {

namespace {

constexpr int Slots = LastSlot - FirstSlot + 1;

// A byte past the end is dropped, so BuildSave can make a save that is cut off in the middle of a
// slot.
void Put(std::vector<std::uint8_t>& save, std::size_t offset, std::uint8_t value) {
    if (offset < save.size()) {
        save[offset] = value;
    }
}

// Slots 3, 5 and 6 have no entry and so come out empty between used ones. The attributes in slot 7
// run from 1 to 11 without a repeat, so two fields taken for each other show up as a wrong number.
const std::array<Character, 7> Sample{{
    {.slot = 0,
     .characterId = 1,
     .lifeA = 120,
     .lifeB = 130,
     .level = 12,
     .strength = 20,
     .magic = 5,
     .speed = 14,
     .action = 6,
     .defence = 11,
     .technique = 9,
     .luck = 7,
     .resistance = 3,
     .skills = {1, 4, 0, 0}},
    {.slot = 1,
     .characterId = 3,
     .lifeA = 80,
     .lifeB = 85,
     .level = 9,
     .strength = 6,
     .magic = 18,
     .speed = 10,
     .action = 5,
     .defence = 4,
     .technique = 8,
     .luck = 12,
     .resistance = 15,
     .skills = {11, 0, 0, 0}},
    {.slot = 2,
     .characterId = 16,
     .lifeA = 95,
     .lifeB = 99,
     .level = 15,
     .strength = 8,
     .magic = 25,
     .speed = 13,
     .action = 6,
     .defence = 7,
     .technique = 10,
     .luck = 9,
     .resistance = 21,
     .skills = {19, 12, 3, 23}},
    {.slot = 4,
     .characterId = 5,
     .lifeA = 101,
     .lifeB = 110,
     .level = 20,
     .strength = 17,
     .magic = 4,
     .speed = 22,
     .action = 7,
     .defence = 9,
     .technique = 19,
     .luck = 16,
     .resistance = 6,
     .skills = {8, 13, 16, 21}},
    {.slot = 7,
     .characterId = 25,
     .lifeA = 1,
     .lifeB = 2,
     .level = 3,
     .strength = 4,
     .magic = 5,
     .speed = 6,
     .action = 7,
     .defence = 8,
     .technique = 9,
     .luck = 10,
     .resistance = 11,
     .skills = {30, 2, 255, 5}},
    {.slot = 50,
     .characterId = 12,
     .lifeA = 200,
     .lifeB = 210,
     .level = 40,
     .strength = 40,
     .magic = 2,
     .speed = 18,
     .action = 5,
     .defence = 33,
     .technique = 14,
     .luck = 8,
     .resistance = 12,
     .skills = {14, 5, 6, 17}},
    {.slot = 100,
     .characterId = 20,
     .lifeA = 60,
     .lifeB = 66,
     .level = 7,
     .strength = 3,
     .magic = 21,
     .speed = 8,
     .action = 4,
     .defence = 5,
     .technique = 6,
     .luck = 19,
     .resistance = 17,
     .skills = {22, 0, 9, 10}},
}};

} // namespace

std::uint8_t ValueOf(const Character& c, Field field) {
    switch (field) {
    case Field::LifeA:
        return c.lifeA;
    case Field::LifeB:
        return c.lifeB;
    case Field::Level:
        return c.level;
    case Field::Strength:
        return c.strength;
    case Field::Magic:
        return c.magic;
    case Field::Speed:
        return c.speed;
    case Field::Action:
        return c.action;
    case Field::Defence:
        return c.defence;
    case Field::Technique:
        return c.technique;
    case Field::Luck:
        return c.luck;
    case Field::Resistance:
        return c.resistance;
    case Field::CharacterId:
        return c.characterId;
    case Field::Skill1:
        return c.skills[0];
    case Field::Skill2:
        return c.skills[1];
    case Field::Skill3:
        return c.skills[2];
    case Field::Skill4:
        return c.skills[3];
    }
    // Reached by a Field without a case above. BuildSave asks for each entry of Fields, so a field
    // added to that table needs a case here, or building a save with any character throws.
    throw std::logic_error("a field the fixture has no value for");
}

// The factor 7 is odd, so 256 neighbouring bytes all differ and the pattern then repeats: offset 0
// gives 3, offset 1 gives 10, offset 36 gives 255, and offset 37 gives 262, cut to 6.
std::uint8_t FillerByte(std::size_t offset) {
    return static_cast<std::uint8_t>((offset * 7 + 3) & 0xFFu);
}

std::size_t OffsetInSlot(int slot, int fieldOffset) {
    return static_cast<std::size_t>(slot) * static_cast<std::size_t>(RecordStride) +
           static_cast<std::size_t>(fieldOffset);
}

// Takes the save by value, so the caller's bytes stay as they were. The character id and the
// skills are not among the fields written and keep their values.
std::vector<std::uint8_t> WithPreset(std::vector<std::uint8_t> save, int slot) {
    // The values written out here rather than taken from the editor's own
    // preset, so that a wrong preset fails the tests.
    constexpr std::array<std::pair<Field, std::uint8_t>, 11> preset{{{Field::LifeA, 255},
                                                                     {Field::LifeB, 255},
                                                                     {Field::Level, 1},
                                                                     {Field::Strength, 45},
                                                                     {Field::Magic, 45},
                                                                     {Field::Speed, 45},
                                                                     {Field::Action, 255},
                                                                     {Field::Defence, 45},
                                                                     {Field::Technique, 45},
                                                                     {Field::Luck, 45},
                                                                     {Field::Resistance, 45}}};
    for (const auto& [field, value] : preset) {
        const std::size_t at = OffsetInSlot(slot, static_cast<int>(field));
        if (at >= save.size()) {
            // Grows just far enough for this field, and again for a later one if needed. With 10
            // bytes and a field at 12 the save becomes 13 bytes long, 10 and 11 being zero.
            save.resize(at + 1, 0);
        }
        save[at] = value;
    }
    return save;
}

std::vector<std::uint8_t> BuildSave(std::span<const Character> characters, std::size_t size) {
    std::vector<std::uint8_t> save(size);
    for (std::size_t i = 0; i < size; ++i) {
        save[i] = FillerByte(i);
    }
    // Clears the fields of all slots, since pattern bytes left in them would read as characters.
    // Bytes of a record that no entry of Fields names keep the pattern.
    for (int slot = 0; slot < Slots; ++slot) {
        for (const FieldInfo& info : Fields) {
            Put(save, OffsetInSlot(slot, static_cast<int>(info.field)), 0);
        }
    }
    // Comes last, or the clearing pass would wipe the characters. Of two characters with the same
    // slot the later one wins in full.
    for (const Character& c : characters) {
        for (const FieldInfo& info : Fields) {
            Put(save, OffsetInSlot(c.slot, static_cast<int>(info.field)), ValueOf(c, info.field));
        }
    }
    return save;
}

std::span<const Character> SampleCharacters() {
    return Sample;
}

std::vector<std::uint8_t> SampleSave() {
    return BuildSave(Sample);
}

void WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state in which the write does nothing, so this
    // check after the write covers both.
    if (!out) {
        throw std::runtime_error("cannot write fixture " + Utf8FromPath(path));
    }
}

// Without this overload a std::string would turn into a path by itself, which on Windows reads it
// in the system's narrow encoding and not as UTF-8.
void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    WriteFile(PathFromUtf8(path), bytes);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    return ReadFile(PathFromUtf8(path));
}

// A line end at the very end adds no empty line, but an empty line between others is kept:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    // Opened at the end, so that tellg below gives the size of the file.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        throw std::runtime_error("cannot read " + Utf8FromPath(path));
    }
    // One read of the whole file: the large saves of the fault tests are
    // 16 MiB, too slow byte by byte in a sanitizer build.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Tests bad() and not the whole state: a read that meets the end early sets the fail and end
    // bits too, and that case is accepted below.
    if (in.bad()) {
        throw std::runtime_error("cannot read " + Utf8FromPath(path));
    }
    // Another process may shorten the file between the size and the read
    // (a test's holder writing the save anew): what was read is the file now.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

bool SomeoneWaitsForALockOn(std::uint64_t inode) {
    std::ifstream locks("/proc/locks");
    // The colon and the space around the number make it match whole: in a line ending "08:01:5678
    // 0 EOF" inode 5678 is found, but 678 or 567 is not.
    const std::string field = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        // The arrow marks a request that is still waiting; the line of the lock's holder has none.
        if (line.find(" -> ") != std::string::npos && line.find(field) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Looks at least once before the time can run out. The steady clock keeps the limit right when the
// system time is changed. Where /proc/locks cannot be opened, this takes the full 30 seconds and
// returns false.
bool AwaitLockWaiter(std::uint64_t inode) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!SomeoneWaitsForALockOn(inode)) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("valdrune-test-" + std::to_string(random()) + std::to_string(random()));
        // Returns false for a folder that already exists, so another run's folder is never taken
        // over and a new name is tried. Other errors throw at once.
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests make files read-only; give the owner back write access first so
    // that everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Changing permissions follows a symbolic link and would alter its target, perhaps outside
        // this folder. A subfolder gets its rights here before the increment steps into it.
        if (!it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    // The iterator visits only what is below the folder, so the folder itself needs its own call.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

// The name must be relative: joining an absolute path would replace the folder.
std::string TempDir::file(const std::string& name) const {
    return Utf8FromPath(path_ / PathFromUtf8(name));
}

} // namespace valdrune::fixture

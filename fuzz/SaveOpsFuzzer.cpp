// Arbitrary bytes as a save file, and a script of editor operations drawn
// from the same input, made with the save-data functions the way the window
// makes them: every read loads the file again first. After every step the
// working copy and the files on disk are checked against a plain model of
// what they must hold.
//
// Input: two bytes of file length (little endian), that many bytes of file,
// then operations, each an opcode byte followed by its arguments.

#include "Backup.h"
#include "OsFile.h"
#include "SaveData.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace valdrune;
using Bytes = std::vector<std::uint8_t>;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(U16() | (std::uint32_t{U16()} << 16)); }
    Bytes Take(std::size_t n) {
        n = std::min(n, size_ - std::min(pos_, size_));
        Bytes out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void Check(bool ok, const char* what) {
    if (!ok) {
        Fail(what);
    }
}

Bytes ReadWhole(const std::string& path) {
    Bytes bytes(std::filesystem::file_size(path));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    Check(file != nullptr && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size(), "read back");
    std::fclose(file);
    return bytes;
}

void WriteWhole(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(),
          "write fixture");
    std::fclose(file);
}

// A folder of the run's own, on a memory file system where there is one
// (every save flushes to disk), removed when the run ends.
class RunFolder {
public:
    RunFolder() {
        namespace fs = std::filesystem;
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string name = (base / "valdrune-fuzz-XXXXXX").string();
        Check(::mkdtemp(name.data()) != nullptr, "temporary folder");
        path = name;
    }
    ~RunFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

const std::string& Folder() {
    static const RunFolder folder;
    return folder.path;
}

// What the image and the opened file must hold.
struct Model {
    Bytes file;
    Bytes image;

    void Reload() { image = file; }
    int ByteAt(std::int64_t offset) const {
        return offset > 0 && static_cast<std::uint64_t>(offset) < file.size()
                   ? file[static_cast<std::size_t>(offset)]
                   : 0;
    }
    bool Write(std::int64_t offset, std::uint8_t value) {
        if (offset <= 0 || offset > 65535) {
            return false;
        }
        const auto at = static_cast<std::size_t>(offset);
        if (at >= image.size()) {
            image.resize(at + 1, 0);
        }
        image[at] = value;
        return true;
    }
};

bool ImageIs(const ByteBuffer& image, const Bytes& expected) {
    return image.size() == expected.size() &&
           (expected.empty() || std::memcmp(image.data(), expected.data(), expected.size()) == 0);
}

std::int64_t SlotFrom(Input& in) {
    switch (in.Byte() % 4) {
    case 0:
        return in.Byte() % 101;
    case 1:
        return static_cast<std::int8_t>(in.Byte());
    case 2:
        return static_cast<std::int16_t>(in.U16());
    default:
        return static_cast<std::int64_t>(std::uint64_t{in.U32()} << 32 | in.U32());
    }
}

Field FieldFrom(Input& in) {
    return Fields[in.Byte() % Fields.size()].field;
}

// The newest copy in the history that `backupFolder` keeps of `save`.
std::string NewestBackup(const std::string& backupFolder, const std::string& save) {
    const std::vector<BackupCopy> copies = SaveHistory(RealSavePath(save), backupFolder, false).Copies();
    Check(!copies.empty(), "a copy was kept");
    return copies.front().path;
}

bool HasTempFile(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(os::TempFilePrefix)) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::string savePath = Folder() + "/opened.data";
    const std::string otherPath = Folder() + "/other.data";

    Model model;
    model.file = in.Take(in.U16());
    WriteWhole(savePath, model.file);
    // The working copy, the current record and the backup folder, as the
    // window holds them.
    ByteBuffer image;
    std::int64_t recordBase = 0;
    std::string backupFolder;
    std::error_code ignored;
    std::filesystem::remove_all(Folder() + "/backups", ignored);

    for (int step = 0; step < 64 && !in.empty(); ++step) {
        switch (in.Byte() % 10) {
        case 0: { // show a field of a slot
            recordBase = RecordBaseForSlot(SlotFrom(in));
            const Field field = FieldFrom(in);
            const std::int64_t offset = FieldOffset(recordBase, field);
            if (offset > 0) {
                LoadSaveFile(savePath, image);
                model.Reload();
            }
            const int value = ReadField(image, recordBase, field);
            Check(value == model.ByteAt(offset), "a read returns the file's byte, or 0 past its end");
            break;
        }
        case 1: { // write a field
            recordBase = RecordBaseForSlot(SlotFrom(in));
            const Field field = FieldFrom(in);
            const std::uint8_t value = in.Byte();
            Check(WriteField(image, recordBase, field, value) ==
                      model.Write(FieldOffset(recordBase, field), value),
                  "write result");
            break;
        }
        case 2: { // the attribute preset
            recordBase = RecordBaseForSlot(SlotFrom(in));
            bool last = false;
            for (const PresetValue& preset : StatsPreset) {
                last = model.Write(FieldOffset(recordBase, preset.field), preset.value);
            }
            Check(ApplyStatsPreset(image, recordBase) == last, "preset result");
            break;
        }
        case 3: { // skill write-back from arbitrary text
            const int k = 1 + in.Byte() % 4;
            const Bytes raw = in.Take(in.Byte() % 16);
            const std::string text(raw.begin(), raw.end());
            if (const auto id = SkillIdForText(text)) {
                Check(SkillTable[static_cast<std::size_t>(*id)] == text, "lookup gives the text's own id");
                const bool expected =
                    model.Write(FieldOffset(recordBase, SkillFields[static_cast<std::size_t>(k - 1)]),
                                static_cast<std::uint8_t>(*id));
                Check(WriteSkill(image, recordBase, k, static_cast<std::uint8_t>(*id)) == expected,
                      "skill write result");
            }
            break;
        }
        case 4: { // save elsewhere: that file is the image, the opened one is untouched
            WriteSaveFile(otherPath, image, backupFolder);
            Check(ReadWhole(otherPath) == model.image, "the saved file equals the image");
            Check(ReadWhole(savePath) == model.file, "no other file changes");
            break;
        }
        case 5: { // save over the opened file: a later read shows what was written
            WriteSaveFile(savePath, image, backupFolder);
            model.file = model.image;
            Check(ReadWhole(savePath) == model.file, "the saved file equals the image");
            break;
        }
        case 6: { // reload through a raw read at any offset
            const auto offset = static_cast<std::int32_t>(in.U32());
            if (offset > 0) {
                LoadSaveFile(savePath, image);
                model.Reload();
            }
            const int value = ReadByte(image, offset);
            Check(value == model.ByteAt(offset), "raw read");
            break;
        }
        case 7: { // raw write at any offset
            const std::uint16_t offset = in.U16();
            const std::uint8_t value = in.Byte();
            Check(WriteByte(image, offset, value) == model.Write(offset, value), "raw write result");
            break;
        }
        case 8: { // backups on or off; with them on, a save over the file keeps its old bytes
            backupFolder = in.Byte() % 2 ? Folder() + "/backups" : std::string{};
            if (!backupFolder.empty()) {
                const std::string copy = WriteSaveFile(savePath, image, backupFolder);
                // No copy is made when the newest one already holds the same bytes.
                Check(copy.empty() || copy == NewestBackup(backupFolder, savePath),
                      "the copy made is the newest");
                Check(ReadWhole(NewestBackup(backupFolder, savePath)) == model.file,
                      "the newest copy holds the replaced bytes");
                model.file = model.image;
            }
            break;
        }
        default: { // a save over the opened file during which one step of the disk fails
            const std::size_t failAt = in.Byte() % 16;
            const std::uint8_t how = in.Byte();
            std::size_t call = 0;
            std::optional<os::OsOp> failed;
            os::SetFaultHookForTesting([&](os::OsOp op) {
                if (call++ != failAt) {
                    return os::Fault{};
                }
                failed = op;
                if (op == os::OsOp::Write && how % 3 == 0) {
                    return os::Fault{os::Fault::Kind::ShortWrite, 0};
                }
                constexpr int Errors[] = {ENOSPC, EIO, EACCES, EDQUOT};
                return os::Fault{os::Fault::Kind::Fail, Errors[how % 4]};
            });
            bool threw = false;
            try {
                SaveTransaction save(savePath, backupFolder);
                save.Replace(image);
                // A failure after the rename is a save that is done: the new
                // bytes are in place, only their name may not survive a power
                // cut.
                Check(save.NotDurableCause().empty() || failed == os::OsOp::FlushFolder,
                      "only a failed flush of the folder comes after the rename");
            } catch (const CreateFileError& error) {
                // A copy that cannot be kept stops the save too, and names it.
                threw = true;
                Check(error.path() == savePath, "the error names the save");
            }
            os::SetFaultHookForTesting({});
            const Bytes now = ReadWhole(savePath);
            if (!threw) {
                Check(now == model.image, "a save that got past its rename holds the new bytes");
                model.file = model.image;
            } else {
                Check(now == model.file, "a failed save leaves the old bytes");
            }
            Check(!HasTempFile(Folder()), "no temporary file is left");
            break;
        }
        }
        Check(ImageIs(image, model.image), "the image holds the file's bytes plus the writes since");
    }
    return 0;
}

#include "SaveImage.h"

#include "BackupFolder.h"
#include "Reasons.h"
#include "SaveData.h"

#include <utility>

namespace valdrune {

namespace {

// The reload reads into this buffer and swaps it with SaveImage only once
// the whole file is in, so a failed reload cannot touch the image. After the
// swap it keeps the old image's memory for the next reload, which then needs
// no allocation.
ByteBuffer ReloadBuffer;

void Reload() {
    LoadSaveFile(SavePath, ReloadBuffer);
    std::swap(SaveImage, ReloadBuffer);
}

} // namespace

void CreateSaveImage() {
    ByteBuffer().swap(SaveImage);
    ByteBuffer().swap(ReloadBuffer);
}

void ReleaseSaveImage() {
    CreateSaveImage();
}

int ReadSaveByteAt(std::int64_t offset) {
    if (offset <= 0) {
        return 0;
    }
    Reload();
    return ReadByte(SaveImage, offset);
}

int ReadSaveByte(std::int32_t offset) {
    return ReadSaveByteAt(offset);
}

bool WriteSaveByte(std::uint16_t offset, std::uint8_t value) {
    return WriteByte(SaveImage, offset, value);
}

namespace {

// No copy, no save.
void RequireBackupFolder(const std::string& path) {
    if (BackupFolder.empty()) {
        const std::string problem = BackupFolderProblem();
        throw CreateFileError(path, problem.empty() ? std::string(reason::NoBackupFolderFound) : problem);
    }
}

} // namespace

void SaveImageTo(const std::string& path) {
    RequireBackupFolder(path);
    WriteSaveFile(path, SaveImage, BackupFolder, WhileSaveWaits);
}

void RestoreCopyTo(const std::string& path, const std::string& copy) {
    RequireBackupFolder(path);
    const ByteBuffer bytes = LoadSaveFile(copy);
    WriteSaveFile(path, bytes, BackupFolder, WhileSaveWaits);
}

} // namespace valdrune

#include "SaveImage.h"

#include "BackupFolder.h"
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

// The window's folder for the copies; a save without one fails as the
// window shows every failed save, with the file it was to create.
std::string CopiesOf(const std::string& path, const std::string& backupFolder) {
    try {
        return RequireBackupFolder(backupFolder);
    } catch (const NoBackupFolderError& none) {
        throw CreateFileError(path, none.what());
    }
}

} // namespace

void SaveImageTo(const std::string& path, const std::string& backupFolder, const WhileWaiting& whileWaiting) {
    const std::string copies = CopiesOf(path, backupFolder);
    WriteSaveFile(path, SaveImage, copies, whileWaiting);
}

void RestoreCopyTo(const std::string& path, const std::string& copy, const std::string& backupFolder,
                   const WhileWaiting& whileWaiting) {
    const std::string copies = CopiesOf(path, backupFolder);
    const ByteBuffer bytes = LoadSaveFile(copy);
    WriteSaveFile(path, bytes, copies, whileWaiting);
}

} // namespace valdrune

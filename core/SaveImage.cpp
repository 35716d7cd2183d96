#include "SaveImage.h"

#include "Backup.h"
#include "OsFile.h"

#include <limits>
#include <utility>

namespace valdrune {

namespace {

// The reload reads into this buffer and swaps it with SaveImage only once
// the whole file is in, so a failed reload cannot touch the image. After the
// swap it keeps the old image's memory for the next reload, which then needs
// no allocation.
ByteBuffer ReloadBuffer;

std::string Formatted(std::string_view format, const std::string& path, const std::string& cause) {
    // format is "<prefix>%s<middle>%s"; the placeholders take the path and the cause.
    const auto first = format.find("%s");
    const auto second = format.find("%s", first + 2);
    std::string text;
    text.reserve(format.size() + path.size() + cause.size());
    text.append(format.substr(0, first));
    text.append(path);
    text.append(format.substr(first + 2, second - first - 2));
    text.append(cause);
    text.append(format.substr(second + 2));
    return text;
}

void Reload() {
    if (std::error_code error = os::ReadRegularFile(SavePath, ReloadBuffer)) {
        throw OpenFileError(SavePath, error.message());
    }
    std::swap(SaveImage, ReloadBuffer);
}

} // namespace

FileError::FileError(std::string_view format, std::string path, std::string cause)
    : std::runtime_error(Formatted(format, path, cause)), path_(std::move(path)), cause_(std::move(cause)) {}

OpenFileError::OpenFileError(std::string path, std::string cause)
    : FileError("Cannot open file \"%s\". %s", std::move(path), std::move(cause)) {}

CreateFileError::CreateFileError(std::string path, std::string cause)
    : FileError("Cannot create file \"%s\". %s", std::move(path), std::move(cause)) {}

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
    if (offset > std::numeric_limits<std::int32_t>::max() ||
        static_cast<std::uint64_t>(offset) >= SaveImage.size()) {
        return 0;
    }
    return SaveImage[static_cast<std::size_t>(offset)];
}

int ReadSaveByte(std::int32_t offset) {
    return ReadSaveByteAt(offset);
}

bool WriteSaveByte(std::uint16_t offset, std::uint8_t value) {
    if (offset == 0) {
        return false;
    }
    if (offset >= SaveImage.size()) {
        SaveImage.resize(std::size_t{offset} + 1, 0);
    }
    SaveImage[offset] = value;
    return true;
}

void SaveImageTo(const std::string& path) {
    KeepBackupOf(path);
    if (std::error_code error = os::ReplaceFileDurably(path, SaveImage)) {
        throw CreateFileError(path, error.message());
    }
}

} // namespace valdrune

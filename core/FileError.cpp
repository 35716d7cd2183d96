/*
 * Builds the whole text of a file failure at construction; the open and create errors differ only
 * in the format they pass.
 */
#include "FileError.h"

#include <utility>

namespace valdrune {

namespace {

std::string Formatted(std::string_view format, const std::string& path, const std::string& cause) {
    // format is "<prefix>%s<middle>%s"; the placeholders take the path and the cause.
    const auto first = format.find("%s");
    // In the open format the placeholders start at 18 and 23, so the middle is the three
    // characters from 20.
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

} // namespace

// The base is initialised before path_, so the text is built before path is moved from.
FileError::FileError(std::string_view format, std::string path, const std::string& cause)
    : std::runtime_error(Formatted(format, path, cause)), path_(std::move(path)) {}

OpenFileError::OpenFileError(std::string path, std::string cause)
    : FileError("Cannot open file \"%s\". %s", std::move(path), cause) {}

CreateFileError::CreateFileError(std::string path, std::string cause)
    : FileError("Cannot create file \"%s\". %s", std::move(path), cause) {}

} // namespace valdrune

#pragma once

// The two failures of the file operations on a save. what() is the whole text
// shown to the user.

#include <stdexcept>
#include <string>
#include <string_view>

namespace valdrune {

// A file operation that failed.
class FileError : public std::runtime_error {
public:
    const std::string& path() const noexcept { return path_; }

protected:
    FileError(std::string_view format, std::string path, const std::string& cause);

private:
    std::string path_;
};

// The save at `path` could not be loaded: "Cannot open file "path". cause".
class OpenFileError : public FileError {
public:
    OpenFileError(std::string path, std::string cause);
};

// The target of a save could not be written: "Cannot create file "path". cause".
class CreateFileError : public FileError {
public:
    CreateFileError(std::string path, std::string cause);
};

} // namespace valdrune

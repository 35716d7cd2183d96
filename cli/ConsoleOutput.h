#pragma once

// Standard output and error on Windows. valdrune-save's texts are UTF-8;
// written as bytes into a console they would be read in the console's code
// page (936 on Chinese Windows) and come out garbled, so a console gets them
// as UTF-16 through WriteConsoleW and shows them right whatever its code
// page. A file or a pipe gets the UTF-8 bytes as they are, with "\n" line
// ends.

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace valdrune::cli {

// A stream buffer that writes UTF-8 text into a Windows console. A character
// whose bytes arrive in two writes is held until it is whole.
class ConsoleBuffer final : public std::streambuf {
public:
    explicit ConsoleBuffer(void* console) : console_(console) {}
    ~ConsoleBuffer() override;
    ConsoleBuffer(const ConsoleBuffer&) = delete;
    ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    // Writes the whole characters held at a line end, or once enough is held.
    bool WriteIfDue();
    // Writes every whole character held; false when the console refused it.
    bool WriteHeld();

    void* console_;
    std::string held_;
};

// Standard output or error as valdrune-save writes to it: the console's own
// stream when the handle is a console, else `file` in binary mode.
class StandardStream {
public:
    // `handle` is STD_OUTPUT_HANDLE or STD_ERROR_HANDLE, `file` the C++
    // stream on the same handle (std::cout, std::cerr).
    StandardStream(unsigned long handle, std::ostream& file);
    std::ostream& get() { return console_ ? *console_ : file_; }

private:
    std::unique_ptr<ConsoleBuffer> buffer_;
    std::unique_ptr<std::ostream> console_;
    std::ostream& file_;
};

} // namespace valdrune::cli

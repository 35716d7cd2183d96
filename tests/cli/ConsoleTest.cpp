// valdrune-save in a Windows console: the texts are written through the
// console's wide-character output, so that they read right whatever the
// console's code page; redirected, they stay UTF-8 (the other tests).

#include "CliHarness.h"
#include "Launcher.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <sstream>
#include <windows.h>

namespace valdrune::test {
namespace {

std::wstring Wide(std::string_view utf8) {
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::wstring TrimmedRight(std::wstring line) {
    line.erase(line.find_last_not_of(L' ') + 1);
    return line;
}

// Gives this process a console of its own, once: wine stops passing on the
// process's output after a FreeConsole, so it is kept to the end. The test's
// own output stays where it went.
bool MakeConsole() {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    ::FreeConsole();
    const bool made = ::AllocConsole();
    ::SetStdHandle(STD_OUTPUT_HANDLE, out);
    ::SetStdHandle(STD_ERROR_HANDLE, err);
    return made;
}

// The console with the code page of a Chinese Windows, empty, the cursor at
// its top left, for each test.
class ConsoleTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        static const bool made = MakeConsole();
        ASSERT_TRUE(made) << "no console";
        if (::GetConsoleOutputCP() == 0) {
            GTEST_SKIP() << "no console to write to (wine makes one only on a display: cli_tests.Console936)";
        }
        ::SetConsoleOutputCP(936);
        if (::GetConsoleOutputCP() != 936) {
            GTEST_SKIP() << "this system has no console code page 936";
        }
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(screen, INVALID_HANDLE_VALUE);
        // Room for the whole help without scrolling or wrapping.
        const COORD size{200, 400};
        ASSERT_TRUE(::SetConsoleScreenBufferSize(screen, size));
        DWORD filled = 0;
        ::FillConsoleOutputCharacterW(screen, L' ', DWORD{200} * 400, COORD{0, 0}, &filled);
        ::SetConsoleCursorPosition(screen, COORD{0, 0});
    }
    void TearDown() override {
        if (screen != INVALID_HANDLE_VALUE) {
            ::CloseHandle(screen);
        }
        CliTest::TearDown();
    }

    // Runs valdrune-save with standard output and error on the console.
    int RunInConsole(const std::vector<std::string>& args) const {
        fixture::Process child(
            fixture::Launch{.program = VALDRUNE_SAVE_EXE, .args = args, .console = screen});
        return child.Started() ? child.Wait() : -1;
    }

    // The console's lines down to the cursor, without trailing spaces.
    std::vector<std::wstring> Screen() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        ::GetConsoleScreenBufferInfo(screen, &info);
        std::vector<std::wstring> lines;
        for (SHORT row = 0; row < info.dwCursorPosition.Y; ++row) {
            std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
            DWORD read = 0;
            ::ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()), COORD{0, row},
                                          &read);
            line.resize(read);
            lines.push_back(TrimmedRight(line));
        }
        return lines;
    }

    static std::vector<std::wstring> Lines(const std::string& utf8) {
        std::vector<std::wstring> lines;
        std::istringstream in(utf8);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(TrimmedRight(Wide(line)));
        }
        return lines;
    }

    HANDLE screen = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleTest, HelpReadsRightInACodePage936Console) {
    const CliResult redirected = RunProcess({"--help"});
    ASSERT_EQ(redirected.status, 0);
    ASSERT_NE(redirected.out.find("用法"), std::string::npos) << redirected.out;

    EXPECT_EQ(RunInConsole({"--help"}), 0);
    EXPECT_EQ(Screen(), Lines(redirected.out));
}

TEST_F(ConsoleTest, ErrorsReadRightInTheConsoleToo) {
    const CliResult redirected = RunProcess({"show", dir.file("没有的存档.data"), "0"});
    ASSERT_EQ(redirected.status, 1);

    EXPECT_EQ(RunInConsole({"show", dir.file("没有的存档.data"), "0"}), 1);
    EXPECT_EQ(Screen(), Lines(redirected.err));
}

} // namespace
} // namespace valdrune::test

#endif

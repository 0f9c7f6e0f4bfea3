// Windows console; terminal_posix.cpp holds the POSIX terminal.
#include "support/platform/terminal.hpp"

#include "support/platform/windows_text.hpp"
// shellapi.h needs the types of windows.h.
#include <fcntl.h>
#include <io.h>
#include <openssl/crypto.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <utility>

#include "support/secret_text.hpp"
#include "support/utf8.hpp"

namespace quorb {
namespace {

std::string to_utf8(const wchar_t* text, int length) {
    return utf8_from_wide(text, length);
}

std::wstring to_wide(std::string_view utf8) {
    return wide_from_bytes(utf8);
}

class ConsoleHandle {
  public:
    ConsoleHandle(const wchar_t* name)
        : handle_(CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr)) {}
    ~ConsoleHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    ConsoleHandle(const ConsoleHandle&) = delete;
    ConsoleHandle& operator=(const ConsoleHandle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

// The console input mode to bring back when Ctrl+C ends the program during a hidden prompt.
HANDLE g_input = INVALID_HANDLE_VALUE;
DWORD g_saved_mode = 0;

BOOL WINAPI restore_console_mode(DWORD) {
    if (g_input != INVALID_HANDLE_VALUE) SetConsoleMode(g_input, g_saved_mode);
    return FALSE;  // let the default handler end the program
}

}  // namespace

bool stdin_is_terminal() {
    return _isatty(_fileno(stdin)) != 0;
}

bool stderr_is_terminal() {
    return _isatty(_fileno(stderr)) != 0;
}

std::string read_all_stdin() {
    _setmode(_fileno(stdin), _O_BINARY);
    // The input is the password: every buffer it passes through is wiped.
    std::string bytes;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        append_secret(bytes, std::string_view(buffer, n));
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    return text_from_piped_bytes(std::move(bytes));
}

std::string text_from_piped_bytes(std::string bytes) {
    if (is_valid_utf8(bytes)) {
        constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        if (bytes.starts_with(kByteOrderMark)) bytes.erase(0, kByteOrderMark.size());
        return bytes;
    }
    const UINT console = GetConsoleCP();
    std::wstring wide = wide_from_bytes(bytes, console != 0 ? console : CP_ACP);
    wipe_text(bytes);
    std::string text = to_utf8(wide.data(), static_cast<int>(wide.size()));
    OPENSSL_cleanse(wide.data(), wide.size() * sizeof(wchar_t));
    return text;
}

TerminalAnswer ask_on_terminal(std::string_view prompt, bool hide_input) {
    ConsoleHandle input(L"CONIN$");
    ConsoleHandle output(L"CONOUT$");
    if (!input.valid() || !output.valid()) return {};
    TerminalAnswer answer;
    answer.have_terminal = true;

    DWORD mode = 0;
    const bool have_mode = GetConsoleMode(input.get(), &mode) != 0;
    if (hide_input && have_mode) {
        g_input = input.get();
        g_saved_mode = mode;
        SetConsoleCtrlHandler(restore_console_mode, TRUE);
        SetConsoleMode(input.get(),
                       (mode | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    const std::wstring wide_prompt = to_wide(prompt);
    DWORD written = 0;
    WriteConsoleW(output.get(), wide_prompt.data(), static_cast<DWORD>(wide_prompt.size()),
                  &written, nullptr);

    std::wstring line;
    line.reserve(4096);  // a typed password fits without moving, so one wipe covers it
    wchar_t buffer[256];
    DWORD got = 0;
    bool ended = false;
    while (ReadConsoleW(input.get(), buffer, 256, &got, nullptr) && got > 0) {
        line.append(buffer, got);
        if (line.find(L'\n') != std::wstring::npos) {
            ended = true;
            break;
        }
    }
    if (hide_input && have_mode) {
        SetConsoleMode(input.get(), mode);
        SetConsoleCtrlHandler(restore_console_mode, FALSE);
        g_input = INVALID_HANDLE_VALUE;
        WriteConsoleW(output.get(), L"\r\n", 2, &written, nullptr);
    }
    if (!ended && line.empty()) return answer;  // end of input
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    answer.line = to_utf8(line.data(), static_cast<int>(line.size()));
    OPENSSL_cleanse(line.data(), line.size() * sizeof(wchar_t));
    OPENSSL_cleanse(buffer, sizeof buffer);
    return answer;
}

std::vector<std::string> program_arguments(int, char**) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; wide && i < count; ++i) {
        args.push_back(to_utf8(wide[i], static_cast<int>(wcslen(wide[i]))));
    }
    if (wide) LocalFree(wide);
    return args;
}

// The lines are UTF-8; text mode only turns "\n" into CR LF and leaves other bytes alone.
void prepare_console_output() {
    SetConsoleOutputCP(CP_UTF8);
}

void use_parent_console_for_output() {
    // A program built for the window has no console and no standard streams; started
    // from cmd or PowerShell, its lines go to that console.
    if (GetConsoleWindow() != nullptr || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (_fileno(stdout) < 0 || GetStdHandle(STD_OUTPUT_HANDLE) == nullptr) {
        std::freopen("CONOUT$", "w", stdout);
    }
    if (_fileno(stderr) < 0 || GetStdHandle(STD_ERROR_HANDLE) == nullptr) {
        std::freopen("CONOUT$", "w", stderr);
    }
    SetConsoleOutputCP(CP_UTF8);
}

}  // namespace quorb

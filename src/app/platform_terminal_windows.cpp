// Windows version; platform_terminal_posix.cpp is the POSIX one.
#define NOMINMAX
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "app/platform_terminal.hpp"
#include "support/secret_text.hpp"

namespace quorb {
namespace {

std::string to_utf8(const wchar_t* text, int length) {
    if (length == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring to_wide(std::string_view utf8, UINT code_page = CP_UTF8) {
    if (utf8.empty()) return {};
    const int length = static_cast<int>(utf8.size());
    const int size = MultiByteToWideChar(code_page, 0, utf8.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(code_page, 0, utf8.data(), length, out.data(), size);
    return out;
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

namespace {

std::atomic<bool>* g_interrupt_flag = nullptr;
void (*g_interrupt_cleanup)() = nullptr;

// Runs on a thread of its own that the system starts for the console event.
BOOL WINAPI set_flag_on_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // The first interrupt asks the operation to stop; a second one does not wait for it.
    if (!g_interrupt_flag->exchange(true)) return TRUE;
    if (g_interrupt_cleanup) g_interrupt_cleanup();
    return FALSE;  // the handlers registered before, then the default one, end the program
}

}  // namespace

void end_as_interrupted() {
    std::exit(130);
}

InterruptSetsFlag::InterruptSetsFlag(std::atomic<bool>& flag, void (*cleanup)()) {
    g_interrupt_flag = &flag;
    g_interrupt_cleanup = cleanup;
    SetConsoleCtrlHandler(set_flag_on_interrupt, TRUE);
}

InterruptSetsFlag::~InterruptSetsFlag() {
    SetConsoleCtrlHandler(set_flag_on_interrupt, FALSE);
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
    std::wstring wide = to_wide(bytes, CP_ACP);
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

std::optional<std::filesystem::path> environment_folder(const char* name) {
    const std::wstring wide_name = to_wide(name);
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (!value || !*value) return std::nullopt;
    return std::filesystem::path(value);
}

std::filesystem::path home_folder() {
    if (auto profile = environment_folder("USERPROFILE")) return *profile;
    auto drive = environment_folder("HOMEDRIVE");
    auto path = environment_folder("HOMEPATH");
    if (drive && path) return *drive / *path;
    return std::filesystem::current_path();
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

}  // namespace quorb

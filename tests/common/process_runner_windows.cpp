// The process runner on Windows: CreateProcessW with the standard streams as pipes.
// What has no Windows form here (a terminal, another user, resource limits) is
// refused with an exception; the tests that need it skip on Windows.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "common/process_runner.hpp"

namespace quorb::testing {
namespace {

// Converts in two calls, the first only counting the characters. Empty text returns early because
// MultiByteToWideChar treats a length of 0 as an error.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// One argument quoted as the C runtime's parser reads it back (backslashes double
// only before a quote).
void append_quoted(std::wstring& line, const std::wstring& arg) {
    // An empty argument still needs its quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1, the extra one escaping the quote: one
        // becomes three. Before other characters the count stays, so C:\my dir keeps its single
        // backslash.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote comes next, so trailing backslashes double; otherwise the last one would
    // escape that quote and the argument would run on into the next.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Windows ignores case in variable names, so Path and PATH must count as one.
bool same_name(std::wstring_view a, std::wstring_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](wchar_t x, wchar_t y) { return towupper(x) == towupper(y); });
}

// The parent's environment with the run's own variables set or replaced, as the
// sorted, doubly terminated block CreateProcessW takes.
std::wstring environment_block(const RunOptions& options) {
    std::vector<std::pair<std::wstring, std::wstring>> set = {
        {L"APPDATA", options.appdata.wstring()}};
    if (options.offscreen) set.emplace_back(L"QT_QPA_PLATFORM", L"offscreen");
    for (const auto& [key, value] : options.environment) set.emplace_back(wide(key), wide(value));

    std::vector<std::wstring> entries;
    wchar_t* const parent = GetEnvironmentStringsW();
    for (const wchar_t* entry = parent; *entry; entry += wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // The search for the equals sign starts at 1 because the per-drive entries begin with one:
        // for =C:=C:\work the name is =C:.
        const std::wstring_view name = text.substr(0, text.find(L'=', 1));
        // The Qt platform is dropped even when the run sets none, so a run with `offscreen` false
        // does not inherit the test's own choice.
        const bool replaced = same_name(name, L"QT_QPA_PLATFORM") ||
                              std::any_of(set.begin(), set.end(),
                                          [&](const auto& p) { return same_name(name, p.first); });
        if (!replaced) entries.emplace_back(text);
    }
    FreeEnvironmentStringsW(parent);
    for (const auto& [key, value] : set) entries.push_back(key + L"=" + value);
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    });
    std::wstring block;
    for (const auto& entry : entries) block += entry + L'\0';
    block += L'\0';
    return block;
}

// The two ends of an anonymous pipe; the child's end is inherited, ours is not.
struct Pipe {
    HANDLE read = nullptr, write = nullptr;
    // `child_reads` is true for the child's stdin and false for its output streams.
    explicit Pipe(bool child_reads) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&read, &write, &inherit, 0)) throw std::runtime_error("CreatePipe");
        // Both ends are created inheritable, then ours is taken back. A child that inherited our
        // write end of its stdin would hold it open and never read end of file.
        SetHandleInformation(child_reads ? write : read, HANDLE_FLAG_INHERIT, 0);
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    // Clearing the handle lets run_program() close an end early and the destructor run later
    // without closing it twice.
    void close_read() {
        if (read) CloseHandle(read);
        read = nullptr;
    }
    void close_write() {
        if (write) CloseHandle(write);
        write = nullptr;
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

// ReadFile fails once the last write handle is closed and the pipe is drained, which ends the
// loop.
void read_to_end(HANDLE from, std::string& into) {
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
}

// Reads a pipe to its end beside the caller; joined when it goes out of scope.
class PipeReader {
  public:
    // The thread writes straight into `into`, so the string must outlive this object and be left
    // alone until the join.
    PipeReader(HANDLE from, std::string& into)
        : thread_([from, &into] { read_to_end(from, into); }) {}

  private:
    std::jthread thread_;
};

}  // namespace

bool runs_posix_children() {
    return false;
}

RunResult run_program(const std::filesystem::path& program, const RunOptions& options) {
    if (options.terminal || options.terminal_streams || options.interrupt_when_shown ||
        options.terminate_when_shown || options.unprivileged || options.file_size_limit ||
        options.address_space_limit || options.one_core) {
        throw std::logic_error("this run needs POSIX machinery the Windows runner lacks");
    }
    Pipe in(true), out(false), err(false);

    // CreateProcessW may change the command line in place, so it gets a writable string.
    std::wstring line;
    append_quoted(line, program.filename().wstring());
    for (const auto& arg : options.args) {
        line += L' ';
        append_quoted(line, wide(arg));
    }
    std::wstring environment = environment_block(options);
    const std::wstring folder = options.working_folder.wstring();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read;
    startup.hStdOutput = out.write;
    startup.hStdError = err.write;
    PROCESS_INFORMATION process{};
    // The program path is passed separately, so the first word of `line` serves only as the
    // child's argv[0]. The Unicode flag is needed because the environment block holds wide
    // characters.
    if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        throw std::runtime_error("CreateProcessW failed with error " +
                                 std::to_string(GetLastError()));
    }
    CloseHandle(process.hThread);
    // Our copies of the child's ends go now. A write handle kept here would stop the readers from
    // ever finishing, and a read handle would let writes to an exited child's stdin block instead
    // of failing.
    in.close_read();
    out.close_write();
    err.close_write();

    RunResult result;
    {
        // Both readers start before stdin is written, so a child that fills an output pipe while
        // it is being fed does not stall the two sides.
        PipeReader out_reader(out.read, result.out);
        PipeReader err_reader(err.read, result.err);
        if (options.stdin_text) {
            const std::string& text = *options.stdin_text;
            std::size_t done = 0;
            DWORD n = 0;
            while (done < text.size() &&
                   WriteFile(in.write, text.data() + done,
                             static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20)),
                             &n, nullptr) &&
                   n > 0) {
                done += n;
            }
        }
        // The child reads end of file from here on; one that reads its input to the end would
        // otherwise not finish before the wait below runs out.
        in.close_write();

        const auto started = std::chrono::steady_clock::now();
        // The shorter time wins: a stop after 5 seconds with a deadline of 90 waits 5.
        const auto limit =
            std::chrono::seconds(options.stop_after_seconds ? std::min(*options.stop_after_seconds,
                                                                       options.deadline_seconds)
                                                            : options.deadline_seconds);
        const auto left = limit - (std::chrono::steady_clock::now() - started);
        const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
        // A negative remainder is raised to 0, as the cast to DWORD would turn it into a very long
        // wait.
        if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(std::max<long long>(
                                                      wait_ms, 0))) == WAIT_TIMEOUT) {
            // Gives status 143, as the POSIX runner reports for SIGTERM. Termination is only
            // requested here, so the second wait makes sure that the process has ended.
            TerminateProcess(process.hProcess, 128 + 15);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        // The readers end when every holder of the pipes' write ends has gone.
    }
    // Leaving the block has joined both readers, so the output strings are complete and may be
    // changed below.
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    result.status = static_cast<int>(status);
    // Console programs end their lines with CR LF here; the tests compare lines.
    for (std::string* text : {&result.out, &result.err}) {
        // Erasing the CR leaves `at` on the LF, where the search goes on; a CR without an LF
        // behind it stays.
        std::size_t at = 0;
        while ((at = text->find("\r\n", at)) != std::string::npos) text->erase(at, 1);
    }
    return result;
}

}  // namespace quorb::testing

// POSIX terminal; terminal_windows.cpp holds the Windows console.
#include "support/platform/terminal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "support/secret_text.hpp"

namespace quorb {
namespace {

// The terminal state to bring back when a signal ends the program during a hidden prompt.
int g_tty_fd = -1;
// Kept globally because a signal handler receives nothing but the signal number.
termios g_saved_mode{};

// Puts the default action back before raising the signal again, so the program still ends by that
// signal and its parent sees this as the cause.
extern "C" void restore_terminal_and_reraise(int signal_number) {
    if (g_tty_fd >= 0) tcsetattr(g_tty_fd, TCSANOW, &g_saved_mode);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Owns a descriptor of the controlling terminal, opened by name so that redirected standard
// streams do not matter; fd() is negative when it could not be opened.
class TerminalHandle {
  public:
    TerminalHandle() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~TerminalHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    TerminalHandle(const TerminalHandle&) = delete;
    TerminalHandle& operator=(const TerminalHandle&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Turns echo off for its lifetime, also when a signal ends the program.
class EchoOff {
  public:
    explicit EchoOff(int fd) : fd_(fd) {
        // On failure nothing has been changed and g_tty_fd stays -1, so the destructor has nothing
        // to undo.
        if (tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Both globals are filled before the handlers go in, so a signal arriving right afterwards
        // finds the mode to restore.
        g_tty_fd = fd_;
        g_saved_mode = saved_;
        old_int_ = std::signal(SIGINT, restore_terminal_and_reraise);
        old_term_ = std::signal(SIGTERM, restore_terminal_and_reraise);
        // TCSAFLUSH discards input typed but not yet read, so earlier keystrokes do not end up in
        // the answer.
        active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        // The mode comes back before the old handlers do; a signal in between still restores the
        // terminal.
        if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
        // True once the constructor has installed its handlers, even if turning echo off then
        // failed.
        if (g_tty_fd == fd_) {
            std::signal(SIGINT, old_int_);
            std::signal(SIGTERM, old_term_);
            g_tty_fd = -1;
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
    void (*old_int_)(int) = SIG_DFL;
    void (*old_term_)(int) = SIG_DFL;
};

// After a partial write, continues with the first byte not yet written; an error other than EINTR
// ends it silently.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<std::string> read_line(int fd) {
    std::string line;
    for (;;) {
        char c;
        // Reading single bytes keeps it from taking anything beyond the line feed.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // Input that ends after "abc" still gives "abc"; with nothing read it gives nullopt,
        // whereas a lone line feed gives an empty line.
        if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n') return line;
        append_secret(line, std::string_view(&c, 1));
    }
}

}  // namespace

bool stdin_is_terminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

bool stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::string read_all_stdin() {
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        append_secret(data, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    // The buffer may still hold a password; a plain memset on an array about to go out of scope
    // could be optimised away.
    OPENSSL_cleanse(buffer, sizeof buffer);
    return data;
}

std::string text_from_piped_bytes(std::string bytes) {
    return bytes;
}

TerminalAnswer ask_on_terminal(std::string_view prompt, bool hide_input) {
    TerminalHandle tty;
    if (tty.fd() < 0) return {};
    TerminalAnswer answer;
    answer.have_terminal = true;
    if (hide_input) {
        // Echo goes off before the prompt appears, so nothing typed after it is shown.
        EchoOff quiet(tty.fd());
        write_all(tty.fd(), prompt);
        // `quiet` ends with this block, so the old mode is back before the line feed below is
        // written.
        answer.line = read_line(tty.fd());
    } else {
        write_all(tty.fd(), prompt);
        answer.line = read_line(tty.fd());
    }
    // The typed line feed was not echoed; end the prompt's line ourselves.
    if (hide_input) write_all(tty.fd(), "\n");
    return answer;
}

// Copies the bytes without checking or converting them.
std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void prepare_console_output() {}

void use_parent_console_for_output() {}

}  // namespace quorb

/*
 * Starts a program in a forked child and gathers what it writes to two pipes and, on request, to a
 * pseudo-terminal. run_program() completes the ChildPlan before forking; the child then wires its
 * standard streams, and exec_child() applies limits and the user change before execve. The parent
 * writes the stdin text first, then a poll loop collects output, plays the terminal script, sends
 * the requested signals and enforces the deadline. The child is reaped after that loop, and its
 * end is turned into a shell-style status.
 */
#include "common/process_runner.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace quorb::testing {
namespace {

// Everything the child needs, built before fork: between fork and exec only
// async-signal-safe calls may run, as other threads may hold the allocator's lock.
struct ChildPlan {
    std::string program;
    std::string folder;
    std::vector<std::string> arg_texts, env_texts;
    std::vector<char*> argv, envp;
};

ChildPlan plan_child(const std::filesystem::path& program, const RunOptions& options) {
    ChildPlan plan;
    plan.program = program.string();
    plan.folder = options.working_folder.string();
    plan.arg_texts.push_back(program.filename().string());
    plan.arg_texts.insert(plan.arg_texts.end(), options.args.begin(), options.args.end());

    std::vector<std::pair<std::string, std::string>> set = {{"APPDATA", options.appdata.string()}};
    if (options.offscreen) set.emplace_back("QT_QPA_PLATFORM", "offscreen");
    set.insert(set.end(), options.environment.begin(), options.environment.end());
    // The display variables and the Qt platform of the test's own environment are dropped even
    // when the run sets none of them, so the child sees a desktop only if `environment` names one.
    // Other names are dropped only when the run replaces them, which avoids duplicate entries.
    const auto replaced = [&](std::string_view entry) {
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "WAYLAND_SOCKET" ||
            name == "QT_QPA_PLATFORM") {
            return true;
        }
        for (const auto& [key, value] : set) {
            if (key == name) return true;
        }
        return false;
    };
    for (char** entry = environ; *entry; ++entry) {
        if (!replaced(*entry)) plan.env_texts.emplace_back(*entry);
    }
    for (const auto& [key, value] : set) plan.env_texts.push_back(key + "=" + value);

    // Pointers are taken only now that both text vectors have stopped growing: a reallocation
    // would move the strings and leave argv and envp dangling. Moving the finished plan keeps the
    // vectors' storage, so the pointers stay valid.
    for (auto& text : plan.arg_texts) plan.argv.push_back(text.data());
    plan.argv.push_back(nullptr);
    for (auto& text : plan.env_texts) plan.envp.push_back(text.data());
    plan.envp.push_back(nullptr);
    return plan;
}

// Runs in the child and never returns. The exit status tells a test which step failed: 125 for a
// limit, core or user change, 126 for the working folder, 127 for execve itself.
[[noreturn]] void exec_child(const ChildPlan& plan, const RunOptions& options) {
#ifdef __linux__
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (options.one_core && sched_getaffinity(0, sizeof cores, &cores) == 0) {
        // Picks the lowest core the process may already use: with cores 2 and 3 allowed, `first`
        // becomes 2 and the new mask holds core 2 alone.
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &cores)) ++first;
        CPU_ZERO(&cores);
        CPU_SET(first, &cores);
        if (sched_setaffinity(0, sizeof cores, &cores) != 0) _exit(125);
    }
#endif
    if (options.file_size_limit) {
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    if (options.address_space_limit) {
        const rlimit limit{*options.address_space_limit, *options.address_space_limit};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    if (options.unprivileged && geteuid() == 0) {
        const gid_t nobody_group = 65534;
        const uid_t nobody = 65534;
        // Groups go before the user: once the process has given up root, it may no longer change
        // them.
        if (setgroups(0, nullptr) != 0 || setresgid(nobody_group, nobody_group, nobody_group) ||
            setresuid(nobody, nobody, nobody)) {
            _exit(125);
        }
    }
    // Comes after the user change, so an unprivileged child must itself be able to enter the
    // folder.
    if (chdir(plan.folder.c_str()) != 0) _exit(126);
    execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
    _exit(127);
}

// Makes a single read per call, so one busy stream does not hold up the others. End of file or an
// error closes the descriptor and sets it to -1, the mark the poll loop tests; an interrupted read
// leaves it open for the next pass.
void append_available(int& fd, std::string& into) {
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

bool runs_posix_children() {
    return true;
}

RunResult run_program(const std::filesystem::path& program, const RunOptions& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
    // Without a terminal stdin is a pipe even when there is no text; the parent then closes it
    // unwritten and the child reads end of file.
    const bool pipe_stdin = !options.terminal || options.stdin_text.has_value();

    const ChildPlan plan = plan_child(program, options);
    int master = -1;
    // forkpty() also gives the child a new session with the terminal as its standard streams.
    // After a plain fork() `master` stays -1.
    const pid_t pid = options.terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (!options.terminal) setsid();  // no controlling terminal to fall back on
        // Keep the terminal open even when every standard stream is a pipe, so that the
        // parent does not see it hang up before the program opens /dev/tty.
        if (options.terminal) (void)fcntl(STDIN_FILENO, F_DUPFD, 64);
        if (pipe_stdin) dup2(in_pipe[0], STDIN_FILENO);
        if (!options.terminal_streams) {
            dup2(out_pipe[1], STDOUT_FILENO);
            dup2(err_pipe[1], STDERR_FILENO);
        }
        // The copies made by dup2 remain. If the child kept in_pipe[1], its own stdin would never
        // reach end of file.
        for (int fd :
             {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            close(fd);
        }
        exec_child(plan, options);
    }
    // While the parent held a write end of the output pipes, they would never report end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A child that exits without reading its input now makes write() fail instead of ending the
    // test process. The setting applies to the whole process and outlasts this call.
    signal(SIGPIPE, SIG_IGN);
    if (options.stdin_text) {
        const std::string& text = *options.stdin_text;
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(in_pipe[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    close(in_pipe[1]);

    RunResult result;
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    std::size_t script_step = 0, searched_from = 0;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::seconds(options.deadline_seconds);
    bool stopped = false;
    bool interrupted = false;
    // The terminal keeps the loop going only when the output streams go to it; otherwise the two
    // pipes decide. poll() skips entries whose descriptor is -1.
    while (out_fd >= 0 || err_fd >= 0 || (options.terminal_streams && master >= 0)) {
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {master, POLLIN, 0}};
        // Waking at least every 200 ms lets the timed stop and the deadline take effect while the
        // child is silent.
        if (poll(fds, 3, 200) < 0 && errno != EINTR) break;
        if (fds[0].revents) append_available(out_fd, result.out);
        if (fds[1].revents) append_available(err_fd, result.err);
        if (master >= 0 && fds[2].revents) append_available(master, result.terminal);
        if (script_step < options.terminal_script.size()) {
            const auto& [wait_for, answer] = options.terminal_script[script_step];
            // The search resumes behind the previous match, so two steps waiting for the same
            // prompt need it to appear twice. A 5-character prompt found at 10 moves
            // `searched_from` to 15.
            const std::size_t at = result.terminal.find(wait_for, searched_from);
            if (at != std::string::npos) {
                searched_from = at + wait_for.size();
                (void)!write(master, answer.data(), answer.size());
                ++script_step;
            }
        }
        if (options.interrupt_when_shown && !interrupted &&
            result.terminal.find(*options.interrupt_when_shown) != std::string::npos) {
            kill(pid, SIGINT);
            interrupted = true;
        }
        // `stopped` is shared with the timed stop below, so at most one SIGTERM is sent.
        if (options.terminate_when_shown && !stopped &&
            result.terminal.find(*options.terminate_when_shown) != std::string::npos) {
            kill(pid, SIGTERM);
            stopped = true;
        }
        if (options.stop_after_seconds && !stopped &&
            std::chrono::steady_clock::now() >
                started + std::chrono::seconds(*options.stop_after_seconds)) {
            kill(pid, SIGTERM);
            stopped = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (master >= 0) close(master);
    // A death by signal is reported as a shell does it: SIGTERM (15) gives 143, and SIGKILL (9)
    // from the deadline gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace quorb::testing

// POSIX signal handling; signals_windows.cpp holds the Windows console events.
#include "support/platform/signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace quorb {
namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<void (*)()> g_termination_cleanup{nullptr};

void restore_default_and_raise(int signal_number) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal_number, &standard, nullptr);
    // Blocked while a handler runs: it ends the process as soon as the handler returns.
    raise(signal_number);
}

extern "C" void clean_up_and_reraise(int signal_number) {
    const int saved_errno = errno;
    if (auto cleanup = g_termination_cleanup.load()) cleanup();
    restore_default_and_raise(signal_number);
    errno = saved_errno;
}

std::atomic<bool>* g_interrupt_flag = nullptr;
void (*g_interrupt_cleanup)() = nullptr;
struct sigaction g_interrupt_before {};

extern "C" void set_flag_on_interrupt(int signal_number) {
    static_assert(std::atomic<bool>::is_always_lock_free);
    // The first interrupt asks the operation to stop; a second one does not wait for it.
    if (!g_interrupt_flag->exchange(true)) return;
    if (g_interrupt_cleanup) g_interrupt_cleanup();
    restore_default_and_raise(signal_number);
}

}  // namespace

void call_on_termination_signals(void (*cleanup)()) {
    g_termination_cleanup.store(cleanup);
    for (const int signal_number : kTerminationSignals) {
        struct sigaction old {};
        // Ignored signals (nohup, background jobs) and handlers of others stay as they are.
        if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = clean_up_and_reraise;
        sigemptyset(&action.sa_mask);
        for (const int other : kTerminationSignals) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        sigaction(signal_number, &action, nullptr);
    }
}

void end_as_interrupted() {
    restore_default_and_raise(SIGINT);
    _exit(128 + SIGINT);
}

InterruptSetsFlag::InterruptSetsFlag(std::atomic<bool>& flag, void (*cleanup)()) {
    g_interrupt_flag = &flag;
    g_interrupt_cleanup = cleanup;
    struct sigaction action {};
    action.sa_handler = set_flag_on_interrupt;
    action.sa_flags = SA_RESTART;  // reads and writes go on; the flag is looked at between them
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_interrupt_before);
}

InterruptSetsFlag::~InterruptSetsFlag() {
    sigaction(SIGINT, &g_interrupt_before, nullptr);
}

}  // namespace quorb

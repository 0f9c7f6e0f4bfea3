// Windows console control events; signals_posix.cpp holds the POSIX signals.
#include "support/platform/signals.hpp"

#include <cstdlib>

#include "support/platform/windows_text.hpp"

namespace quorb {
namespace {

std::atomic<void (*)()> g_termination_cleanup{nullptr};

// Runs on a thread of its own that the system starts for the console event.
BOOL WINAPI clean_up_on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (auto cleanup = g_termination_cleanup.load()) cleanup();
            break;
        default:
            break;
    }
    return FALSE;  // the default handler then ends the process
}

std::atomic<bool>* g_interrupt_flag = nullptr;
void (*g_interrupt_cleanup)() = nullptr;

BOOL WINAPI set_flag_on_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // The first interrupt asks the operation to stop; a second one does not wait for it.
    if (!g_interrupt_flag->exchange(true)) return TRUE;
    if (g_interrupt_cleanup) g_interrupt_cleanup();
    return FALSE;  // the handlers registered before, then the default one, end the program
}

}  // namespace

void call_on_termination_signals(void (*cleanup)()) {
    g_termination_cleanup.store(cleanup);
    SetConsoleCtrlHandler(clean_up_on_console_event, TRUE);
}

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

}  // namespace quorb

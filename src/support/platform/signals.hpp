#pragma once
// Termination signals (Windows: console control events) and interrupts.
#include <atomic>

namespace quorb {

// Has `cleanup` called when an interrupt, a termination request or a hang-up (on
// Windows: Ctrl+C, Ctrl+Break or the console closing) ends the process, which then
// ends as it would have without it. `cleanup` runs in a signal handler: it may only
// make async-signal-safe calls. A signal the process ignores stays ignored.
void call_on_termination_signals(void (*cleanup)());

// Ends the program as an interrupt does (shells then report status 130).
[[noreturn]] void end_as_interrupted();

// While it lives, an interrupt (Ctrl+C) does not end the program but sets `flag`, so
// that the running operation stops at its next checkpoint and changes nothing. A
// second interrupt calls `cleanup` (when given; it must be safe in a signal handler)
// and ends the program as an interrupt does.
class InterruptSetsFlag {
  public:
    InterruptSetsFlag(std::atomic<bool>& flag, void (*cleanup)() = nullptr);
    ~InterruptSetsFlag();
    InterruptSetsFlag(const InterruptSetsFlag&) = delete;
    InterruptSetsFlag& operator=(const InterruptSetsFlag&) = delete;
};

}  // namespace quorb

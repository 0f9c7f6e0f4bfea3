#pragma once
// Temporary files that must not outlive the process: they may hold plaintext. Each
// writer registers its temporary file while it exists; an interrupt, a termination
// request or a hang-up removes every registered file before the process ends.
#include <filesystem>

namespace quorb {

// Registers a temporary file that this process has just created. Returns the ticket
// for forget_temporary_file; -1 when the file cannot be registered (a path over
// 4095 characters, or 64 files at once), which leaves it to its writer alone.
int remember_temporary_file(const std::filesystem::path& path);

// The file of `ticket` is gone (renamed or removed): it is no longer removed.
void forget_temporary_file(int ticket);

// Removes every registered temporary file now. Their writers then fail when they
// finish. Safe to call from a signal handler and from any thread.
void remove_live_temporary_files() noexcept;

}  // namespace quorb

// What both systems' pending files do alike: closing, renaming and giving up.
#include <cerrno>

#include "support/live_temporaries.hpp"
#include "support/platform/files.hpp"

namespace fs = std::filesystem;

namespace quorb {

PendingFile::~PendingFile() {
    abandon();
}

void PendingFile::abandon() noexcept {
    const int error = errno;
    if (file_) std::fclose(file_);  // an unnamed file or one with a pending delete goes now
    file_ = nullptr;
    if (!name_.empty()) remove_file_in_signal_handler(name_.c_str());
    name_.clear();
    forget_temporary_file(ticket_);
    ticket_ = -1;
    errno = error;
}

bool PendingFile::close_and_rename(const fs::path& target) {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed || !replace_file(name_, target)) {
        abandon();
        return false;
    }
    name_.clear();
    forget_temporary_file(ticket_);
    ticket_ = -1;
    return true;
}

}  // namespace quorb

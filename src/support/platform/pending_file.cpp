// What both systems' pending files do alike: closing, renaming and giving up.
#include <cerrno>
#include <string>
#include <system_error>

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

bool PendingFile::rename_and_close(const fs::path& target) {
    bool renamed = replace_file(name_, target);
    if (!renamed && errno == EACCES) {
        // A system that will not rename a file while it is open: closed first, then.
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        renamed = closed && replace_file(name_, target);
    }
    if (!renamed) {
        abandon();
        return false;
    }
    name_.clear();
    forget_temporary_file(ticket_);
    ticket_ = -1;
    finish_in_place();
    return true;
}

void PendingFile::finish_in_place() {
    // The new name reaches the disk before anything that relies on it (the deletion of
    // what it replaces) happens.
    if (const int error = sync_folder(folder_); error != 0) {
        late_failure_ = "its folder could not be written to the disk (" +
                        std::generic_category().message(error) + ")";
    }
    if (!file_) return;
    const bool closed = std::fclose(file_) == 0;
    const int error = errno;
    file_ = nullptr;
    if (!closed && late_failure_.empty()) {
        late_failure_ = "closing it failed (" + std::generic_category().message(error) + ")";
    }
}

bool is_own_hidden_file_name(const fs::path& name) {
    const std::string text = name.string();
    const auto hex_between = [&](std::string_view start, std::string_view end, std::size_t digits) {
        if (text.size() != start.size() + digits + end.size() || !text.starts_with(start) ||
            !text.ends_with(end)) {
            return false;
        }
        return text.substr(start.size(), digits).find_first_not_of("0123456789abcdef") ==
               std::string::npos;
    };
    return hex_between(".quorb-", ".tmp", 8) || hex_between(".quorb-", ".lock", 32) ||
           (text.starts_with(".") && text.ends_with(".quorb-lock") && text.size() > 12);
}

void remove_abandoned_files(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (is_own_hidden_file_name(it->path().filename())) remove_if_abandoned(it->path());
    }
}

}  // namespace quorb

#include "container/container_look.hpp"

namespace quorb {

ContainerLook::ContainerLook(std::filesystem::path path) : path_(std::move(path)) {
    look();
}

void ContainerLook::look_again() {
    if (!stamp_ || file_stamp(path_) != stamp_) look();
}

void ContainerLook::look() {
    // Taken before the file is read: a change while it is read shows at the next look.
    stamp_ = file_stamp(path_);
    LookedContainer found = look_into_container(path_);
    record_ = std::move(found.record);
    stored_start_ = std::move(found.stored_start);
}

std::optional<Bytes> ContainerLook::stored_payload_start(std::size_t length) const {
    if (!stored_start_ || length > stored_start_->size()) return std::nullopt;
    return Bytes(stored_start_->begin(), stored_start_->begin() + length);
}

}  // namespace quorb

/*
 * Hands out one shared mutex per resolved path; the registry holds weak references, so callers
 * alone keep a mutex alive.
 */
#include "app/window/container_locks.hpp"

#include <system_error>

namespace quorb {
namespace fs = std::filesystem;

namespace {

fs::path canonical_form(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    // If links can't be resolved, the key is the absolute path with "." and ".." removed by text
    // alone.
    if (ec) resolved = fs::absolute(path, ec).lexically_normal();
    return resolved;
}

}  // namespace

std::shared_ptr<std::mutex> ContainerLocks::lock_for(const fs::path& container) {
    const fs::path key = canonical_form(container);
    std::lock_guard guard(registry_mutex_);
    // Drops entries whose last holder is gone.
    std::erase_if(locks_, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = locks_[key];
    auto lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<std::mutex>();
        slot = lock;
    }
    return lock;
}

}  // namespace quorb

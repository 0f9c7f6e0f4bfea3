#include "container_lock.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "error.hpp"
#include "paths.hpp"
#include "platform_fs.hpp"
#include "sha256.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);

// The locks this thread holds: a task that locked its container runs the operation,
// which locks it again.
thread_local std::vector<std::string> held_by_this_thread;

fs::path canonical_form(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) resolved = fs::absolute(path, ec).lexically_normal();
    return resolved;
}

std::string lock_key(const fs::path& container) {
    const std::string text = path_to_utf8(canonical_form(container));
    return sha256_hex(as_bytes(text));
}

std::optional<fs::path> lock_folder() {
    const auto base = user_runtime_folder();
    if (!base) return std::nullopt;
    return *base / "QUORB_Encryptor" / "locks";
}

}  // namespace

std::optional<fs::path> container_lock_file(const fs::path& container) {
    const auto folder = lock_folder();
    if (!folder) return std::nullopt;
    return *folder / (lock_key(container) + ".lock");
}

ContainerLock::ContainerLock(const fs::path& container, const StopCheck& should_stop)
    : key_(lock_key(container)) {
    if (std::ranges::find(held_by_this_thread, key_) != held_by_this_thread.end()) return;
    const auto folder = lock_folder();
    if (!folder) return;
    std::error_code ec;
    fs::create_directories(*folder, ec);
    auto file = std::make_unique<LockFile>(*folder / (key_ + ".lock"));
    if (!file->is_open()) return;
    for (;;) {
        const LockAttempt attempt = file->try_lock();
        if (attempt == LockAttempt::unsupported) return;
        if (attempt == LockAttempt::taken) break;
        if (should_stop && should_stop()) {
            throw Error("Stopped while waiting for another program to finish with '" +
                        path_to_utf8(container) + "'; nothing was written");
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    file_ = std::move(file);
    held_by_this_thread.push_back(key_);
}

ContainerLock::~ContainerLock() {
    if (!file_) return;
    const auto own = std::ranges::find(held_by_this_thread, key_);
    if (own != held_by_this_thread.end()) held_by_this_thread.erase(own);
    file_.reset();
}

}  // namespace quorb

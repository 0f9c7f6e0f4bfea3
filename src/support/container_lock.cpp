#include "container_lock.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "error.hpp"
#include "paths.hpp"
#include "platform/environment.hpp"
#include "platform/locks.hpp"
#include "sha256.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The locks each thread holds: a task that locked its container runs the operation,
// which locks it again. One list for the process rather than one per thread, as
// per-thread objects with destructors are not safe at thread exit everywhere
// (mingw's winpthreads).
class HeldLocks {
  public:
    bool held(const std::string& key) {
        const std::scoped_lock guard(mutex_);
        return std::ranges::find(held_, entry(key)) != held_.end();
    }
    void add(const std::string& key) {
        const std::scoped_lock guard(mutex_);
        held_.push_back(entry(key));
    }
    void remove(const std::string& key) {
        const std::scoped_lock guard(mutex_);
        const auto own = std::ranges::find(held_, entry(key));
        if (own != held_.end()) held_.erase(own);
    }

  private:
    using Entry = std::pair<std::thread::id, std::string>;
    static Entry entry(const std::string& key) { return {std::this_thread::get_id(), key}; }

    std::mutex mutex_;
    std::vector<Entry> held_;
};

HeldLocks& held_locks() {
    static HeldLocks locks;
    return locks;
}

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

// "Cannot lock '<container>' against other programs: <reason>; nothing was written".
std::string lock_failure_text(const fs::path& container, const std::string& reason) {
    return file_failure_text("Cannot lock", path_to_utf8(container), "against other programs",
                             reason + "; nothing was written");
}

// The first folder for lock files that no other user can change: one that another
// user made or may write to could hold a lock forever, or swap the lock files.
fs::path lock_folder(const fs::path& container) {
    const fs::path inside = fs::path("QUORB_Encryptor") / "locks";
    std::string refusals;
    for (const fs::path& base : user_runtime_folders()) {
        const FolderTrust trust = make_private_folder(base, inside);
        if (trust.trusted) return base / inside;
        refusals += (refusals.empty() ? "" : "; ") + trust.reason;
    }
    throw Error(lock_failure_text(
        container, "no folder for lock files is this user's alone (" + refusals + ")"));
}

}  // namespace

fs::path container_lock_file(const fs::path& container) {
    return lock_folder(container) / (lock_key(container) + ".lock");
}

ContainerLock::ContainerLock(const fs::path& container, const LockWaiting& waiting)
    : key_(lock_key(container)) {
    if (held_locks().held(key_)) return;
    const fs::path path = lock_folder(container) / (key_ + ".lock");
    auto file = std::make_unique<LockFile>(path);
    if (!file->is_open()) {
        throw Error(lock_failure_text(
            container, "'" + path_to_utf8(path) + "': " + std::generic_category().message(errno)));
    }
    for (bool told = false;;) {
        const LockAttempt attempt = file->try_lock();
        if (attempt == LockAttempt::unsupported) {
            if (waiting.warn) {
                waiting.warn("the file system of '" + path_to_utf8(path.parent_path()) +
                             "' cannot lock files, so '" + path_to_utf8(container) +
                             "' is written without a lock");
            }
            return;
        }
        if (attempt == LockAttempt::taken) break;
        if (!told && waiting.waiting) waiting.waiting();
        told = true;
        waiting.stop.throw_if_requested();
        std::this_thread::sleep_for(kPollInterval);
    }
    file_ = std::move(file);
    held_locks().add(key_);
}

ContainerLock::~ContainerLock() {
    if (!file_) return;
    held_locks().remove(key_);
    file_.reset();
}

}  // namespace quorb

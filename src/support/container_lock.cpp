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
#include "live_temporaries.hpp"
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

std::string path_key(const fs::path& container) {
    return path_to_utf8(canonical_form(container));
}

// "Cannot lock '<container>' against other programs: <reason>; nothing was written".
std::string lock_failure_text(const fs::path& container, const std::string& reason) {
    return file_failure_text("Cannot lock", path_to_utf8(container), "against other programs",
                             reason + "; nothing was written");
}

// The first folder for lock files that no other user can change: one that another
// user made or may write to could hold a lock forever, or swap the lock files.
fs::path user_lock_folder(const fs::path& container) {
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

enum class Outcome { taken, unusable, unsupported };

// Takes the lock of the file at `path`, waiting for other holders. A holder removes the
// file while it still holds the lock, so one that took the lock of a file no longer at
// `path` has come too late and tries again with the new file.
Outcome take(const fs::path& path, LockFileAccess access, const LockWaiting& waiting,
             std::unique_ptr<LockFile>& taken) {
    constexpr int kPendingRemovalTries = 250;  // 5 s: a Windows holder letting go
    bool told = false;
    int pending_removals = 0;
    const auto wait_turn = [&] {
        if (!told && waiting.waiting) waiting.waiting();
        told = true;
        waiting.stop.throw_if_requested();
        std::this_thread::sleep_for(kPollInterval);
    };
    // Kept open while it waits, so that others can see who waits for the file.
    std::unique_ptr<LockFile> file;
    for (;;) {
        if (!file) file = std::make_unique<LockFile>(path, access);
        if (!file->is_open()) {
            file.reset();
            if (errno != EBUSY || ++pending_removals > kPendingRemovalTries) {
                return Outcome::unusable;
            }
            wait_turn();
            continue;
        }
        switch (file->try_lock()) {
            case LockAttempt::taken:
                if (!file->still_at(path)) {
                    file.reset();
                    continue;
                }
                taken = std::move(file);
                return Outcome::taken;
            case LockAttempt::busy:
                wait_turn();
                continue;
            case LockAttempt::unsupported:
                return Outcome::unsupported;
        }
    }
}

// The name of the lock file beside a container: hidden, and the container's own name
// where it fits, so that a file system that ignores letter case finds one lock file for
// every spelling of the name.
fs::path lock_file_name(const fs::path& name) {
    constexpr std::size_t kMaxNameBytes = 255;
    const std::string text = path_to_utf8(name);
    const std::string beside = "." + text + ".quorb-lock";
    if (beside.size() <= kMaxNameBytes) return path_from_utf8(beside);
    return path_from_utf8(".quorb-" + sha256_hex(as_bytes(text)).substr(0, 32) + ".lock");
}

}  // namespace

fs::path container_lock_file(const fs::path& container) {
    const fs::path resolved = canonical_form(container);
    return resolved.parent_path() / lock_file_name(resolved.filename());
}

fs::path fallback_lock_file(const fs::path& container) {
    return user_lock_folder(container) / (sha256_hex(as_bytes(path_key(container))) + ".lock");
}

ContainerLock::ContainerLock(const fs::path& container, const LockWaiting& waiting)
    : key_(path_key(container)) {
    if (held_locks().held(key_)) return;
    // Beside the container, where every program that can write the container can lock
    // it, by whatever path it came; this user's own folder where no lock file can be
    // made there (or locked).
    path_ = container_lock_file(container);
    if (take(path_, LockFileAccess::everyone, waiting, file_) != Outcome::taken) {
        path_ = fallback_lock_file(container);
        const Outcome fallback = take(path_, LockFileAccess::owner_only, waiting, file_);
        if (fallback == Outcome::unusable) {
            throw Error(lock_failure_text(container, "'" + path_to_utf8(path_) + "': " +
                                                         std::generic_category().message(errno)));
        }
        if (fallback == Outcome::unsupported) {
            if (waiting.warn) {
                waiting.warn("the file system of '" + path_to_utf8(path_.parent_path()) +
                             "' cannot lock files, so '" + path_to_utf8(container) +
                             "' is written without a lock");
            }
            return;
        }
    }
    held_locks().add(key_);
    // A program ended by a signal takes its lock file with it, as it still holds the lock.
    ticket_ = remember_temporary_file(path_);
}

ContainerLock::~ContainerLock() {
    if (!file_) return;
    held_locks().remove(key_);
    forget_temporary_file(ticket_);
    // Removed while still locked: no lock files pile up, and no later holder can lock
    // the removed file unnoticed.
    file_->remove_while_locked(path_);
    file_.reset();
}

}  // namespace quorb

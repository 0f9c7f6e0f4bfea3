#include "live_temporaries.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/files.hpp"
#include "platform/signals.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// A fixed table, as a signal handler may neither allocate nor take a lock. Each slot
// moves FREE -> FILLING -> LIVE (its owner) and LIVE -> REMOVING -> REMOVED (the
// remover); only its owner brings it back to FREE, so a path is never rewritten
// while the remover reads it.
enum SlotState : int { FREE, FILLING, LIVE, REMOVING, REMOVED };
constexpr std::size_t kSlotCount = 64;
constexpr std::size_t kPathCapacity = 4096;

struct Slot {
    std::atomic<int> state{FREE};
    std::array<fs::path::value_type, kPathCapacity> path{};
};
static_assert(std::atomic<int>::is_always_lock_free);

std::array<Slot, kSlotCount> g_slots;

}  // namespace

int remember_temporary_file(const fs::path& path) {
    static std::once_flag handlers_installed;
    std::call_once(handlers_installed,
                   [] { call_on_termination_signals(remove_live_temporary_files); });

    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    const auto& native = (ec ? path : absolute).native();
    if (native.size() >= kPathCapacity) return -1;
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        Slot& slot = g_slots[i];
        int expected = FREE;
        if (!slot.state.compare_exchange_strong(expected, FILLING)) continue;
        std::copy(native.begin(), native.end(), slot.path.begin());
        slot.path[native.size()] = 0;
        slot.state.store(LIVE);
        return static_cast<int>(i);
    }
    return -1;
}

void forget_temporary_file(int ticket) {
    if (ticket < 0) return;
    Slot& slot = g_slots[static_cast<std::size_t>(ticket)];
    int expected = LIVE;
    if (slot.state.compare_exchange_strong(expected, FREE)) return;
    // Another thread is removing it right now; the slot is free once it is done.
    while (slot.state.load() == REMOVING) std::this_thread::yield();
    slot.state.store(FREE);
}

void remove_live_temporary_files() noexcept {
    for (Slot& slot : g_slots) {
        int expected = LIVE;
        if (!slot.state.compare_exchange_strong(expected, REMOVING)) continue;
        remove_file_in_signal_handler(slot.path.data());
        slot.state.store(REMOVED);
    }
}

}  // namespace quorb

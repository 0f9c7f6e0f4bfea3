#pragma once
// Hands work from any thread to the user-interface thread, in posting order.
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace quorb {

// Background threads hold a shared_ptr to this and may outlive the window:
// once detached, posts are dropped instead of reaching a destroyed target.
class UiPoster {
  public:
    explicit UiPoster(QObject* target) : target_(target) {}

    // Queues `work` for the target's thread; returns false when already detached.
    bool post(std::function<void()> work);

    // Runs `work` on the user-interface thread and waits for its result; nullopt
    // when the window went away before it could run. Never call it from that thread.
    template <class Result>
    std::optional<Result> call(std::function<Result()> work) {
        auto promise = std::make_shared<std::promise<Result>>();
        auto future = promise->get_future();
        // When the posted work is dropped unrun, the promise dies with it and get() throws.
        post([promise, work = std::move(work)] { promise->set_value(work()); });
        promise.reset();
        try {
            return future.get();
        } catch (const std::future_error&) {
            return std::nullopt;
        }
    }

    // Called by the window before its target is destroyed.
    void detach();

  private:
    std::mutex mutex_;
    QObject* target_;
};

}  // namespace quorb

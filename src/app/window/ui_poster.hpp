#pragma once
// Hands work from any thread to the user-interface thread, in posting order.
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace quorb {

// The window's threads post through this until the window closes it; from then on
// posts are dropped instead of reaching a target that is about to go.
class UiPoster {
  public:
    explicit UiPoster(QObject* target) : target_(target) {}
    UiPoster(const UiPoster&) = delete;
    UiPoster& operator=(const UiPoster&) = delete;

    // Queues `work` for the target's thread; returns false when already closed.
    bool post(std::function<void()> work);

    // Runs `work` on the user-interface thread and waits for its result; nullopt
    // when the poster was closed before it could run. Never call it from that thread.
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

    // On the target's thread, before the threads that post are joined: refuses new
    // work and drops the work queued and not yet run, so a thread waiting in call()
    // hears nullopt at once instead of waiting for a loop that will not run it.
    void close();

  private:
    std::mutex mutex_;
    QObject* target_;  // null once closed
};

}  // namespace quorb

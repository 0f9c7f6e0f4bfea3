#pragma once
// One job run ahead of the step that needs its result, on a thread this object owns: the
// job starts with the object, get() waits for it and hands back its value or rethrows
// what it threw, and the destructor asks a job that takes a stop token to stop, then
// joins its thread. No job outlives its owner, and the owner meets the job's failure
// where it takes the result, as if it had run the job there itself.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorb {

template <class T>
class Ahead {
  public:
    // Starts `job` on a thread of its own: job(stop) when it takes a std::stop_token,
    // else job(). Throws std::system_error when no thread can be had; nothing runs then.
    template <class Job>
    explicit Ahead(Job job)
        : thread_([this, job = std::move(job)](std::stop_token stop) mutable {
              run(job, std::move(stop));
          }) {}
    // Asks the job to stop (a job without a stop token runs to its end) and joins it.
    ~Ahead() = default;
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    // Waits for the job and hands back its value, or rethrows what it threw; once.
    T get() {
        wait();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
        if constexpr (!std::is_void_v<T>) return std::move(*value_);
    }
    // Waits for the job to end, leaving its value or failure to get().
    void wait() {
        if (thread_.joinable()) thread_.join();
    }
    // Waits at most `timeout` for the job to end; whether it has. Once it has, what the
    // job left is visible to the caller.
    template <class Rep, class Period>
    bool wait_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        return ended_changed_.wait_for(lock, timeout, [this] { return ended_; });
    }
    bool ended() const {
        const std::lock_guard lock(mutex_);
        return ended_;
    }

  private:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    template <class Job>
    void run(Job& job, std::stop_token stop) {
        try {
            if constexpr (std::is_invocable_v<Job&, std::stop_token>) {
                if constexpr (std::is_void_v<T>) {
                    job(std::move(stop));
                } else {
                    value_.emplace(job(std::move(stop)));
                }
            } else if constexpr (std::is_void_v<T>) {
                job();
            } else {
                value_.emplace(job());
            }
        } catch (...) {
            failure_ = std::current_exception();
        }
        const std::lock_guard lock(mutex_);
        ended_ = true;
        ended_changed_.notify_all();
    }

    // The job's thread writes these two until it ends; the owner reads them once it has
    // seen `ended_` or joined the thread.
    std::optional<Value> value_;
    std::exception_ptr failure_;
    mutable std::mutex mutex_;  // guards `ended_`, set by the job's thread as it ends
    std::condition_variable ended_changed_;
    bool ended_ = false;
    // Last: started once everything above exists, stopped and joined before it goes. Only
    // the owner's thread waits for or joins it.
    std::jthread thread_;
};

}  // namespace quorb

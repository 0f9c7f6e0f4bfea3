#pragma once
// Helper threads that one stage keeps to split its work into parts: run() calls work(0)
// to work(parts - 1), spread over the helpers and the calling thread, and returns once
// every part has ended. The helpers start with the first run() that can use them and are
// joined when the pool goes, so none outlives the stage that owns it.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorb {

class WorkerPool {
  public:
    using Work = std::function<void(std::size_t part)>;
    using RangeWork = std::function<void(std::size_t part, std::size_t first, std::size_t end)>;

    // `threads` counts the caller's: a pool of one runs every part on the caller's thread.
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();  // stops the helpers and joins each
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t threads() const { return threads_; }

    // Rethrows the failure of the lowest part that failed, as a loop over the parts in
    // order would have met it first; the other parts still ran to their end.
    void run(std::size_t parts, const Work& work);
    // The items [0, count) cut into one run of neighbours per thread (fewer when there are
    // fewer items): work(part, first, end) for each, as run() does.
    void run_ranges(std::size_t count, const RangeWork& work);

  private:
    void help();
    void take_parts();

    const std::size_t threads_;
    // Shared by the owner's thread, which runs a round and waits for it, and the helpers,
    // which take its parts: `mutex_` guards everything below but `helpers_`.
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable work_done_;
    const Work* work_ = nullptr;  // the running round's work
    std::size_t parts_ = 0;
    std::size_t next_part_ = 0;
    std::size_t parts_done_ = 0;
    std::uint64_t round_ = 0;  // counts the rounds, so a helper takes part in each once
    std::size_t failed_part_ = 0;
    std::exception_ptr failure_;
    bool stopping_ = false;
    // The owner's alone: started by the first run() that can use them, joined by the
    // destructor, never both at once.
    std::vector<std::thread> helpers_;
};

}  // namespace quorb

#pragma once
// The threads of one pipeline, owned by the object that runs it. Each stage runs on a
// thread of its own; the first stage to fail stops the others through `stop` (which
// fails the rings they wait on), and join() rethrows that first failure. Going out of
// scope without join() — the owner's own stage failed — stops and joins them too, so no
// stage outlives the buffers it reads.
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorb {

class StageThreads {
  public:
    // `stop` is called once, with the first failure, from whichever thread met it.
    explicit StageThreads(std::function<void(std::exception_ptr)> stop);
    ~StageThreads();
    StageThreads(const StageThreads&) = delete;
    StageThreads& operator=(const StageThreads&) = delete;

    void start(std::function<void()> stage);
    // Stops every stage with `failure` (as a stage's own failure would), e.g. when the
    // owner's stage failed; the first failure still wins.
    void fail(std::exception_ptr failure);
    // Waits for every stage; rethrows the first failure, if any.
    void join();

  private:
    std::function<void(std::exception_ptr)> stop_;
    std::mutex mutex_;                  // guards `failure_`
    std::exception_ptr failure_;        // the first failure of any stage or of the owner
    std::vector<std::thread> threads_;  // the owner's alone: started and joined by it
};

}  // namespace quorb

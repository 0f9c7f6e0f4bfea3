#pragma once
// Threads that belong to one owner: each piece of work runs on a thread of its own,
// stops when its stop token says so, and is joined by the owner at the latest when the
// owner goes. No thread outlives its runner.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

namespace quorb {

class TaskRunner {
  public:
    using Work = std::function<void(std::stop_token stop)>;

    TaskRunner() = default;
    ~TaskRunner();  // asks every thread to stop, then joins each
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Starts `work` on a new thread and returns at once; the source stops that thread
    // alone. Threads that have ended are joined first, so they do not pile up.
    std::stop_source start(Work work);
    // Asks every running thread to stop; does not wait.
    void stop_all();
    // Asks every thread to stop and waits until each has ended.
    void stop_and_join();
    // Threads started and not yet ended.
    std::size_t running() const;

  private:
    struct Worker {
        std::shared_ptr<std::atomic<bool>> ended;  // set by the worker's thread as it ends
        std::jthread thread;
    };
    void join_ended();

    // Only the owner's thread starts, stops and joins; the worker threads see nothing
    // of this but their own `ended` flag and stop token.
    std::vector<Worker> workers_;
};

}  // namespace quorb

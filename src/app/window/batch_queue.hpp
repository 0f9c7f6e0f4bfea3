#pragma once
// Runs the items of a batch a few at a time, each on a thread of its own with its own
// capture buffer and progress, and keeps their rows up to date. Lives on the
// user-interface thread; its threads reach it only through the window's poster.
#include <QString>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "app/window/batch_model.hpp"
#include "app/window/window_operations.hpp"
#include "sealing/operations/settings.hpp"
#include "support/task_runner.hpp"

namespace quorb {

class UiPoster;

// How many items run side by side, and how many threads each may keep busy, on a
// machine with `cores` cores.
struct BatchPace {
    std::size_t parallel = 1;
    std::size_t workers = 1;
};
BatchPace batch_pace(std::size_t cores);

struct BatchJob {
    BatchAction action = BatchAction::seal;
    std::string password;
    std::string memo;
    std::string user;
    Settings config;
    WindowOperations operations;
    BatchPace pace;
    // Where the receipts of the histories seen are kept; empty for none.
    std::filesystem::path state_folder;
};

class BatchQueue {
  public:
    // `log` takes each item's captured lines when it ends; `finished` runs once, after
    // the last item ended.
    BatchQueue(UiPoster& poster, BatchModel& model, BatchJob job,
               std::function<void(const QString& entry)> log, std::function<void()> finished);
    // Stops the running items and waits for their threads.
    ~BatchQueue();
    BatchQueue(const BatchQueue&) = delete;
    BatchQueue& operator=(const BatchQueue&) = delete;

    // Starts the first items; an empty batch finishes at once.
    void start();
    // A waiting item is not started; a running one is asked to stop.
    void cancel(std::size_t row);
    void cancel_all();
    // Asks the running items to stop without waiting, as the window does before it closes.
    void stop_all() { threads_.stop_all(); }

    bool finished() const { return finished_; }
    BatchAction action() const { return job_.action; }
    const std::string& memo() const { return job_.memo; }
    // The settings the batch started with (the window's check box may change since).
    const Settings& config() const { return job_.config; }
    std::size_t running() const { return running_; }

  private:
    void launch_next();
    void launch(std::size_t row);
    struct Ending;
    void item_ended(std::size_t row, const std::string& captured, const Ending& end);

    UiPoster& poster_;
    BatchModel& model_;
    BatchJob job_;
    std::function<void(const QString&)> log_;
    std::function<void()> on_finished_;
    std::size_t next_ = 0;  // the first row that may still wait
    std::size_t running_ = 0;
    bool finished_ = false;
    std::vector<std::stop_source> stops_;  // per row, once started
    TaskRunner threads_;                   // last: joined before the rest goes
};

}  // namespace quorb

#pragma once
// Keeps a stage that failed failed: its state may be half changed by the failed call,
// so every later call reports the first failure instead of going on from there.
#include <exception>
#include <utility>

namespace quorb {

class FirstFailure {
  public:
    // Runs `step` unless a step failed before, in which case it rethrows that failure;
    // a failure of `step` is kept for the calls after it.
    template <class Step>
    decltype(auto) run(Step&& step) {
        if (failure_) std::rethrow_exception(failure_);
        try {
            return std::forward<Step>(step)();
        } catch (...) {
            failure_ = std::current_exception();
            throw;
        }
    }

  private:
    std::exception_ptr failure_;
};

}  // namespace quorb

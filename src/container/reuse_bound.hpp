#pragma once
// How far a writer may take its image's start from a container that is still being read:
// the reading raises the bound as it finds the stream shared so far, and settles it once
// it knows where the streams part. The writer waits on it from its own thread.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>

#include "container/xz/xz_stream_writer.hpp"
#include "support/error.hpp"

namespace quorb {

class ReuseBound {
  public:
    // The reading's side. Bytes of the compressed stream up to `stream_bytes` are surely
    // shared; a lower bound than before changes nothing. The writer is woken once the
    // bound has risen by a few of its reads, not for every piece.
    void raise(std::uint64_t stream_bytes);
    // The streams are shared up to `at` exactly, and no further. Once only. Below a bound
    // raised before, the promise is broken: the writer's waits fail.
    void settle(const XzCheckpoint& at);

    // The writer's side: waits until the bound is above `laid` or settled, and says
    // which. Throws the failure given to fail().
    struct Reached {
        std::uint64_t stream_bytes = 0;
        std::optional<XzCheckpoint> settled;
    };
    Reached wait_above(std::uint64_t laid);

    // Either side: the writer is to stop; its waits throw `failure`.
    void fail(std::exception_ptr failure);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Under mutex_.
    std::uint64_t stream_bytes_ = 0;
    std::uint64_t told_ = 0;  // the bound the writer was last woken for
    std::optional<XzCheckpoint> settled_;
    std::exception_ptr failure_;
};

}  // namespace quorb

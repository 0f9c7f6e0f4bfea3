#include "sealing/operations/rewrite_ahead.hpp"

#include <system_error>

#include "sealing/history/payload.hpp"
#include "support/error.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// What the new container's compressed stream is taken to grow by: its history gains a
// record. Only the image's width and the record's length rest on the guess, and both
// change only where a length crosses a square or a power of ten.
constexpr std::uint64_t kExpectedGrowth = 256;
// The image begun is kept this far behind the stream the reading has found shared, so
// that the point where the two part, settled at the end, is not behind it.
constexpr std::uint64_t kLagBytes = 2 * kSharedPieceBytes;
// Room left free beside the restored file and the second container.
constexpr std::uint64_t kSpareRoom = std::uint64_t{256} << 20;

}  // namespace

std::unique_ptr<RewriteAhead> RewriteAhead::begin(const fs::path& container, const fs::path& target,
                                                  const ContainerRecord& record,
                                                  const Progress& progress,
                                                  const ExpectedTarget& replaces) {
    // On one core the early start would only slow the reading down.
    if (progress.worker_count() < 2) return nullptr;
    std::optional<std::uint64_t> compressed;
    try {
        if (!record.version().parity) return nullptr;
        compressed = record.compressed_length();
    } catch (const Error&) {
        return nullptr;
    }
    if (!compressed) return nullptr;
    // The restored file (about as long as the compressed stream) and the new container
    // are written side by side: only where both surely fit is the second one begun early.
    std::error_code ec;
    const std::uint64_t size = fs::file_size(container, ec);
    if (ec) return nullptr;
    const fs::space_info space = fs::space(fs::absolute(target, ec).parent_path(), ec);
    if (ec || space.available < size + *compressed + kSpareRoom) return nullptr;

    std::unique_ptr<RewriteAhead> ahead(new RewriteAhead);
    try {
        ahead->extension_ = record_extension(record);
        ahead->writer_.emplace(target);
        ahead->writer_->replace_only(replaces);
        ahead->old_ = open_container_pixels(container, record);
        ContainerPlan expected;
        expected.compressed_length = *compressed + kExpectedGrowth;
        expected.original_sha256 = std::string(64, '0');
        expected.compressed_sha256 = expected.original_sha256;
        ahead->start_ =
            std::make_unique<ImageStartAhead>(ImageStartAhead{std::move(expected), *ahead->old_});
        ahead->image_ = std::make_unique<ContainerImageWriter>(
            ahead->writer_->file(), target, *ahead->start_, ahead->extension_, progress);
    } catch (const Error&) {
        return nullptr;
    }
    return ahead;
}

RewriteAhead::~RewriteAhead() = default;

void RewriteAhead::shared_up_to(std::uint64_t stream_bytes) {
    if (!image_) return;
    image_->shared_up_to(stream_bytes > kLagBytes ? stream_bytes - kLagBytes : 0);
}

void RewriteAhead::drop() {
    image_.reset();
    start_.reset();
    old_.reset();
    writer_.reset();
}

bool RewriteAhead::finish(const ReusePoint& from, const ContainerPlan& plan,
                          const ContainerRead& read, const std::string& chain_json,
                          const std::string& extension) {
    if (!image_ || extension != extension_) {
        drop();
        return false;
    }
    try {
        image_->go_on_from(from, plan.kinds);
        write_payload_going_on(*image_, read, from.payload_bytes(), chain_json);
        if (!image_->finish_going_on(plan)) {
            drop();
            return false;
        }
        // Closed before the rename: the container read is the one replaced.
        image_.reset();
        old_.reset();
        writer_->commit();
        writer_.reset();
        return true;
    } catch (const Error& e) {
        drop();
        // Writing failed: another way of writing would only fail again.
        if (is_final_write_failure(e)) throw;
        return false;
    }
}

}  // namespace quorb

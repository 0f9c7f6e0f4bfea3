#include "sealing/history/chain_section_sink.hpp"

#include <algorithm>

#include "sealing/history/history_bounds.hpp"
#include "sealing/history/payload.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

// A section a little longer than the history limit is still kept, so that the history
// reader judges it after trimming, as it would judge it in the whole payload.
constexpr std::size_t kKeptChainBytes = MAX_HISTORY_BYTES + (std::size_t{1} << 20);

}  // namespace

void ChainSectionSink::write(ByteView bytes) {
    if (found_) {
        keep(bytes);
        return;
    }
    const std::size_t marker = BLOCKCHAIN_HEADER.size();
    // A marker that began in earlier bytes ends within the first marker - 1 bytes here.
    std::string joined = tail_;
    joined.append(as_text(bytes.first(std::min(bytes.size(), marker - 1))));
    std::size_t chain_from = 0;
    if (const std::size_t at = joined.find(BLOCKCHAIN_HEADER); at != std::string::npos) {
        chain_from = at + marker - tail_.size();
        found_ = true;
    } else if (const std::size_t in = as_text(bytes).find(BLOCKCHAIN_HEADER);
               in != std::string_view::npos) {
        chain_from = in + marker;
        found_ = true;
    }
    if (found_) {
        tail_.clear();
        keep(bytes.subspan(chain_from));
        return;
    }
    if (bytes.size() >= marker - 1) tail_.clear();
    tail_.append(as_text(bytes.last(std::min(bytes.size(), marker - 1))));
    if (tail_.size() >= marker) tail_.erase(0, tail_.size() - (marker - 1));
}

void ChainSectionSink::write_after_marker(ByteView bytes) {
    found_ = true;
    tail_.clear();
    keep(bytes);
}

void ChainSectionSink::keep(ByteView bytes) {
    chain_length_ += bytes.size();
    const std::size_t room = kKeptChainBytes - chain_.size();
    const ByteView kept = bytes.first(std::min(room, bytes.size()));
    chain_.insert(chain_.end(), kept.begin(), kept.end());
}

void ChainSectionSink::restart() {
    tail_.clear();
    found_ = false;
    chain_.clear();
    chain_length_ = 0;
}

std::optional<ByteView> ChainSectionSink::section() const {
    if (!found_) return std::nullopt;
    if (chain_length_ > chain_.size()) throw Error(oversized_history_message(chain_length_));
    return ByteView(chain_);
}

ByteView ChainSectionSink::required_section() const {
    const std::optional<ByteView> found = section();
    if (!found) throw Error(std::string(NO_HISTORY_TEXT), ErrorKind::no_history);
    return *found;
}

}  // namespace quorb

#pragma once
// Keeps only the chain section of a payload as it streams past: the bytes after the
// first BLOCKCHAIN_HEADER. The crypto section before it is dropped, and a section far
// longer than any history may be is counted rather than kept.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "container/container.hpp"

namespace quorb {

// What every reader says of a payload without a history marker.
inline constexpr std::string_view NO_HISTORY_TEXT = "ブロックチェーン情報が見つかりません。";

class ChainSectionSink : public PayloadSink {
  public:
    void write(ByteView bytes) override;
    void restart() override;
    // For a writer that found the marker itself: `bytes` are the first after it, and
    // every later write() is kept without a search.
    void write_after_marker(ByteView bytes);

    // The chain section, as split_payload finds it in the whole payload; nullopt when
    // the payload holds no marker. Throws the history reader's error for a section
    // too long to be kept.
    std::optional<ByteView> section() const;
    // The same where a history must be there: throws NO_HISTORY_TEXT with
    // ErrorKind::no_history when the payload holds no marker.
    ByteView required_section() const;

  private:
    void keep(ByteView bytes);

    std::string tail_;  // the last bytes seen before the marker, shorter than the marker
    bool found_ = false;
    Bytes chain_;
    std::uint64_t chain_length_ = 0;
};

}  // namespace quorb

#include "sealing/operations/read_back_check.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "container/container.hpp"
#include "sealing/history/payload.hpp"
#include "support/error.hpp"
#include "support/file_reader.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Takes the payload as the reading delivers it and compares each part with what the
// seal wrote; the ciphertext is decrypted and compared with the file, read alongside.
// A difference is kept, not thrown, so that the reader's own handling of damage does not
// take it for damage it can read past.
class ComparingSink : public PayloadSink {
  public:
    ComparingSink(const fs::path& input, const SealedPayload& expected, const Progress& progress)
        : input_(input), expected_(expected), progress_(progress) {
        restart();
    }

    void write(ByteView bytes) override {
        while (!bytes.empty() && !difference_) {
            const std::size_t used = take(bytes);
            bytes = bytes.subspan(used);
        }
    }

    void restart() override {
        at_ = 0;
        difference_.reset();
        reader_ = std::make_unique<FileReader>(input_);
        gcm_ = std::make_unique<GcmStream>(GcmStream::Direction::decrypt, expected_.key,
                                           expected_.nonce);
        tag_.clear();
    }

    // The reason the container does not give the file back; nothing when it does.
    std::optional<std::string> finish() {
        if (difference_) return difference_;
        if (at_ != total()) return "it holds a payload of another length";
        std::uint8_t extra = 0;
        if (reader_->read({&extra, 1}) != 0) return "the file is longer than what it holds";
        try {
            gcm_->finish_decrypt(tag_);
        } catch (const Error&) {
            return "its ciphertext does not verify";
        }
        return std::nullopt;
    }

  private:
    std::uint64_t ciphertext_end() const { return SALT_SIZE + NONCE_SIZE + expected_.size; }
    std::uint64_t total() const {
        return ciphertext_end() + TAG_SIZE + BLOCKCHAIN_HEADER.size() + expected_.chain_json.size();
    }

    // Compares `bytes` with the expected bytes from payload offset `from` of `part`.
    void compare_fixed(ByteView bytes, ByteView part, std::uint64_t from, const char* what) {
        if (!std::equal(bytes.begin(), bytes.end(),
                        part.begin() + static_cast<std::ptrdiff_t>(from))) {
            difference_ = std::string("its ") + what + " differs from what was written";
        }
    }

    std::size_t take(ByteView bytes) {
        const std::uint64_t header = SALT_SIZE + NONCE_SIZE;
        if (at_ < SALT_SIZE) {
            const std::size_t n = std::min<std::uint64_t>(bytes.size(), SALT_SIZE - at_);
            compare_fixed(bytes.first(n), expected_.salt, at_, "salt");
            return advance(n);
        }
        if (at_ < header) {
            const std::size_t n = std::min<std::uint64_t>(bytes.size(), header - at_);
            compare_fixed(bytes.first(n), expected_.nonce, at_ - SALT_SIZE, "nonce");
            return advance(n);
        }
        if (at_ < ciphertext_end()) {
            const std::size_t n =
                std::min<std::uint64_t>({bytes.size(), ciphertext_end() - at_, kChunk});
            compare_plain(bytes.first(n));
            advance(n);
            progress_.step(phase::verify, at_ - header, expected_.size);
            return n;
        }
        const std::uint64_t tag_end = ciphertext_end() + TAG_SIZE;
        if (at_ < tag_end) {
            const std::size_t n = std::min<std::uint64_t>(bytes.size(), tag_end - at_);
            compare_fixed(bytes.first(n), expected_.tag, at_ - ciphertext_end(), "tag");
            tag_.insert(tag_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            return advance(n);
        }
        const std::uint64_t marker_end = tag_end + BLOCKCHAIN_HEADER.size();
        if (at_ < marker_end) {
            const std::size_t n = std::min<std::uint64_t>(bytes.size(), marker_end - at_);
            compare_fixed(bytes.first(n), as_bytes(BLOCKCHAIN_HEADER), at_ - tag_end, "marker");
            return advance(n);
        }
        if (at_ + bytes.size() > total()) {
            difference_ = "it holds a payload of another length";
            return bytes.size();
        }
        compare_fixed(bytes, as_bytes(expected_.chain_json), at_ - marker_end, "history");
        return advance(bytes.size());
    }

    void compare_plain(ByteView cipher) {
        plain_.resize(cipher.size());
        gcm_->update(cipher, plain_.data());
        file_.resize(cipher.size());
        if (reader_->read(file_) != cipher.size() || file_ != plain_) {
            difference_ = "it does not decrypt to the file's bytes";
        }
    }

    std::size_t advance(std::size_t n) {
        at_ += n;
        return n;
    }

    static constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;

    fs::path input_;
    const SealedPayload& expected_;
    const Progress& progress_;
    std::uint64_t at_ = 0;
    std::optional<std::string> difference_;
    std::unique_ptr<FileReader> reader_;
    std::unique_ptr<GcmStream> gcm_;
    Bytes tag_;
    Bytes plain_;
    Bytes file_;
};

}  // namespace

void check_container_restores(const fs::path& container, const fs::path& input,
                              const SealedPayload& expected, const Progress& progress) {
    // The reading's own phases would count as further passes; this check is one.
    Progress reading = progress;
    reading.report = {};
    ComparingSink sink(input, expected, progress);
    std::ostringstream warnings;  // a digest that differs fails the check below
    StreamedContainer read;
    try {
        read = stream_binary_from_png(container, sink, warnings, reading,
                                      ParityCheck::when_digest_differs);
    } catch (const Error& e) {
        throw Error(std::string("it does not read: ") + e.what());
    }
    if (read.corrected_blocks > 0 || read.image_rebuilt) {
        throw Error("it reads only after repair of damage in what was just written");
    }
    if (read.compressed_sha256 != read.record.compressed_sha256()) {
        throw Error("its compressed stream differs from its record's digest");
    }
    if (const std::optional<std::string> difference = sink.finish()) throw Error(*difference);
    progress.step(phase::verify, expected.size, expected.size);
}

}  // namespace quorb

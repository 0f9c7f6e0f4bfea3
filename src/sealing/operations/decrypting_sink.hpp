#pragma once
// The unseal's end of the container reader. The payload arrives a buffer at a time:
// its crypto section (salt, nonce, ciphertext, tag) is decrypted into a temporary file
// that becomes the restored file only once the tag has verified, the ciphertext's
// digest is taken for the history, the crypto section is measured for the container
// that is written next, and the history after the marker is kept.
#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "container/container.hpp"
#include "sealing/crypto/cipher.hpp"
#include "sealing/crypto/key_ahead.hpp"
#include "sealing/history/chain_section_sink.hpp"
#include "support/file_io.hpp"
#include "support/first_failure.hpp"
#include "support/sha256.hpp"

namespace quorb {

class DecryptingSink : public PayloadSink {
  public:
    // The temporary file is made in `target`'s folder; `target` names it in messages
    // until the restored file's name is settled. `scope` is what the new container's first
    // pass takes: with ContainerDigests::Scope::payload_only, its compressed stream is
    // left to the caller, who may take it from the stream read (trail()).
    DecryptingSink(std::string_view password, std::filesystem::path target,
                   ContainerDigests::Scope scope = ContainerDigests::Scope::whole);
    ~DecryptingSink() override;

    void write(ByteView bytes) override;
    void restart() override;
    // Before the reading: begins deriving the key from `salt`, the one the payload likely
    // starts with, on a thread of its own. The reading takes that key where the salt it
    // reads is this one, and derives its own otherwise.
    void derive_key_ahead(ByteView salt);
    // The new container's first pass hashes the crypto section and the marker, which the
    // container read shares; its hash is carried on over the history read.
    bool digests_payload() const override { return true; }
    std::string payload_sha256() override;
    ReuseTrail* compressed_trail() override { return &trail_; }

    // After the reading, in the order the unseal reports failures:
    // After the marker; throws quorb::Error for a history larger than any reader accepts,
    // and NO_HISTORY_TEXT (ErrorKind::no_history) when there is no marker.
    ByteView chain_section() const;
    // Throws quorb::Error `failure_text`, with its reason nested in it, when the crypto
    // section is too short or the tag does not verify; a password that cannot make a key
    // gives its own error.
    void verify(const std::string& failure_text);
    const std::string& ciphertext_sha256() const { return ciphertext_sha256_; }
    ByteView salt() const { return ByteView(header_.data(), SALT_SIZE); }
    ByteView nonce() const { return ByteView(header_.data() + SALT_SIZE, NONCE_SIZE); }
    ByteView tag() const { return tag_; }
    const SecretKey& key() const { return *key_; }
    // The new container's first pass, fed with the crypto section and the marker; the
    // caller adds the new history.
    ContainerDigests& digests() { return *digests_; }
    ContainerDigests::Scope digests_scope() const { return scope_; }
    // How far the stream read had the stored form, with its digest there, and the last
    // payload bytes of the crypto section and the marker (starting at payload byte
    // recent_start()): enough for the new container to take its compressed stream's
    // digest and its image's start from the one read.
    const ReuseTrail& trail() const { return trail_; }
    // Tells `listener`, as the reading goes, of every point up to which the stream read
    // has had the stored form (ReuseTrail::on_point()).
    void follow_trail(std::function<void(std::uint64_t stream_bytes)> listener) {
        trail_.on_point(std::move(listener));
    }
    ByteView recent_payload() const { return recent_; }
    std::uint64_t recent_start() const { return digested_ - recent_.size(); }
    // The payload byte where the ciphertext ends (the tag's start), once the marker was
    // found: the trail's checkpoints count only up to there.
    std::uint64_t ciphertext_end() const {
        return crypto_size_ >= SALT_SIZE + NONCE_SIZE + TAG_SIZE ? crypto_size_ - TAG_SIZE : 0;
    }
    // Renames the restored file into place under `name` (in the same folder). Returns
    // what failed once it was in place (AtomicFileWriter::commit), empty when nothing did.
    std::string commit_restored_file(const std::filesystem::path& name);

  private:
    void take(ByteView bytes);
    void start_over();
    void verify_tag(const std::string& failure_text);
    void take_crypto(ByteView bytes, bool last);
    void digest(ByteView bytes, bool part = false);
    void start_cipher();
    // Throws quorb::Error of kind local_output when the temporary file fails.
    void write_restored(ByteView plain);

    std::string password_;
    std::filesystem::path target_;
    ContainerDigests::Scope scope_;
    // Reading state, set anew by restart().
    Bytes held_;  // bytes that may still be the tag or the start of the marker
    bool found_ = false;
    ChainSectionSink chain_;
    std::uint64_t crypto_size_ = 0;
    std::array<std::uint8_t, SALT_SIZE + NONCE_SIZE> header_{};
    std::array<std::uint8_t, TAG_SIZE> tag_{};
    std::unique_ptr<KeyAhead> key_ahead_;  // kept over restart() until taken
    std::unique_ptr<SecretKey> key_;
    std::exception_ptr key_failure_;
    std::unique_ptr<GcmStream> gcm_;
    Sha256 read_payload_sha_;  // the payload read, from the marker on
    std::string ciphertext_sha256_;
    std::unique_ptr<ContainerDigests> digests_;
    // The ciphertext, random bytes the xz stage stores unmeasured, follows salt and nonce.
    ReuseTrail trail_{SALT_SIZE + NONCE_SIZE};
    Bytes recent_;  // the last bytes given to `digests_`
    std::uint64_t digested_ = 0;
    std::optional<AtomicFileWriter> out_;
    Bytes plain_;
    // Once a call failed (a full disk, a tag that did not verify), every later call
    // reports that failure: nothing goes on from half-changed state.
    FirstFailure first_failure_;
};

}  // namespace quorb

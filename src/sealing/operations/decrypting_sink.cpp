#include "sealing/operations/decrypting_sink.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "sealing/history/payload.hpp"
#include "support/error.hpp"
#include "support/failure_context.hpp"
#include "support/paths.hpp"

namespace quorb {
namespace {

constexpr std::size_t kHeaderBytes = SALT_SIZE + NONCE_SIZE;
// Until the marker is seen, this many bytes at the end of what arrived may still be the
// tag or the marker's first bytes, and wait for the next buffer.
constexpr std::size_t kHeldBack = TAG_SIZE + BLOCKCHAIN_HEADER.size() - 1;
// The payload kept for the new container beyond the last stored piece it takes from the
// container read: a few pieces.
constexpr std::size_t kRecentBytes = std::size_t{1} << 18;

}  // namespace

DecryptingSink::DecryptingSink(std::string_view password, std::filesystem::path target,
                               ContainerDigests::Scope scope)
    : password_(password), target_(std::move(target)), scope_(scope) {
    start_over();
}

DecryptingSink::~DecryptingSink() {
    std::fill(password_.begin(), password_.end(), '\0');
}

void DecryptingSink::restart() {
    first_failure_.run([this] { start_over(); });
}

void DecryptingSink::start_over() {
    held_.clear();
    found_ = false;
    chain_.restart();
    crypto_size_ = 0;
    header_.fill(0);
    tag_.fill(0);
    key_.reset();
    key_failure_ = nullptr;
    gcm_.reset();
    read_payload_sha_ = Sha256();
    ciphertext_sha256_.clear();
    digests_ = std::make_unique<ContainerDigests>(scope_);
    trail_.restart();
    recent_.clear();
    recent_.reserve(kRecentBytes);
    digested_ = 0;
    out_.reset();
}

void DecryptingSink::write(ByteView bytes) {
    first_failure_.run([&] { take(bytes); });
}

void DecryptingSink::take(ByteView bytes) {
    // The marker is searched for here alone; the chain section is handed on behind it.
    if (found_) {
        chain_.write(bytes);
        read_payload_sha_.update(bytes);
        return;
    }
    // Only the few bytes held back from before are joined with the new ones: a marker
    // that starts among them ends within the first marker - 1 new bytes.
    const std::size_t marker = BLOCKCHAIN_HEADER.size();
    const std::size_t held = held_.size();
    std::size_t at = std::string_view::npos;  // where the marker starts, counted from held_
    if (held > 0) {
        Bytes joined(held_);
        joined.insert(
            joined.end(), bytes.begin(),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), marker - 1)));
        at = as_text(joined).find(BLOCKCHAIN_HEADER);
    }
    if (at == std::string_view::npos) {
        const std::size_t in = as_text(bytes).find(BLOCKCHAIN_HEADER);
        if (in != std::string_view::npos) at = held + in;
    }
    if (at != std::string_view::npos) {
        found_ = true;
        // The crypto section's end, tag included, is gathered once.
        Bytes crypto(held_.begin(),
                     held_.begin() + static_cast<std::ptrdiff_t>(std::min(at, held)));
        if (at > held)
            crypto.insert(crypto.end(), bytes.begin(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at - held));
        take_crypto(crypto, true);
        digest(as_bytes(BLOCKCHAIN_HEADER));
        read_payload_sha_ = digests_->payload_hash_so_far();
        read_payload_sha_.update(bytes.subspan(at + marker - held));
        chain_.write_after_marker(bytes.subspan(at + marker - held));
        Bytes().swap(held_);
        return;
    }
    if (held + bytes.size() <= kHeldBack) {
        held_.insert(held_.end(), bytes.begin(), bytes.end());
        return;
    }
    // All but the last kHeldBack bytes are surely crypto section: taken where they lie.
    const std::size_t ready = held + bytes.size() - kHeldBack;
    if (ready <= held) {
        take_crypto(ByteView(held_).first(ready), false);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(ready));
        held_.insert(held_.end(), bytes.begin(), bytes.end());
        return;
    }
    if (held > 0) take_crypto(held_, false);
    take_crypto(bytes.first(ready - held), false);
    held_.assign(bytes.end() - static_cast<std::ptrdiff_t>(kHeldBack), bytes.end());
}

std::string DecryptingSink::payload_sha256() {
    if (found_) return read_payload_sha_.hex();
    // No marker: the bytes still held back end the payload.
    Sha256 whole = digests_->payload_hash_so_far();
    whole.update(held_);
    return whole.hex();
}

ByteView DecryptingSink::chain_section() const {
    return chain_.required_section();
}

void DecryptingSink::take_crypto(ByteView bytes, bool last) {
    const std::uint64_t before = crypto_size_;
    crypto_size_ += bytes.size();
    const std::size_t header_part =
        before < kHeaderBytes ? std::min<std::size_t>(kHeaderBytes - before, bytes.size()) : 0;
    if (header_part > 0) {
        std::copy_n(bytes.begin(), header_part,
                    header_.begin() + static_cast<std::ptrdiff_t>(before));
    }
    ByteView ciphertext = bytes.subspan(header_part);
    if (last) {
        if (crypto_size_ < kHeaderBytes + TAG_SIZE) {
            // Too short to decrypt, which verify() reports; its salt still makes the key.
            digest(bytes);
            return;
        }
        // What was taken before never reached into the tag: kHeldBack bytes wait.
        std::copy(bytes.end() - TAG_SIZE, bytes.end(), tag_.begin());
        ciphertext = ciphertext.first(ciphertext.size() - TAG_SIZE);
    }
    // The new container's first pass takes the ciphertext's digest for the history on
    // its own threads while this one decrypts.
    digest(bytes.first(header_part));
    digest(ciphertext, true);
    if (last) digest(tag_);
    if (header_part > 0 && before + header_part == kHeaderBytes) start_cipher();
    if (!ciphertext.empty() && gcm_) {
        // Without a key nothing is decrypted or written; a wrong password is only found
        // at the tag.
        plain_.resize(ciphertext.size());
        gcm_->update(ciphertext, plain_.data());
        write_restored(plain_);
    }
}

void DecryptingSink::digest(ByteView bytes, bool part) {
    digests_->write(bytes, part);
    digested_ += bytes.size();
    if (bytes.size() >= kRecentBytes) {
        recent_.assign(bytes.end() - static_cast<std::ptrdiff_t>(kRecentBytes), bytes.end());
        return;
    }
    const std::size_t keep = std::min(recent_.size(), kRecentBytes - bytes.size());
    recent_.erase(recent_.begin(), recent_.end() - static_cast<std::ptrdiff_t>(keep));
    recent_.insert(recent_.end(), bytes.begin(), bytes.end());
}

void DecryptingSink::write_restored(ByteView plain) {
    // A full disk or a missing folder is our own failure, never the container's: the
    // reading must not take it for damage and try again.
    try {
        if (!out_) out_.emplace(target_);
        out_->write(plain);
    } catch (const std::system_error& e) {
        std::throw_with_nested(
            Error(file_failure_text("Cannot write", path_to_utf8(target_), failure_reason(e)),
                  ErrorKind::local_output));
    } catch (const Error& e) {
        std::throw_with_nested(Error(e.what(), ErrorKind::local_output));
    }
}

void DecryptingSink::derive_key_ahead(ByteView salt) {
    try {
        key_ahead_ = std::make_unique<KeyAhead>(password_, salt);
    } catch (const std::system_error&) {
        // No thread to spare: the reading derives the key when it needs it.
    }
}

void DecryptingSink::start_cipher() {
    if (key_ahead_) {
        key_ = key_ahead_->take(salt());
        key_ahead_.reset();
    }
    if (!key_) {
        key_ = std::make_unique<SecretKey>();
        try {
            derive_key(password_, salt(), *key_);
        } catch (const Error&) {
            key_failure_ = std::current_exception();
            return;
        }
    }
    gcm_ = std::make_unique<GcmStream>(GcmStream::Direction::decrypt, *key_, nonce());
}

void DecryptingSink::verify(const std::string& failure_text) {
    first_failure_.run([&] { verify_tag(failure_text); });
}

void DecryptingSink::verify_tag(const std::string& failure_text) {
    if (crypto_size_ < kHeaderBytes + TAG_SIZE) {
        SecretKey key;
        derive_key(password_,
                   ByteView(header_.data(), std::min<std::uint64_t>(crypto_size_, SALT_SIZE)), key);
        try {
            throw Error("the crypto section holds only " + std::to_string(crypto_size_) + " bytes");
        } catch (const Error&) {
            std::throw_with_nested(Error(failure_text));
        }
    }
    if (key_failure_) std::rethrow_exception(key_failure_);
    try {
        gcm_->finish_decrypt(tag_);
    } catch (const Error&) {
        std::throw_with_nested(Error(failure_text));
    }
    ciphertext_sha256_ = digests_->part_hash_so_far().hex();
}

std::string DecryptingSink::commit_restored_file(const std::filesystem::path& name) {
    std::string late;
    // After a failed write or a tag that did not verify, nothing takes the name.
    first_failure_.run([&] {
        if (!out_) {
            out_.emplace(name);
        } else {
            out_->retarget(name);
        }
        try {
            out_->commit();
        } catch (const Error& e) {
            if (e.kind() != ErrorKind::late_failure) throw;
            late = e.what();
        }
        out_.reset();
    });
    return late;
}

}  // namespace quorb

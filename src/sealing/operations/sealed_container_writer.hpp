#pragma once
// The container's second pass, shared by the seal and the unseal: the payload (salt,
// nonce, the file encrypted again, tag, marker, history) written as the image the first
// pass planned, into a temporary file renamed over the target.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "container/container.hpp"
#include "sealing/crypto/cipher.hpp"
#include "support/bytes.hpp"
#include "support/file_io.hpp"
#include "support/json_text.hpp"
#include "support/progress.hpp"

namespace quorb {

// What the crypto section is made from: the key material and the file whose encryption
// is the ciphertext. Encrypting it once more must give `tag`, or the file is not the one
// the plan was made from.
struct SealedContent {
    ByteView salt;
    ByteView nonce;
    const SecretKey& key;
    ByteView tag;
    std::filesystem::path plaintext;
};

// `plan` comes from digests that saw exactly this payload. Throws quorb::Error with
// `changed_message` when the file does not encrypt to the same ciphertext again. With
// `replaces`, the target is replaced only while it is still that file.
void write_sealed_container(const std::filesystem::path& target, const SealedContent& content,
                            const ContainerPlan& plan, std::string_view extension,
                            const std::string& chain_json, std::string_view changed_message,
                            const Progress& progress, const ExpectedTarget* replaces = nullptr);

// The first pass of what write_sealed_container() writes: the file encrypted again, so
// that the plan need not come from elsewhere. Throws as write_sealed_container() does.
ContainerPlan plan_sealed_container(const SealedContent& content, const std::string& chain_json,
                                    std::string_view changed_message);

// What a container read offers the one written next from the same crypto section: where
// its stream had the stored form (ReuseTrail::points()), and the last payload bytes before the
// history, `recent`, which start at payload byte `recent_start`.
struct ContainerRead {
    std::filesystem::path path;
    ContainerRecord record;
    std::deque<ReusePoint> checkpoints;
    ByteView recent;
    std::uint64_t recent_start = 0;
    std::uint64_t ciphertext_end = 0;  // the payload byte where the tag begins
};

// The payload from `from` on into `pass`: the rest of the crypto section as read, its
// ciphertext marked as the seal marks it, then the history.
template <class Pass>
void write_payload_going_on(Pass& pass, const ContainerRead& read, std::uint64_t from,
                            const std::string& chain_json) {
    const ByteView rest = read.recent.subspan(static_cast<std::size_t>(from - read.recent_start));
    const auto ciphertext = static_cast<std::size_t>(std::min<std::uint64_t>(
        read.ciphertext_end - std::min(from, read.ciphertext_end), rest.size()));
    pass.write(rest.first(ciphertext), true);
    pass.write(rest.subspan(ciphertext));
    pass.write(as_bytes(chain_json));
}

// The latest checkpoint of `read` from which the stream of a new payload of
// `payload_length` bytes goes on: the payload up to it is the new one's too (it ends
// before the history), and the rest of the crypto section is still at hand.
std::optional<ReusePoint> shared_checkpoint(const ContainerRead& read,
                                            std::uint64_t payload_length);

// The plan of the new payload, whose length and digest `payload` gives, from the stream
// read up to `from`: only the rest of the crypto section, the marker and `chain_json`
// are compressed and digested.
ContainerPlan plan_going_on_from(const ContainerRead& read, const ReusePoint& from,
                                 ContainerPlan payload, const std::string& chain_json);

// Writes what write_sealed_container() writes, taking the image's start from the container
// `read` rather than from the file encrypted again: up to `from` (a checkpoint both
// streams share), its pixels are the new ones byte for byte.
void write_container_reusing(const std::filesystem::path& target, const ContainerRead& read,
                             const ReusePoint& from, const ContainerPlan& plan,
                             std::string_view extension, const std::string& chain_json,
                             const Progress& progress, const ExpectedTarget* replaces = nullptr);

}  // namespace quorb

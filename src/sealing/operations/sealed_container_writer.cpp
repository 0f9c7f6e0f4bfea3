#include "sealing/operations/sealed_container_writer.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "container/container.hpp"
#include "sealing/crypto/encrypted_input.hpp"
#include "sealing/history/payload.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/sha256.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// The payload the seal gave the container, in order, into `pass`: salt, nonce, the file
// encrypted again, tag, marker and history.
template <class Pass>
void write_sealed_payload(Pass& pass, const SealedContent& content, const std::string& chain_json,
                          std::string_view changed_message) {
    pass.write(content.salt);
    pass.write(content.nonce);
    {
        // Closed before the rename: Windows cannot replace a file that is still open,
        // and sealing a container in place replaces the very file read here.
        EncryptedInput again(content.plaintext, content.key, content.nonce);
        // Encrypted straight into the pass's buffers.
        for (std::size_t got = 1; got != 0;) {
            got = again.next_into(pass.buffer());
            pass.commit(got, true);
        }
        // The same ciphertext gives the same tag; anything else means the file changed.
        const auto tag = again.tag();
        if (!std::equal(tag.begin(), tag.end(), content.tag.begin(), content.tag.end())) {
            throw Error(std::string(changed_message));
        }
    }
    pass.write(content.tag);
    pass.write(as_bytes(BLOCKCHAIN_HEADER));
    pass.write(as_bytes(chain_json));
}

}  // namespace

void write_sealed_container(const std::filesystem::path& target, const SealedContent& content,
                            const ContainerPlan& plan, std::string_view extension,
                            const std::string& chain_json, std::string_view changed_message,
                            const Progress& progress, const ExpectedTarget* replaces) {
    AtomicFileWriter writer(target);
    if (replaces) writer.replace_only(*replaces);
    ContainerImageWriter image(writer.file(), target, plan, extension, progress);
    write_sealed_payload(image, content, chain_json, changed_message);
    image.finish();
    writer.commit();
}

ContainerPlan plan_sealed_container(const SealedContent& content, const std::string& chain_json,
                                    std::string_view changed_message) {
    ContainerDigests digests;
    write_sealed_payload(digests, content, chain_json, changed_message);
    return digests.finish();
}

std::optional<ReusePoint> shared_checkpoint(const ContainerRead& read,
                                            std::uint64_t payload_length) {
    // A shorter payload's stream is not cut into pieces at all.
    if (!stream_reusable(payload_length)) return std::nullopt;
    // Beyond the ciphertext's end the trail did not measure the pieces it took as random.
    const std::uint64_t shared_end =
        std::min(read.recent_start + read.recent.size(), read.ciphertext_end);
    for (auto it = read.checkpoints.rbegin(); it != read.checkpoints.rend(); ++it) {
        const std::uint64_t at = it->payload_bytes();
        if (at > shared_end) continue;
        if (at < read.recent_start) return std::nullopt;
        return *it;
    }
    return std::nullopt;
}

ContainerPlan plan_going_on_from(const ContainerRead& read, const ReusePoint& from,
                                 ContainerPlan payload, const std::string& chain_json) {
    StreamGoingOn rest(from, std::move(payload));
    write_payload_going_on(rest, read, from.payload_bytes(), chain_json);
    return rest.finish();
}

void write_container_reusing(const std::filesystem::path& target, const ContainerRead& read,
                             const ReusePoint& from, const ContainerPlan& plan,
                             std::string_view extension, const std::string& chain_json,
                             const Progress& progress, const ExpectedTarget* replaces) {
    AtomicFileWriter writer(target);
    if (replaces) writer.replace_only(*replaces);
    {
        // Closed before the rename: the container read is usually the one replaced.
        const std::unique_ptr<PixelSource> old = open_container_pixels(read.path, read.record);
        const ReusedImageStart start{*old, from};
        ContainerImageWriter image(writer.file(), target, plan, extension, progress, &start);
        write_payload_going_on(image, read, from.payload_bytes(), chain_json);
        image.finish();
    }
    writer.commit();
}

}  // namespace quorb

#include "sealing/sealed_container_writer.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "container/container_reader.hpp"
#include "sealing/encrypted_input.hpp"
#include "sealing/payload.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"

namespace quorb {

void write_sealed_container(const std::filesystem::path& target, const SealedContent& content,
                            const ContainerPlan& plan, std::string_view extension,
                            const std::string& chain_json, std::string_view changed_message,
                            const Progress& progress) {
    AtomicFileWriter writer(target);
    ContainerImageWriter image(writer.file(), target, plan, extension, progress);
    image.write(content.salt);
    image.write(content.nonce);
    {
        // Closed before the rename: Windows cannot replace a file that is still open,
        // and sealing a container in place replaces the very file read here.
        EncryptedInput again(content.plaintext, content.plaintext_name, content.key, content.nonce);
        // Encrypted straight into the writer's buffers.
        for (std::size_t got = 1; got != 0;) {
            got = again.next_into(image.buffer());
            image.commit(got);
        }
        // The same ciphertext gives the same tag; anything else means the file changed.
        const auto tag = again.tag();
        if (!std::equal(tag.begin(), tag.end(), content.tag.begin(), content.tag.end())) {
            throw Error(std::string(changed_message));
        }
    }
    image.write(content.tag);
    image.write(as_bytes(BLOCKCHAIN_HEADER));
    image.write(as_bytes(chain_json));
    image.finish();
    writer.commit();
}

namespace {

// The latest checkpoint whose payload up to it is the new payload's too (it ends before
// the history), whose rest of the crypto section is still at hand, and up to which the
// first pass stored every piece, as the stream read did.
std::optional<XzCheckpoint> shared_checkpoint(const ContainerRead& read,
                                              const ContainerPlan& plan) {
    const std::uint64_t shared_end = read.recent_start + read.recent.size();
    for (auto it = read.checkpoints.rbegin(); it != read.checkpoints.rend(); ++it) {
        const std::uint64_t at = it->input_bytes();
        if (at > shared_end) continue;
        if (at < read.recent_start || it->pieces > plan.kinds.stored.size()) return std::nullopt;
        const auto stored_end = plan.kinds.stored.begin() + static_cast<std::ptrdiff_t>(it->pieces);
        if (std::find(plan.kinds.stored.begin(), stored_end, false) != stored_end) {
            return std::nullopt;
        }
        return *it;
    }
    return std::nullopt;
}

}  // namespace

bool write_container_reusing(const std::filesystem::path& target, const ContainerRead& read,
                             const ContainerPlan& plan, std::string_view extension,
                             const std::string& chain_json, const Progress& progress) {
    const std::optional<XzCheckpoint> from = shared_checkpoint(read, plan);
    if (!from) return false;
    AtomicFileWriter writer(target);
    {
        // Closed before the rename: the container read is usually the one replaced.
        const std::unique_ptr<PixelSource> pixels = open_container_pixels(read.path, read.record);
        const ReusedImageStart start{*pixels, *from};
        ContainerImageWriter image(writer.file(), target, plan, extension, progress, &start);
        image.write(
            read.recent.subspan(static_cast<std::size_t>(from->input_bytes() - read.recent_start)));
        image.write(as_bytes(chain_json));
        image.finish();
    }
    writer.commit();
    return true;
}

}  // namespace quorb

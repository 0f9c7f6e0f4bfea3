#include "sealing/sealed_container_writer.hpp"

#include <algorithm>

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

}  // namespace quorb

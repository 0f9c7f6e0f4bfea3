#include "container_fixtures.hpp"

#include <utility>

#include "container/container_layout.hpp"
#include "container/png_encoder.hpp"
#include "container/xz_codec.hpp"
#include "png_fixtures.hpp"
#include "sealing/payload.hpp"
#include "support/sha256.hpp"

namespace quorb::test {

Bytes sealed_payload(std::string_view chain_section) {
    Bytes payload;
    for (int i = 0; i < 44; ++i) payload.push_back(static_cast<std::uint8_t>(i * 37 + 5));
    for (std::string_view part : {BLOCKCHAIN_HEADER, chain_section}) {
        const ByteView bytes = as_bytes(part);
        payload.insert(payload.end(), bytes.begin(), bytes.end());
    }
    return payload;
}

void write_container_by_hand(const std::filesystem::path& png, ByteView payload,
                             const std::string& encoder, const std::function<void(Json&)>& edit) {
    const Bytes stream = xz_compress(payload);
    // Versions 1 and 2 carry the stream itself, version 3 its codewords.
    Bytes pixels = encoder == "Halvaren PNG v3" ? add_ecc(stream) : stream;
    const ImageSize size = image_size_for(pixels.size());
    Json record = Json::object();
    record["compressed_length"] = stream.size();
    record["protected_length"] = pixels.size();
    record["text_metadata"] = "txt";
    record["encoder"] = encoder;
    record["width"] = size.width;
    record["height"] = size.height;
    record["ecc_bytes"] = ECC_BYTES;
    record["original_sha256"] = sha256_hex(payload);
    record["compressed_sha256"] = sha256_hex(stream);
    if (edit) edit(record);
    pixels.resize(std::size_t{size.width} * size.height * 3, 0);
    write_png(png, pixels, size.width, size.height, PngKind::Rgb,
              {{std::string(PNG_METADATA_KEY), to_record_line(record)}});
}

}  // namespace quorb::test

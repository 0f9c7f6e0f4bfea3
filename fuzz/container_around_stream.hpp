#pragma once
// Wraps fuzz bytes as the compressed stream of a well-formed container, so that the
// bytes reach the xz decoder (and, when they decode, the history readers) instead of
// stopping at the PNG layer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "codec_support/whole_parity.hpp"
#include "codec_support/whole_png.hpp"
#include "container/container_format.hpp"
#include "container/container_layout.hpp"
#include "container/format_version.hpp"
#include "support/bytes.hpp"
#include "support/json_text.hpp"
#include "support/platform/files.hpp"
#include "support/sha256.hpp"

namespace quorb::fuzz {

// Versions without parity carry the stream as the protected bytes; the others its
// codewords, with parity computed here, so damage never stops the read at the parity.
// `stream` must not be empty: a PNG image has at least one pixel. Any failure here is
// the harness's own, so it aborts with a message instead of passing as a finding of the
// reader.
inline void write_container_around_stream(const std::filesystem::path& path, ByteView stream,
                                          int version) {
    if (stream.empty()) {
        std::fputs("container_around_stream: empty stream\n", stderr);
        std::abort();
    }
    const FormatVersion& format = format_version(version);
    Bytes pixels = format.parity ? add_ecc(stream) : Bytes(stream.begin(), stream.end());
    const ImageSize size = image_size_for(pixels.size());
    Json record = Json::object();
    record["compressed_length"] = stream.size();
    record["protected_length"] = pixels.size();
    record["text_metadata"] = "txt";
    record["encoder"] = std::string(format.tag);
    record["compressed_sha256"] = sha256_hex(stream);
    pixels.resize(std::size_t{size.width} * size.height * 3, 0);
    std::FILE* file = open_file(path, "wb");
    if (file == nullptr) std::abort();
    write_rgb_png(file, path, pixels.data(), size.width, size.height, PNG_METADATA_KEY,
                  to_record_line(record));
    if (std::fclose(file) != 0) std::abort();
}

}  // namespace quorb::fuzz

#pragma once
// Hostile containers made by the tests in milliseconds: xz streams that expand to
// gigabytes, streams with a lying tail, containers around any compressed stream.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "png_fixtures.hpp"
#include "support/bytes.hpp"
#include "support/json_text.hpp"

namespace quorb::test {

struct RepeatedBlock {
    Bytes data;  // an empty one adds no block
    std::size_t count = 1;
};

// One xz stream (CRC64) whose blocks are each `data` compressed once and repeated
// `count` times: 512 blocks of 2 MiB of zeros are 1 GiB of data in a few hundred KiB.
Bytes xz_stream_of_blocks(const std::vector<RepeatedBlock>& blocks);

// An xz stream header followed directly by a footer whose backward size claims
// `claimed_index` bytes of index (at most 16 GiB): 24 bytes, no block, no index.
Bytes xz_header_and_lying_footer(std::uint64_t claimed_index);

// A container whose compressed stream is `stream` as given: the protected bytes are
// the stream itself (versions 1 and 2) or its codewords (version 3). The record is
// built as the writer builds it, with text_metadata "txt"; `edit` may change it.
// `extra_texts` are written as further tEXt chunks.
void write_stream_container(const std::filesystem::path& png, ByteView stream,
                            const std::string& encoder, const std::function<void(Json&)>& edit = {},
                            std::vector<TextChunk> extra_texts = {});

// A PNG whose header claims a `width` x `height` image of the given depth and colour
// type, with the record `record_line` and a few bytes of image data: a file of a few
// hundred bytes that would decode to gigabytes.
void write_png_claiming_size(const std::filesystem::path& png, std::uint32_t width,
                             std::uint32_t height, int bit_depth, int colour_type,
                             const std::string& record_line);

// A black 8-bit RGB image of `width` x `height` (Adam7-interlaced when `interlaced`) with
// the record `record_line` (none when it is empty), its zero rows deflated: a 100-million-pixel row
// takes a few hundred KiB.
void write_black_png(const std::filesystem::path& png, std::uint32_t width, std::uint32_t height,
                     bool interlaced, const std::string& record_line);

// The bytes of `path`, for checking that an operation left a file as it was.
Bytes file_bytes(const std::filesystem::path& path);

}  // namespace quorb::test

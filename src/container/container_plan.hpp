#pragma once
// What the container writer is given: the plan the first pass learns and the record made
// from it, and where a pass takes its image's start from when it does not make it all.
#include <cstdint>
#include <string>
#include <string_view>

#include "container/container_layout.hpp"
#include "container/pixel_source.hpp"
#include "container/reuse_point.hpp"
#include "container/xz/piece_kinds.hpp"
#include "support/json_text.hpp"

namespace quorb {

// What the first pass learns.
struct ContainerPlan {
    std::uint64_t payload_length = 0;
    std::uint64_t compressed_length = 0;
    std::string original_sha256;
    std::string compressed_sha256;
    PieceKinds kinds;  // what the second pass need not measure again
};

// The layout of the image `plan` was made for.
ContainerLayout container_layout(const ContainerPlan& plan);

// The record the container carries, members in their stored order.
Json container_record(const ContainerPlan& plan, std::string_view text_metadata);

// The start of the image taken from another container whose compressed stream begins
// as this one's does, up to `from`: the pixels that stream was laid into, read from their
// first byte. The image takes them up to the last whole codeword before
// from.stream_bytes(), and the payload written to it starts at from.payload_bytes().
struct ReusedImageStart {
    PixelSource& pixels;
    ReusePoint from;
};

// The start of the image taken from another container while that container is still being
// read (see ReusedImageStart): where the two streams part is known only once the reading
// has ended. The image is laid out for `expected`, as a single pass lays it (its digests
// placeholders of their length), and takes the other container's pixels as far as the
// reading has found the streams shared (ContainerImageWriter::shared_up_to()).
struct ImageStartAhead {
    ContainerPlan expected;
    PixelSource& pixels;
};

// A writer that is the only pass: the image is laid out for lengths guessed before the
// payload's end (`expected`, whose digests are placeholders of their length), and the
// record is written in front of it once the payload has ended.
struct SinglePass {
    ContainerPlan expected;
};

// What a single pass learnt, and whether the image it laid out fits it: the file then
// holds the whole container. Otherwise a second pass must write it from `plan`.
struct SinglePassResult {
    ContainerPlan plan;
    bool complete = false;
};

}  // namespace quorb

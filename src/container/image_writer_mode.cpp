/*
 * Each virtual call defined here throws, so a mode overrides those it serves and any other call
 * fails at once instead of being silently ignored. write(), buffer() and commit() need no such
 * default: they go straight to pipeline(), which is pure virtual.
 */
#include "container/image_writer_mode.hpp"

#include "support/error.hpp"

namespace quorb {

void ImageWriterMode::finish() {
    throw Error("Internal error: a single pass ends with finish_single_pass()");
}

Sha256 ImageWriterMode::part_hash_so_far() {
    throw Error("Internal error: only a single pass digests a part");
}

SinglePassResult ImageWriterMode::finish_single_pass() {
    throw Error("Internal error: only a single pass ends with finish_single_pass()");
}

void ImageWriterMode::shared_up_to(std::uint64_t) {
    throw Error("Internal error: the image was not started ahead");
}

void ImageWriterMode::go_on_from(const ReusePoint&, const PieceKinds&) {
    throw Error("Internal error: the image was not started ahead");
}

bool ImageWriterMode::finish_going_on(const ContainerPlan&) {
    throw Error("Internal error: the image was not told where to go on");
}

}  // namespace quorb

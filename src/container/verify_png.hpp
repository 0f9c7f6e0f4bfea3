#pragma once
// Container check: compares the record's digests with what the container yields.
#include <filesystem>
#include <ostream>

#include "container/container_reader.hpp"
#include "container/payload_sink.hpp"
#include "support/progress.hpp"

namespace quorb {

// Prints the report on `out`; false only when reading or decoding failed. The check
// reads the container once, as a stream, and hands the payload to `sink` as it is read
// (restarted when the damaged-file second reading starts over). When the check
// succeeds, `read` (if given) receives what the reading found.
// A cancelled check throws Cancelled rather than reporting a failure; a sink whose own
// output fails (quorb::Error of kind local_output) stops the check with that error.
// `check` says how the reading takes the parity, `looked` what a look just before found
// (both as stream_binary_from_png() takes them, container_reader.hpp).
bool verify_png_container(const std::filesystem::path& png_path, std::ostream& out,
                          PayloadSink& sink, StreamedContainer* read, const Progress& progress = {},
                          ParityCheck check = ParityCheck::every_codeword,
                          const ContainerRecord* looked = nullptr);

}  // namespace quorb

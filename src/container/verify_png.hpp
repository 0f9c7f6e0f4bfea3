#pragma once
// Container check: compares the record's digests with what the container yields.
#include <filesystem>
#include <ostream>

#include "support/progress.hpp"

#include "container/container_reader.hpp"
#include "container/payload_sink.hpp"

namespace quorb {

struct LoadedContainer;

// Prints the report on `out`; false only when reading or decoding failed.
// When `full_read` is given and the check succeeds, it receives the container as
// the check's full read found it, so a caller need not decode the file once more.
// A cancelled check throws Cancelled rather than reporting a failure; a sink whose own
// output fails (quorb::Error of kind local_output) stops the check with that error.
// The check reads the container once, as a stream.
bool verify_png_container(const std::filesystem::path& png_path, std::ostream& out,
                          LoadedContainer* full_read = nullptr, const Progress& progress = {});

// The same check, also handing the payload to `sink` as it is read (restarted when
// the damaged-file second reading starts over). When the check succeeds, `read`
// (if given) receives what the reading found.
bool verify_png_container(const std::filesystem::path& png_path, std::ostream& out,
                          PayloadSink& sink, StreamedContainer* read,
                          const Progress& progress = {});

}  // namespace quorb

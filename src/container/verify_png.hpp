#pragma once
// Container check: compares the record's digests with what the container yields.
#include <filesystem>
#include <ostream>

namespace quorb {

// Prints the report on `out`; false only when reading or decoding failed.
bool verify_png_container(const std::filesystem::path& png_path, std::ostream& out);

}  // namespace quorb

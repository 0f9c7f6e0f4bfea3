#pragma once
// Paths are UTF-8 texts inside the program; std::filesystem::path at the file system.
#include <filesystem>
#include <string>
#include <string_view>

namespace quorb {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace quorb

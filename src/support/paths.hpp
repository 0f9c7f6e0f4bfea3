#pragma once
// Paths are std::filesystem::path inside the program; UTF-8 texts where they come in (the
// command line, the window) and where they are shown.
#include <filesystem>
#include <string>
#include <string_view>

namespace quorb {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// Whether `a` and `b` name one file: the same path, or two names (links, another
// spelling) of a file that exists. No error: a name that cannot be looked at names
// another file.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);
// A path text becomes a path through path_from_utf8, not the narrow encoding.
bool same_file(const std::string& a, const std::string& b) = delete;

}  // namespace quorb

#include "sealing/operations/output_naming.hpp"

#include <algorithm>
#include <system_error>

#include "support/paths.hpp"
#include "support/platform/files.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Position of the extension's full stop in `path`, or npos.
std::size_t extension_dot(std::string_view path) {
    const std::size_t start = final_component_start(path);
    const std::string_view component = path.substr(start);
    const std::size_t dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) {
        return std::string_view::npos;
    }
    return start + dot;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

}  // namespace

bool is_container_name(std::string_view path, LetterCase letter_case) {
    constexpr std::string_view suffix = ".png";
    if (path.size() < suffix.size()) return false;
    const std::string_view tail = path.substr(path.size() - suffix.size());
    if (letter_case == LetterCase::counts) return tail == suffix;
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

std::size_t final_component_start(std::string_view path) {
    const std::size_t separator = path.find_last_of(path_separators());
    return separator == std::string_view::npos ? 0 : separator + 1;
}

std::string last_extension(std::string_view path) {
    const std::size_t dot = extension_dot(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

std::string without_last_extension(std::string_view path) {
    return std::string(path.substr(0, extension_dot(path)));
}

fs::path seal_output_path(const std::string& file_path) {
    return seal_output_of(path_from_utf8(file_path));
}

fs::path seal_output_of(const fs::path& input) {
    std::error_code ec;
    fs::path resolved = fs::canonical(input, ec);
    if (ec) resolved = fs::weakly_canonical(fs::absolute(input));
    return path_from_utf8(without_last_extension(path_to_utf8(resolved)) + ".png");
}

std::string unseal_output_name(const std::string& container_path, const std::string& extension,
                               bool output_suffix) {
    const std::size_t start = final_component_start(container_path);
    std::string name = container_path.substr(start);
    const std::string replacement = "." + extension + (output_suffix ? "" : "_decrypted");
    replace_all(name, ".zolt.wav", "_decrypted");
    replace_all(name, ".zolt", replacement);
    replace_all(name, ".png", replacement);
    return container_path.substr(0, start) + name;
}

fs::path unseal_output_of(const fs::path& container, const std::string& extension,
                          bool output_suffix) {
    return path_from_utf8(unseal_output_name(path_to_utf8(container), extension, output_suffix));
}

}  // namespace quorb

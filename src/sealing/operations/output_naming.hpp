#pragma once
// How seal and unseal name the files they write.
#include <filesystem>
#include <string>
#include <string_view>

namespace quorb {

// Index where the final component begins: after the last '/' (and, on Windows, '\').
std::size_t final_component_start(std::string_view path);

// The last extension of the path's final component, without its full stop: it starts at
// the last full stop that is neither the component's first nor its last character.
// The empty text when there is none. Letter case is kept.
std::string last_extension(std::string_view path);

// The path with the last extension of its final component and its full stop removed.
std::string without_last_extension(std::string_view path);

// Whether a path names a container: it ends with ".png". Letter case counts for the
// unseal, which refuses "x.PNG"; a seal keeps an input so named, in whatever case,
// since it may be the container itself.
enum class LetterCase { counts, ignored };
bool is_container_name(std::string_view path, LetterCase letter_case = LetterCase::counts);

// The container a seal writes: `input` made absolute with links followed, its last
// extension replaced by ".png".
std::filesystem::path seal_output_of(const std::filesystem::path& input);
// The same for a UTF-8 path text.
std::filesystem::path seal_output_path(const std::string& file_path);

// The restored file's name: in the final component of `container_path` (folders keep
// their names), ".zolt.wav" becomes "_decrypted", then ".zolt" and ".png" become
// "." + extension, followed by "_decrypted" unless `output_suffix` is true.
std::string unseal_output_name(const std::string& container_path, const std::string& extension,
                               bool output_suffix);
// The same for a container's path.
std::filesystem::path unseal_output_of(const std::filesystem::path& container,
                                       const std::string& extension, bool output_suffix);

}  // namespace quorb

/*
 * Keeps two remembered texts in a small JSON file. Loading turns missing, oversized or malformed
 * input into an empty state, while saving lets a write error reach its caller. Both sides spell
 * the member names themselves, so renaming one means changing both.
 */
#include "app/window/window_state.hpp"

#include "support/bytes.hpp"
#include "support/file_io.hpp"
#include "support/json_text.hpp"

namespace quorb {
namespace {

// A missing or non-text member becomes empty without losing the other: a numeric "last_folder"
// still lets "last_user" load.
std::string text_member(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The file is a few hundred bytes; anything much larger is not ours.
constexpr std::uintmax_t kLargestStateFile = 64 * 1024;

}  // namespace

WindowState load_window_state(const std::filesystem::path& file) {
    try {
        std::error_code ec;
        // When file_size fails it sets `ec`, so a missing file ends here, before any read.
        if (std::filesystem::file_size(file, ec) > kLargestStateFile || ec) return {};
        const Bytes bytes = read_file(file);
        const Json object =
            parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!object.is_object()) return {};
        return {text_member(object, "last_folder"), text_member(object, "last_user")};
    } catch (const std::exception&) {
        return {};
    }
}

void save_window_state(const std::filesystem::path& file, const WindowState& state) {
    Json object = Json::object();
    object["last_folder"] = state.last_folder;
    object["last_user"] = state.last_user;
    const std::string text = object.dump(2) + "\n";
    write_file_atomic(file, as_bytes(text), {}, NewFileAccess::owner_only);
}

}  // namespace quorb

/*
 * Locates the settings file, creates it when it is missing and turns its [general] section into a
 * Settings record. load_config writes the default text if there is no file and then reads the file
 * back in either case, so new and edited files pass through the same parser. Errors from reading
 * and parsing are wrapped again so that they name the file.
 */
#include "app/settings_file.hpp"

#include <system_error>

#include "app/ini_reader.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/paths.hpp"
#include "support/platform/environment.hpp"
#include "support/platform/files.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

std::string unusable(const std::string& source, const std::string& what) {
    return "The settings file '" + source + "' cannot be used: " + what;
}

}  // namespace

std::string _conf_path() {
    const fs::path folder = settings_folder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The second test catches a path that is not a folder although no error was reported. `ec`
    // then has no message to give, so a fixed text takes its place.
    if (ec || !fs::is_directory(folder)) {
        throw Error(file_failure_text("Cannot create the settings folder", path_to_utf8(folder),
                                      ec ? ec.message() : "a file is in the way"));
    }
    return path_to_utf8(folder / "config.ini");
}

std::string default_settings_text() {
    const std::string end(native_line_end());
    // The second line end after the last key produces the fifth line, which is empty.
    return "[general]" + end + "output_suffix = false" + end + "overwrite_confirm = true" + end +
           "delete_original = true" + end + end;
}

Settings settings_from_text(std::string_view text, const std::string& source) {
    IniDocument doc;
    try {
        doc = IniDocument::parse(text);
    } catch (const Error& e) {
        throw Error(unusable(source, e.what()));
    }
    if (!doc.has_section("general")) throw Error(unusable(source, "it has no section [general]"));

    Settings settings;
    const auto read = [&](const char* key, bool& field) {
        const auto value = doc.get("general", key);
        if (!value) return;  // the default stands in for a missing key
        const auto flag = parse_ini_boolean(*value);
        // A value that is present but unreadable throws instead of falling back to the default, so
        // a typing error in the file cannot go unnoticed.
        if (!flag) {
            throw Error(unusable(source, std::string("the value of ") + key +
                                             " is not a boolean: '" + *value + "'"));
        }
        field = *flag;
    };
    read("output_suffix", settings.output_suffix);
    read("overwrite_confirm", settings.overwrite_confirm);
    read("delete_original", settings.delete_original);
    return settings;
}

Settings load_config() {
    const std::string path_text = _conf_path();
    const fs::path path = path_from_utf8(path_text);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        try {
            write_file_atomic(path, as_bytes(default_settings_text()));
        } catch (const Error& e) {
            throw Error("Cannot create the settings file: " + std::string(e.what()));
        }
    }
    Bytes content;
    try {
        content = read_file(path);
    } catch (const Error& e) {
        throw Error(unusable(path_text, e.what()));
    }
    return settings_from_text(as_text(content), path_text);
}

}  // namespace quorb

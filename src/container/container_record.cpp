/*
 * Parses the JSON text stored ahead of a PNG's image data and sorts its members into typed fields
 * once, in the constructor. A missing or mistyped member does not stop construction: the finding
 * is kept and thrown by the accessor that needs the value, so a record with an unknown encoder can
 * still be displayed or compared. Text passes through parse_record() on its way to a
 * ContainerRecord. record_of_text() insists on an object, whereas read_container_record() accepts
 * whatever JSON value the file holds.
 */
#include "container/container_record.hpp"

#include <exception>

#include "container/container_format.hpp"
#include "container/record_member.hpp"
#include "support/error.hpp"
#include "support/memory_exhaustion.hpp"
#include "support/paths.hpp"
#include "support/safe_text.hpp"

namespace fs = std::filesystem;

namespace quorb {

ContainerRecord::ContainerRecord() : ContainerRecord(Json::object()) {}

ContainerRecord::ContainerRecord(Json stored) : stored_(std::move(stored)) {
    // Everything below reads stored_, because the parameter has already been moved from.
    encoder_ = record_member_text(stored_, "encoder");
    version_ = find_format_version(encoder_);
    compressed_sha256_ = record_member_text(stored_, "compressed_sha256");
    original_sha256_ = record_member_text(stored_, "original_sha256");
    // A value that is no object has no member.
    static const Json kNoMembers = Json::object();
    // Both find() and end() must come from this one reference, since iterators of different JSON
    // values cannot be compared.
    const Json& members = stored_.is_object() ? stored_ : kNoMembers;
    const auto end = members.end();
    const auto member = [&](const char* key) { return members.find(key); };
    if (const auto it = member("protected_length"); it == end) {
        protected_length_problem_ = "'protected_length'";
    } else if (it->is_number_unsigned()) {
        protected_length_ = it->get<std::size_t>();
    } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        // Reached by a value held as a signed integer: 12 is taken, while -1 and 12.0 fall through
        // to the problem text that protected_length() throws later.
        protected_length_ = static_cast<std::size_t>(it->get<std::int64_t>());
    } else {
        protected_length_problem_ = "'protected_length' is not a non-negative integer: " +
                                    printable_text(to_record_line(*it));
    }
    // A value of another type leaves this nullopt without a message, so callers cannot tell it
    // from an absent member.
    if (const auto it = member("compressed_length"); it != end && it->is_number_unsigned()) {
        compressed_length_ = it->get<std::uint64_t>();
    }
    // Three outcomes are kept apart: absent sets neither field, text sets extension_, and anything
    // else sets the flag that makes extension_for_file_name() throw.
    if (const auto it = member("text_metadata"); it != end) {
        if (it->is_string()) {
            extension_ = it->get<std::string>();
        } else {
            extension_not_text_ = true;
        }
    }
}

const FormatVersion& ContainerRecord::version() const {
    if (!version_) throw Error("未対応のencoderです: " + printable_text(encoder_));
    return *version_;
}

std::size_t ContainerRecord::protected_length() const {
    if (!protected_length_) throw Error(protected_length_problem_);
    return *protected_length_;
}

std::string ContainerRecord::extension_for_file_name() const {
    if (extension_not_text_) throw Error("The container's text_metadata is not text");
    if (!extension_) return "";
    if (!is_plain_name_part(*extension_)) {
        throw Error("The container names the sealed file's extension '" +
                    printable_text(*extension_) + "', which cannot be part of a file name");
    }
    return *extension_;
}

Json parse_record(const std::string& text, const fs::path& png_path) {
    try {
        return parse_json(text);
    } catch (const Error& e) {
        // The parser's error stays nested inside the new one, so a handler can still reach the
        // cause.
        std::throw_with_nested(Error(
            file_failure_text("Cannot read", path_to_utf8(png_path),
                              std::string("its metadata record is not valid JSON: ") + e.what())));
    }
}

ContainerRecord record_of_text(const std::optional<std::string>& text, const fs::path& png_path) {
    // This kind lets a caller tell an image without a record from one whose record is broken.
    if (!text) throw Error("PNGメタデータが見つかりません", ErrorKind::not_a_container);
    Json record = parse_record(*text, png_path);
    if (!record.is_object()) throw Error("PNG metadata is not a JSON object");
    return ContainerRecord(std::move(record));
}

Json read_png_metadata(const fs::path& png_path) {
    return reporting_memory_exhaustion("Cannot read", png_path, [&] {
        const auto text = read_png_text_before_image(png_path, PNG_METADATA_KEY);
        if (!text) throw Error("PNGメタデータが見つかりません");
        return parse_record(*text, png_path);
    });
}

ContainerRecord read_container_record(const fs::path& png_path) {
    return ContainerRecord(read_png_metadata(png_path));
}

void warn_on_compressed_digest_mismatch(const ContainerRecord& record,
                                        const std::string& compressed_sha256, std::ostream& out) {
    const std::string& expected = record.compressed_sha256();
    // An empty digest means the record names none, so there is nothing to compare. A mismatch only
    // warns; the caller carries on.
    if (!expected.empty() && expected != compressed_sha256) {
        out << "Warning: 圧縮データSHA256不一致\n";
    }
}

ProtectedData protected_data_of(DecodedPng image, const fs::path& png_path) {
    ContainerRecord record = record_of_text(image.text, png_path);
    const std::size_t length = record.protected_length();
    Bytes bytes = std::move(image.rgb);
    // Cuts the fill after the protected bytes and never grows the buffer: 300 pixel bytes with
    // length 250 become 250, but with length 400 they stay 300, so the result can be shorter than
    // the record says.
    if (length < bytes.size()) bytes.resize(length);
    return {std::move(bytes), std::move(record)};
}

}  // namespace quorb

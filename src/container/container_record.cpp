#include "container/container_record.hpp"

#include <exception>

#include "container/container_shape.hpp"
#include "container/png/png_salvage.hpp"
#include "container/record_member.hpp"
#include "support/error.hpp"
#include "support/paths.hpp"
#include "support/safe_text.hpp"

namespace fs = std::filesystem;

namespace quorb {

Json parse_record(const std::string& text, const fs::path& png_path) {
    try {
        return parse_json(text);
    } catch (const Error& e) {
        std::throw_with_nested(Error(
            file_failure_text("Cannot read", path_to_utf8(png_path),
                              std::string("its metadata record is not valid JSON: ") + e.what())));
    }
}

Json record_of_text(const std::optional<std::string>& text, const fs::path& png_path) {
    if (!text) throw Error("PNGメタデータが見つかりません", ErrorKind::not_a_container);
    Json record = parse_record(*text, png_path);
    if (!record.is_object()) throw Error("PNG metadata is not a JSON object");
    return record;
}

std::size_t protected_length_of(const Json& record) {
    const auto it = record.find("protected_length");
    if (it == record.end()) throw Error("'protected_length'");
    if (it->is_number_unsigned()) return it->get<std::size_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        return static_cast<std::size_t>(it->get<std::int64_t>());
    }
    throw Error("'protected_length' is not a non-negative integer: " +
                printable_text(to_record_line(*it)));
}

bool parity_protected(const Json& record) {
    const std::string encoder = record_member_text(record, "encoder");
    if (encoder != kEncoderV1 && encoder != kEncoderV2 && encoder != kEncoderV3) {
        throw Error("未対応のencoderです: " + printable_text(encoder));
    }
    return encoder == kEncoderV3;
}

ProtectedData protected_data_of(DecodedPng image, const fs::path& png_path) {
    Json record = record_of_text(image.text, png_path);
    const std::size_t length = protected_length_of(record);
    Bytes bytes = std::move(image.rgb);
    if (length < bytes.size()) bytes.resize(length);
    return {std::move(bytes), std::move(record)};
}

std::optional<ProtectedData> salvaged_protected_data(const fs::path& png_path) {
    try {
        return protected_data_of(
            salvage_png_rgb(png_path, PNG_METADATA_KEY, container_image_check(png_path)), png_path);
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace quorb

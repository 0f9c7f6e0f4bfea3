#pragma once
// The metadata record a container carries in its text chunk, as the readers take it.
#include <filesystem>
#include <optional>
#include <string>

#include "container/container_format.hpp"
#include "container/png/png_reader.hpp"

namespace quorb {

inline constexpr const char* kEncoderV1 = "Halvaren PNG";
inline constexpr const char* kEncoderV2 = "Halvaren PNG v2";
inline constexpr const char* kEncoderV3 = "Halvaren PNG v3";

// The record's text as JSON; the JSON reader's message gets the file it concerns.
Json parse_record(const std::string& text, const std::filesystem::path& png_path);

// The record of an image's text (missing, not JSON or not an object is an error).
Json record_of_text(const std::optional<std::string>& text, const std::filesystem::path& png_path);

// The record's protected_length, which must be a non-negative integer.
std::size_t protected_length_of(const Json& record);

// Whether the record's encoder protects the stream with parity (version 3); throws
// "未対応のencoderです: " and the tag for an encoder no reader knows.
bool parity_protected(const Json& record);

// The record and the first protected_length pixel bytes of a decoded image.
ProtectedData protected_data_of(DecodedPng image, const std::filesystem::path& png_path);

// The same from the salvage reader; nullopt when it cannot read the file.
std::optional<ProtectedData> salvaged_protected_data(const std::filesystem::path& png_path);

}  // namespace quorb

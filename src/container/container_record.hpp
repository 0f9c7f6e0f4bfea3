#pragma once
// The metadata record a container carries in its text chunk, parsed once into its typed
// members; the record as stored stays beside them, unknown members included, for the
// metadata display and for telling whether a file still holds the record read before.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "container/format_version.hpp"
#include "container/png/png_reader.hpp"
#include "support/bytes.hpp"
#include "support/json_text.hpp"

namespace quorb {

class ContainerRecord {
  public:
    ContainerRecord();  // the empty object
    // Any JSON value: one that is no object has no member.
    ContainerRecord(Json stored);  // NOLINT(google-explicit-constructor): a record is its JSON

    // The record as the file holds it.
    const Json& stored() const { return stored_; }

    // The version its encoder names; throws "未対応のencoderです: " and the tag (absent
    // or not text counts as the empty text) for an encoder no reader knows.
    const FormatVersion& version() const;
    // The same, nullptr where no reader knows the encoder.
    const FormatVersion* known_version() const { return version_; }

    // Throws unless the record holds a non-negative integer.
    std::size_t protected_length() const;
    // Only an unsigned integer counts.
    const std::optional<std::uint64_t>& compressed_length() const { return compressed_length_; }

    // The digests as text: absent or null is empty, a string is itself, any other value
    // is its JSON text (so it never equals a digest and names itself in messages).
    const std::string& compressed_sha256() const { return compressed_sha256_; }
    const std::string& original_sha256() const { return original_sha256_; }

    // The sealed file's extension where text_metadata is text; nullopt where it is
    // absent or anything else.
    const std::optional<std::string>& extension() const { return extension_; }
    // The extension as part of a restored file's name: empty where the record names
    // none; throws where text_metadata is not text, or is text that cannot be part of a
    // file name (it would lead into another folder, drive the terminal or disguise it).
    std::string extension_for_file_name() const;

    friend bool operator==(const ContainerRecord& a, const ContainerRecord& b) {
        return a.stored_ == b.stored_;
    }

  private:
    Json stored_;
    std::string encoder_;
    const FormatVersion* version_ = nullptr;
    std::optional<std::size_t> protected_length_;
    std::string protected_length_problem_;  // why there is none
    std::optional<std::uint64_t> compressed_length_;
    std::string compressed_sha256_;
    std::string original_sha256_;
    std::optional<std::string> extension_;
    bool extension_not_text_ = false;
};

struct ProtectedData {
    Bytes protected_bytes;
    ContainerRecord record;
};

// The record's text as JSON; the JSON reader's message gets the file it concerns.
Json parse_record(const std::string& text, const std::filesystem::path& png_path);

// The record of an image's text (missing, not JSON or not an object is an error).
ContainerRecord record_of_text(const std::optional<std::string>& text,
                               const std::filesystem::path& png_path);

// The record alone, from the chunks before the image data; no pixel is decoded. Every
// reader throws quorb::Error, also when memory runs out ("Cannot read '<path>': there
// is not enough memory").
Json read_png_metadata(const std::filesystem::path& png_path);

// The record alone, from the chunks before the image data, as read_png_metadata() reads it.
ContainerRecord read_container_record(const std::filesystem::path& png_path);

// Prints the digest warning line when the record's compressed_sha256 is set and
// differs from the stream that was read (the container reader does this itself).
void warn_on_compressed_digest_mismatch(const ContainerRecord& record,
                                        const std::string& compressed_sha256, std::ostream& out);

// The record and the first protected_length pixel bytes of a decoded image.
ProtectedData protected_data_of(DecodedPng image, const std::filesystem::path& png_path);

}  // namespace quorb

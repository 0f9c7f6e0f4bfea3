#include "container/container_format.hpp"

#include <limits>

#include "container/container_record.hpp"
#include "container/png/png_reader.hpp"
#include "support/checked_size.hpp"
#include "support/error.hpp"
#include "support/memory_exhaustion.hpp"

namespace fs = std::filesystem;

namespace quorb {

std::uint64_t max_data_length(std::uint64_t compressed_length) {
    return checked_add(compressed_length, MAX_EXPANSION_BYTES)
        .value_or(std::numeric_limits<std::uint64_t>::max());
}

void warn_on_compressed_digest_mismatch(const ContainerRecord& record,
                                        const std::string& compressed_sha256, std::ostream& out) {
    const std::string& expected = record.compressed_sha256();
    if (!expected.empty() && expected != compressed_sha256) {
        out << "Warning: 圧縮データSHA256不一致\n";
    }
}

Json read_png_metadata(const fs::path& png_path) {
    return reporting_memory_exhaustion("Cannot read", png_path, [&] {
        const auto text = read_png_text_before_image(png_path, PNG_METADATA_KEY);
        if (!text) throw Error("PNGメタデータが見つかりません");
        return parse_record(*text, png_path);
    });
}

}  // namespace quorb

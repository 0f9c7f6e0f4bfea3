/*
 * Measures how damaged a container is and puts the result into words. A survey takes its pixels
 * either from the image as it stands or from one salvaged around broken PNG structure, and walks
 * them codeword by codeword, counting what parity can and cannot correct. The salvaged pixels are
 * tried only when the normal ones fail or hold damage beyond repair, and the better result wins.
 * Callers that have just read a container, or failed to, enter through wrappers that skip the
 * survey or absorb its errors.
 */
#include "container/container_health.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "container/container_format.hpp"
#include "container/container_layout.hpp"
#include "container/container_pixels.hpp"
#include "container/container_record.hpp"
#include "container/container_shape.hpp"
#include "container/parity/reed_solomon.hpp"
#include "container/png/png_reader.hpp"
#include "container/record_recovery.hpp"
#include "support/error.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Codewords checked at a time: the fast check covers them together, and only a batch
// with damage is gone through codeword by codeword.
constexpr std::size_t kWalkCodewords = 64;
constexpr std::size_t kWalkBytes = kWalkCodewords * rs::kCodewordBytes;
// Codewords beyond repair whose place the figure names.
constexpr std::size_t kNamedBeyond = 3;

// Recovery is tried only when the image holds no record text; text that is present goes straight
// to record_of_text. The flag is written only on success, so the caller must start it as false.
ContainerRecord record_or_recovered(const std::optional<std::string>& text, const fs::path& path,
                                    bool& recovered) {
    if (text) return record_of_text(text, path);
    if (std::optional<Json> record = recover_record_of_file(path)) {
        recovered = true;
        return ContainerRecord(std::move(*record));
    }
    return record_of_text(text, path);  // says that the record is missing
}

}  // namespace

// Prefers pixels read row by row. When the opened image offers none, it decodes the whole image
// into memory and serves the pixels from there.
SurveySource normal_source(const fs::path& path) {
    SurveySource source;
    OpenedImageRows rows = open_image_rows(path);
    // Three bytes per pixel, widened to 64 bits before multiplying so that large dimensions do not
    // overflow.
    std::uint64_t pixel_bytes = std::uint64_t{rows.width} * 3 * rows.height;
    source.width = rows.width;
    if (rows.pixels) {
        source.record = record_or_recovered(rows.text, path, source.recovered);
        if (!source.recovered) source.record_text = rows.text;
        source.crc_mismatches = std::move(rows.crc_mismatches);
        source.pixels = std::move(rows.pixels);
    } else {
        // Lets go of the first opening before the file is read again.
        rows = {};
        DecodedPng image = read_png_rgb(path, PNG_METADATA_KEY, {}, container_image_check(path));
        source.record = record_or_recovered(image.text, path, source.recovered);
        if (!source.recovered) source.record_text = image.text;
        source.crc_mismatches = [n = image.crc_mismatches] { return n; };
        // The size must be taken before the next line moves the pixels away.
        pixel_bytes = image.rgb.size();
        source.pixels = held_pixels(std::move(image.rgb));
    }
    // A record may claim more than the image holds: 5,000 protected bytes against 3,000 pixel
    // bytes gives 3,000, which keeps the walk from waiting for bytes that never come. Pixels past
    // the protected length are left out.
    source.length = static_cast<std::size_t>(
        std::min<std::uint64_t>(source.record.protected_length(), pixel_bytes));
    return source;
}

// The width comes from the data's length, not from the damaged image. No checksum counter is set,
// so a survey of this source never reports damaged chunks.
std::optional<SurveySource> salvaged_source(const fs::path& path) {
    std::optional<ProtectedData> data = salvaged_protected_data(path);
    if (!data) return std::nullopt;
    SurveySource source;
    source.length = data->protected_bytes.size();
    source.width = image_size_for(source.length).width;
    source.record = std::move(data->record);
    source.pixels = held_pixels(std::move(data->protected_bytes));
    source.rebuilt = true;
    return source;
}

namespace {

// Without parity there is nothing to check against, so the pixels are not read at all. Otherwise
// finish() has to come before the checksum count is asked for, as rows read on demand may still
// add to it.
ContainerHealth survey(SurveySource& source, const Progress& progress) {
    ContainerHealth health = intact_health(source.record);
    health.record_missing = source.recovered;
    health.image_rebuilt = source.rebuilt;
    health.image_width = source.width;
    if (!health.parity) return health;
    walk_codewords(*source.pixels, source.length, health, {}, progress);
    source.pixels->finish();
    health.chunks_damaged = source.crc_mismatches && source.crc_mismatches() > 0;
    return health;
}

}  // namespace

// At least nine tenths must be lost, in whole numbers: 9 of 10 gives 90 >= 90 and passes, while 3
// of 4 gives 30 >= 36 and does not. Fewer than four codewords are too few to judge by.
bool ContainerHealth::changed_throughout() const {
    return parity && codewords >= 4 && beyond_repair * 10 >= codewords * 9;
}

ContainerHealth intact_health(const ContainerRecord& record) {
    ContainerHealth health;
    health.parity = record.version().parity;
    if (health.parity) {
        const std::size_t length = record.protected_length();
        // Rounds up, since the last codeword may be short: one byte more than a full codeword
        // counts as two.
        health.codewords = (length + rs::kCodewordBytes - 1) / rs::kCodewordBytes;
        health.image_width = image_size_for(length).width;
    }
    return health;
}

// Adds to the counts already in `health`, so callers pass a fresh one. The source must be able to
// deliver `length` bytes, or the filling loop does not end normally.
void walk_codewords(PixelSource& source, std::size_t length, ContainerHealth& health,
                    const std::function<void(std::span<const std::uint8_t>)>& batch,
                    const Progress& progress) {
    // A read may return more than was asked for; the slack gives that surplus room until the next
    // batch uses it.
    Bytes buffer(kWalkBytes + source.slack());
    Bytes data(kWalkBytes);
    rs::Workspace workspace;
    std::size_t have = 0;
    std::size_t index = 0;
    for (std::size_t done = 0; done < length;) {
        progress.cancellation.throw_if_requested();
        const std::size_t want = std::min(kWalkBytes, length - done);
        while (have < want) have += source.read_some(buffer.data() + have, want - have);
        std::size_t corrected = 0;
        bool clean = false;
        try {
            // The decoded data is discarded; what counts is whether anything was corrected. A
            // correction or a failure sends the batch through the loop below, because the total
            // does not tell which codeword was hit or how hard.
            rs::decode_into(buffer.data(), want, data.data(), &corrected, index, &workspace);
            clean = corrected == 0;
        } catch (const Error&) {
        }
        const std::size_t blocks = (want + rs::kCodewordBytes - 1) / rs::kCodewordBytes;
        for (std::size_t b = 0; !clean && b < blocks; ++b) {
            const std::size_t at = b * rs::kCodewordBytes;
            const std::size_t n = std::min(rs::kCodewordBytes, want - at);
            if (const std::optional<std::size_t> used =
                    rs::correct_codeword(buffer.data() + at, n)) {
                // Zero means an intact codeword that merely shares a batch with a damaged one.
                if (*used > 0) {
                    ++health.repaired;
                    health.worst_used = std::max(health.worst_used, *used);
                }
            } else {
                if (health.first_beyond.size() < kNamedBeyond) {
                    health.first_beyond.push_back(index + b);
                }
                ++health.beyond_repair;
            }
        }
        if (batch) batch(std::span<const std::uint8_t>(buffer.data(), want));
        // Moves the surplus to the front, where the next batch begins; the two ranges may overlap.
        std::memmove(buffer.data(), buffer.data() + want, have - want);
        have -= want;
        done += want;
        index += blocks;
    }
}

// A `normal` left empty means that the first survey failed. A file that is no container is refused
// at once, while other errors still give the salvaged pixels a chance. On a tie the normal result
// stays: 5 beyond repair against 5 keeps it, 4 replaces it.
ContainerHealth survey_container_health(const fs::path& png_path, const Progress& progress) {
    std::optional<ContainerHealth> normal;
    try {
        SurveySource source = normal_source(png_path);
        normal = survey(source, progress);
        if (!normal->damaged() || normal->repairable()) return *normal;
    } catch (const Cancelled&) {
        throw;
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::not_a_container) throw;
    }
    // As the reading does: pixels rebuilt around damaged PNG structure keep a damaged
    // row from spreading; they count where they fare better.
    if (std::optional<SurveySource> salvaged = salvaged_source(png_path)) {
        ContainerHealth rebuilt = survey(*salvaged, progress);
        if (!normal || rebuilt.beyond_repair < normal->beyond_repair) return rebuilt;
    }
    if (normal) return *normal;
    SurveySource source = normal_source(png_path);  // throws the image's own failure
    // Reached when the image opens after all, for instance because the earlier failure arose
    // during the walk.
    return survey(source, progress);
}

ContainerHealth health_after_reading(const fs::path& png_path, const StreamedContainer& read,
                                     const Progress& progress) {
    // A reading that met no damage spares the second pass over the file. A recovered record alone
    // does not call for one either; it is only noted.
    if (read.corrected_blocks == 0 && !read.image_rebuilt && !read.chunks_damaged) {
        ContainerHealth health = intact_health(read.record);
        health.record_missing = read.record_recovered;
        return health;
    }
    try {
        return survey_container_health(png_path, progress);
    } catch (const Cancelled&) {
        throw;
    } catch (const Error&) {
        // Changed since the reading: the reading's own count stands.
        ContainerHealth health = intact_health(read.record);
        health.repaired = read.corrected_blocks;
        health.image_rebuilt = read.image_rebuilt;
        health.chunks_damaged = read.chunks_damaged;
        health.record_missing = read.record_recovered;
        return health;
    }
}

// Empty when the survey finds no damage or fails itself, so its error does not displace the
// failure that led here. A cancellation still passes through.
std::optional<ContainerHealth> health_after_failure(const fs::path& png_path,
                                                    const Progress& progress) {
    try {
        ContainerHealth health = survey_container_health(png_path, progress);
        if (health.damaged()) return health;
    } catch (const Cancelled&) {
        throw;
    } catch (const Error&) {
    }
    return std::nullopt;
}

std::string grouped_number(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so earlier insertions do not shift later ones: 1234567 becomes
    // 1234,567 and then 1,234,567, while 999 stays as it is.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

std::string health_text(const ContainerHealth& health) {
    if (!health.parity) return "no error-correction data (an older container version)";
    auto count = [](std::size_t n) {
        return grouped_number(n) + (n == 1 ? " codeword" : " codewords");
    };
    std::string text;
    if (health.beyond_repair > 0) {
        text = count(health.beyond_repair) + " damaged beyond repair (";
        for (std::size_t i = 0; i < health.first_beyond.size(); ++i) {
            const std::size_t index = health.first_beyond[i];
            // Byte offset of the codeword's start divided by the bytes in a row: offset 7,000 in
            // an image 1,000 pixels wide gives 7,000 / 3,000 = 2, shown as row 3 because the text
            // counts from one. An unknown width would divide by zero and is shown as row 1.
            const std::uint64_t row = health.image_width == 0
                                          ? 0
                                          : std::uint64_t{index} * rs::kCodewordBytes /
                                                (std::uint64_t{health.image_width} * 3);
            text += (i == 0 ? "codeword " : ", codeword ") + grouped_number(index + 1) + " of " +
                    grouped_number(health.codewords) + " at image row " + grouped_number(row + 1);
        }
        if (health.beyond_repair > health.first_beyond.size()) text += ", …";
        text += ")";
        if (health.changed_throughout()) {
            text +=
                "; the pixels were changed throughout, as a lossy conversion (JPEG) or a "
                "colour change does";
        }
        if (health.repaired > 0) text += "; ";
    }
    if (health.repaired > 0) {
        text += count(health.repaired) + " repaired; the worst used " +
                std::to_string(health.worst_used) + " of " + std::to_string(kCorrectableBytes) +
                " correctable bytes";
    }
    // Still empty only if nothing was repaired or lost; structural damage is appended afterwards
    // and can follow "intact".
    if (text.empty()) text = count(health.codewords) + " intact";
    if (health.image_rebuilt) {
        text += "; the PNG structure around the pixels was damaged";
    } else if (health.chunks_damaged) {
        text += "; bytes of the PNG structure around the pixels were damaged";
    }
    return text;
}

}  // namespace quorb

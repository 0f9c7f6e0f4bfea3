#pragma once
// How much of a container's error-correction margin its damage uses: every codeword
// intact, some repaired (and how close the worst came to the limit), or some beyond
// repair, and where. Read without the password; a container that reads intact costs
// nothing more, as its figure follows from its record.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "container/container_record.hpp"
#include "container/pixel_source.hpp"
#include "container/streamed_container.hpp"
#include "support/json_text.hpp"
#include "support/progress.hpp"

namespace quorb {

// The most wrong bytes the code corrects in one codeword.
inline constexpr std::size_t kCorrectableBytes = 16;

struct ContainerHealth {
    bool parity = false;  // the container carries error-correction data (version 3)
    std::size_t codewords = 0;
    std::size_t repaired = 0;    // codewords with damage the code corrects
    std::size_t worst_used = 0;  // most bytes corrected in one codeword
    std::size_t beyond_repair = 0;
    std::vector<std::size_t> first_beyond;  // indices from 0 of the first few beyond repair
    std::uint32_t image_width = 0;          // for the rows where damage lies
    bool image_rebuilt = false;             // the PNG structure around the pixels was damaged
    bool chunks_damaged = false;            // a chunk's CRC-32 differs, the pixels read anyway
    bool record_missing = false;            // the record was recovered from the pixels

    bool damaged() const {
        return repaired > 0 || beyond_repair > 0 || image_rebuilt || chunks_damaged;
    }
    bool repairable() const { return damaged() && beyond_repair == 0; }
    // Nearly every codeword is beyond repair: the pixels were changed as a whole.
    bool changed_throughout() const;
};

// The figure of a container that read without any correction.
ContainerHealth intact_health(const ContainerRecord& record);

// Reads the container at `png_path` once more and checks every codeword. Throws
// quorb::Error when it cannot be read as a container at all.
ContainerHealth survey_container_health(const std::filesystem::path& png_path,
                                        const Progress& progress = {});

// The figure after a reading that went through: the record's when nothing was corrected,
// else a survey (damage is rare, so its cost is too).
ContainerHealth health_after_reading(const std::filesystem::path& png_path,
                                     const StreamedContainer& read, const Progress& progress = {});

// The figure after a reading that failed: a survey where the failure may be damage the
// survey can place; nullopt when the file cannot be surveyed.
std::optional<ContainerHealth> health_after_failure(const std::filesystem::path& png_path,
                                                    const Progress& progress = {});

// "4,812 codewords intact", "37 codewords repaired; the worst used 9 of 16 correctable
// bytes", or where damage beyond repair lies.
std::string health_text(const ContainerHealth& health);

// The first `length` protected bytes of `source`, a few codewords at a time: each damaged
// codeword is corrected in place where the code can, `health` counts what was found, and
// `batch` receives every batch once checked (codewords beyond repair left as read).
void walk_codewords(PixelSource& source, std::size_t length, ContainerHealth& health,
                    const std::function<void(std::span<const std::uint8_t>)>& batch,
                    const Progress& progress = {});

// A container's protected bytes on their way to a check, with what they belong to.
struct SurveySource {
    std::unique_ptr<PixelSource> pixels;
    ContainerRecord record;
    std::optional<std::string> record_text;  // as the file holds it, unless recovered
    std::size_t length = 0;                  // protected bytes the pixels hold
    std::uint32_t width = 0;
    bool rebuilt = false;    // the pixels were rebuilt around damaged PNG structure
    bool recovered = false;  // the record was recovered from the pixels
    std::function<std::size_t()> crc_mismatches;  // of the file read, once it has been read
};

// The pixels as the normal reading takes them (row by row where it can).
SurveySource normal_source(const std::filesystem::path& png_path);
// The pixels as the salvage reader rebuilds them; nullopt when it cannot.
std::optional<SurveySource> salvaged_source(const std::filesystem::path& png_path);

// "1,234": whole numbers grouped by thousands, as the figures show them.
std::string grouped_number(std::uint64_t n);

}  // namespace quorb

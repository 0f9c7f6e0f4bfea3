/*
 * Words the notes on a container's damage, its repair and a recovered metadata record, each
 * written as one line to the caller's stream. Paths go through printable_text, since a file name
 * may hold characters that drive a terminal.
 */
#include "sealing/operations/repair_notice.hpp"

#include "support/safe_text.hpp"

namespace quorb {
namespace {

// With n = 1, image_rebuilt true and rewritten false, the line says the file "is damaged", names
// the rebuilt image data, then "and 1 block was corrected".
void report(std::ostream& err, const std::string& file_path, std::size_t n, bool image_rebuilt,
            bool rewritten) {
    // Either cause is enough: a rebuilt image is reported even with no corrected block.
    if (n == 0 && !image_rebuilt) return;
    // Past tense once rewritten, as the file on disk then holds the repaired data.
    err << "Note: '" << printable_text(file_path) << "' " << (rewritten ? "was" : "is")
        << " damaged: ";
    if (image_rebuilt) {
        err << "its image data were rebuilt around damaged PNG structure";
        if (n > 0) err << " and ";
    }
    if (n > 0) {
        err << n << (n == 1 ? " block was" : " blocks were")
            << " corrected by its error-correction data";
    }
    if (rewritten) err << ", and the container has been written again repaired";
    err << "; a fresh copy of the container is advisable.\n";
}

}  // namespace

void report_repaired_damage(std::ostream& err, const std::string& file_path,
                            const StreamedContainer& read, bool rewritten) {
    report(err, file_path, read.corrected_blocks, read.image_rebuilt, rewritten);
}

void report_container_health(std::ostream& err, const std::string& file_path,
                             const ContainerHealth& health) {
    if (!health.damaged()) return;
    err << "Note: '" << printable_text(file_path) << "' error correction: " << health_text(health)
        << ".\n";
}

void report_recovered_record(std::ostream& err, const std::string& file_path, bool rewritten) {
    err << "Note: '" << printable_text(file_path)
        << "' had no metadata record (image optimisers and sites that strip metadata remove "
           "it); the record was recovered from the image's pixels, without the sealed file's "
           "extension"
        << (rewritten ? ", and the container has been written again with it" : "") << ".\n";
}

}  // namespace quorb

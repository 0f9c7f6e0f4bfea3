#include "sealing/repair_notice.hpp"

namespace quorb {

void report_repaired_damage(std::ostream& err, const std::string& file_path,
                            const LoadedContainer& loaded, bool rewritten) {
    if (!loaded.repaired()) return;
    const std::size_t n = loaded.corrected_blocks;
    err << "Note: '" << file_path << "' " << (rewritten ? "was" : "is") << " damaged: ";
    if (loaded.image_rebuilt) {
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

}  // namespace quorb

/*
 * Finds a container version by its record's encoder tag, which must match exactly.
 */
#include "container/format_version.hpp"

namespace quorb {

const FormatVersion* find_format_version(std::string_view tag) {
    for (const FormatVersion& version : kFormatVersions) {
        if (version.tag == tag) return &version;
    }
    return nullptr;
}

}  // namespace quorb

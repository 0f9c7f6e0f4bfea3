/*
 * Reads one member of a JSON record as text, giving an empty string when the record is not an
 * object.
 */
#include "container/record_member.hpp"

namespace quorb {

std::string record_member_text(const Json& record, const char* key) {
    if (!record.is_object()) return {};
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return to_record_line(*it);
}

}  // namespace quorb

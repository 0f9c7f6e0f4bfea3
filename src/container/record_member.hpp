#pragma once
#include <string>

#include "support/json_text.hpp"

namespace quorb {

// A record member as text: absent or null is empty, a string is itself, any other
// value is its JSON text (so it never equals a digest and names itself in errors).
std::string record_member_text(const Json& record, const char* key);

}  // namespace quorb

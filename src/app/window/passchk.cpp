/*
 * Substring search over raw bytes; a hit at position 0 counts.
 */
#include "app/window/passchk.hpp"

namespace quorb {

bool passchk(std::string_view memo, std::string_view password) {
    return memo.find(password) != std::string_view::npos;
}

}  // namespace quorb

#pragma once
// Names listed in one line, as the command line's usage, help and messages show them.
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

inline std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace quorb

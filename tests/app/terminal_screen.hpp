#pragma once
// What a terminal shows after it was sent `bytes`: carriage returns move to the start
// of the line, line feeds to the next one, other characters overwrite. Trailing
// blanks are dropped from every line, as a terminal does not show them.
#include <string>
#include <string_view>
#include <vector>

namespace quorb::testing {

inline std::string terminal_screen(std::string_view bytes) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char c : bytes) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    std::string screen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        line.erase(line.find_last_not_of(' ') + 1);
        screen += line;
        if (i + 1 < lines.size()) screen += '\n';
    }
    return screen;
}

}  // namespace quorb::testing

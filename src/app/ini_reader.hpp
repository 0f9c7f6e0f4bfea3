#pragma once
// A small INI reader with the rules of the settings file: exact section names, keys
// without regard to case, full-line comments only, indented continuation lines.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

struct IniSection {
    std::map<std::string, std::string> values;  // keys in lower case
};

class IniDocument {
  public:
    // Throws quorb::Error naming the line and what is wrong with it.
    static IniDocument parse(std::string_view utf8_text);

    bool has_section(const std::string& name) const;
    // The key's value in the section, else in [DEFAULT]; nullopt when neither holds it.
    std::optional<std::string> get(const std::string& section, const std::string& key) const;

  private:
    std::map<std::string, IniSection> sections_;
    IniSection defaults_;
};

// "1", "yes", "true", "on" and "0", "no", "false", "off" in any letter case.
std::optional<bool> parse_ini_boolean(std::string_view value);

}  // namespace quorb

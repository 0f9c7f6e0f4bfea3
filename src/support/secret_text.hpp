#pragma once
// Texts that hold a secret such as a password: wiped before their memory is given back.
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

// Overwrites every byte of the text's buffer, its unused capacity included, and
// leaves the text empty.
void wipe_text(std::string& text) noexcept;

// Appends `more`. When the buffer has to grow, the old one is wiped before it is
// freed, so that no copy of the secret stays behind in freed memory.
void append_secret(std::string& text, std::string_view more);

// Wipes a secret text when it goes out of scope.
class WipeOnExit {
  public:
    explicit WipeOnExit(std::string& text) : text_(&text) {}
    explicit WipeOnExit(std::optional<std::string>& text) : optional_(&text) {}
    ~WipeOnExit() {
        if (text_) wipe_text(*text_);
        if (optional_ && *optional_) wipe_text(**optional_);
    }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    std::string* text_ = nullptr;
    std::optional<std::string>* optional_ = nullptr;
};

}  // namespace quorb

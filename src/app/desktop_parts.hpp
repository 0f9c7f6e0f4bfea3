#pragma once
// What the program takes from the desktop, and only when a start needs it: the window,
// the start-up error box and the command line's message boxes. Qt comes with them.
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "sealing/operations/settings.hpp"
#include "support/operation_io.hpp"

namespace quorb {

class DesktopParts {
  public:
    virtual ~DesktopParts() = default;
    // The main window until it is closed; without a desktop, the reason on the error
    // stream and status 1.
    virtual int open_window(const Settings& config, const std::optional<std::string>& file) = 0;
    // The start-up error box, when a desktop is there.
    virtual void show_error_on_desktop(const std::string& message) = 0;
    // Message boxes when a desktop can be reached, else the terminal.
    virtual DialogService cli_dialog_service(std::ostream& err) = 0;
};

// The parts made with Qt. `argc` and `argv` must outlive them (Qt's application keeps
// them).
std::unique_ptr<DesktopParts> make_desktop_parts(int& argc, char** argv);

// The parts as this build gets them: loaded with the window's library at the first
// call, or linked into the program. nullptr, with the reason in `why`, when they
// cannot be had.
std::unique_ptr<DesktopParts> load_desktop_parts(int& argc, char** argv, std::string& why);

// The name the window's library exports its maker under:
// DesktopParts* (int* argc, char** argv), nullptr on failure; the caller owns the parts.
inline constexpr const char* DESKTOP_PARTS_ENTRY = "quorb_make_desktop_parts";

}  // namespace quorb

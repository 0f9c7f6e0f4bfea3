// The desktop parts from the window's library, loaded at the first need: a start for
// the command line loads neither it nor Qt's libraries.
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "app/desktop_parts.hpp"
#include "support/platform/shared_module.hpp"

namespace quorb {
namespace {

namespace fs = std::filesystem;

// The parts, with the library that holds their code: freed before it is unloaded.
class ModuleParts final : public DesktopParts {
  public:
    ModuleParts(SharedModule module, std::unique_ptr<DesktopParts> parts)
        : module_(std::move(module)), parts_(std::move(parts)) {}

    int open_window(const Settings& config, const std::optional<std::string>& file) override {
        return parts_->open_window(config, file);
    }
    void show_error_on_desktop(const std::string& message) override {
        parts_->show_error_on_desktop(message);
    }
    DialogService cli_dialog_service(std::ostream& err) override {
        return parts_->cli_dialog_service(err);
    }

  private:
    SharedModule module_;
    std::unique_ptr<DesktopParts> parts_;
};

// Beside the program in a build folder; in the library folder once installed.
std::vector<fs::path> module_places() {
    const fs::path program = running_program_file();
    if (program.empty()) return {};
    const fs::path folder = program.parent_path();
    return {folder / QUORB_WINDOW_MODULE,
            (folder / QUORB_WINDOW_MODULE_FROM_PROGRAM / QUORB_WINDOW_MODULE).lexically_normal()};
}

}  // namespace

std::unique_ptr<DesktopParts> load_desktop_parts(int& argc, char** argv, std::string& why) {
    const std::vector<fs::path> places = module_places();
    for (const fs::path& place : places) {
        std::error_code ec;
        if (!fs::exists(place, ec)) continue;
        try {
            SharedModule module(place);
            using Maker = DesktopParts* (*)(int*, char**);
            const auto make = reinterpret_cast<Maker>(module.symbol(DESKTOP_PARTS_ENTRY));
            std::unique_ptr<DesktopParts> parts(make ? make(&argc, argv) : nullptr);
            if (!parts) {
                why = place.string() + " is not this program's window library";
                return nullptr;
            }
            return std::make_unique<ModuleParts>(std::move(module), std::move(parts));
        } catch (const std::exception& e) {
            why = e.what();
            return nullptr;
        }
    }
    why = "its library " QUORB_WINDOW_MODULE " is missing";
    if (!places.empty()) why += " (looked for " + places.back().string() + ")";
    return nullptr;
}

}  // namespace quorb

// The desktop parts made with Qt: one application object, made at the first need.
#include <QApplication>
#include <iostream>
#include <memory>

#include "app/cli_dialogs.hpp"
#include "app/desktop_parts.hpp"
#include "app/desktop_session.hpp"
#include "app/window/launch_gui.hpp"
#include "desktop/desktop_application.hpp"
#include "desktop/display_probe.hpp"
#include "desktop/system_look.hpp"

namespace quorb {
namespace {

class QtDesktopParts final : public DesktopParts {
  public:
    QtDesktopParts(int& argc, char** argv) : argc_(argc), argv_(argv) {}

    int open_window(const Settings& config, const std::optional<std::string>& file) override {
        // Without a display Qt would end the process with a core dump.
        const DesktopCheck desktop = check_window_platform();
        if (!desktop.available) {
            std::cout.flush();
            std::cerr << "Cannot open the window: it needs a desktop, and none can be reached "
                         "here ("
                      << desktop.reason
                      << "). The command line works without one: QUORB_Encryptor cli <mode> <file> "
                         "--user <name> (QUORB_Encryptor cli -h lists the modes).\n";
            return 1;
        }
        ensure_gui();
        return launch_gui(config, file);
    }

    void show_error_on_desktop(const std::string& message) override {
        quorb::show_error_on_desktop(argc_, argv_, message);
    }

    DialogService cli_dialog_service(std::ostream& err) override {
        return make_cli_dialog_service([this] { ensure_gui(); }, err);
    }

  private:
    // Only the window and desktop dialogs need the application object.
    void ensure_gui() {
        if (application_) return;
        follow_system_dark_mode();
        application_ = std::make_unique<QApplication>(argc_, argv_);
        prepare_desktop_application(ENCRYPTOR_DESKTOP_ID);
    }

    int& argc_;
    char** argv_;
    std::unique_ptr<QApplication> application_;
};

}  // namespace

std::unique_ptr<DesktopParts> make_desktop_parts(int& argc, char** argv) {
    return std::make_unique<QtDesktopParts>(argc, argv);
}

}  // namespace quorb

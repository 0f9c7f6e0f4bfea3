#include "app/desktop_session.hpp"

#include <QApplication>
#include <filesystem>
#include <system_error>

#include "desktop/desktop_application.hpp"
#include "desktop/system_look.hpp"
#include "support/paths.hpp"

namespace quorb {

void show_error_on_desktop(int& argc, char** argv, const std::string& message) {
    if (!desktop_available()) return;
    follow_system_dark_mode();
    QApplication application(argc, argv);
    prepare_desktop_application(ENCRYPTOR_DESKTOP_ID);
    show_startup_error(QString::fromStdString(message));
}

bool starts_window(const std::vector<std::string>& args) {
    return args.empty() || args[0] != "cli";
}

std::optional<std::string> file_named_at_start(const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "gui" || args[0] == "cli") return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_from_utf8(args[0]), ec)) return std::nullopt;
    return args[0];
}

}  // namespace quorb

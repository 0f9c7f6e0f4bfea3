/*
 * Shows one error message through a QApplication that lives only for the call.
 */
#include "app/desktop_session.hpp"

#include <QApplication>

#include "desktop/desktop_application.hpp"
#include "desktop/system_look.hpp"

namespace quorb {

void show_error_on_desktop(int& argc, char** argv, const std::string& message) {
    // Checked first, since constructing QApplication without a display would end the process.
    if (!desktop_available()) return;
    follow_system_dark_mode();
    QApplication application(argc, argv);
    prepare_desktop_application(ENCRYPTOR_DESKTOP_ID);
    show_startup_error(QString::fromStdString(message));
}

}  // namespace quorb

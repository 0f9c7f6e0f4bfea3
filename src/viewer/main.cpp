// Tallyglass: shows an image container's metadata record and its history.
#include <QApplication>
#include <QWidget>
#include <iostream>

#include "desktop/desktop_application.hpp"
#include "desktop/display_probe.hpp"
#include "desktop/system_look.hpp"
#include "support/platform/environment.hpp"
#include "support/platform/process.hpp"
#include "viewer/blockchain_viewer_gui.hpp"

int main(int argc, char** argv) {
    quorb::keep_secrets_out_of_core_dumps();
    quorb::share_memory_arenas_between_threads();
    // Without a display Qt would end the process with a core dump.
    const quorb::DesktopCheck desktop = quorb::check_window_platform();
    if (!desktop.available) {
        std::cerr << "Tallyglass cannot open its window: it needs a desktop, and none can be "
                     "reached here ("
                  << desktop.reason << ").\n";
        return 1;
    }
    quorb::follow_system_dark_mode();
    QApplication app(argc, argv);
    quorb::prepare_desktop_application(quorb::TALLYGLASS_DESKTOP_ID);
    QWidget root;
    // The main program keeps its receipts beside its settings; the viewer only reads them.
    quorb::BlockchainViewerGUI gui(&root, {}, quorb::settings_folder());
    root.show();
    quorb::open_file_given_at_start(gui, QApplication::arguments());
    app.exec();
    return 0;
}

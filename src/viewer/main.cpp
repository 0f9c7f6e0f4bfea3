// Tallyglass: shows an image container's metadata record and its history.
#include <QApplication>
#include <QWidget>

#include "desktop/desktop_application.hpp"
#include "support/platform_process.hpp"
#include "viewer/blockchain_viewer_gui.hpp"

int main(int argc, char** argv) {
    quorb::keep_secrets_out_of_core_dumps();
    QApplication app(argc, argv);
    quorb::prepare_desktop_application(quorb::TALLYGLASS_DESKTOP_ID);
    QWidget root;
    quorb::BlockchainViewerGUI gui(&root);
    root.show();
    quorb::open_file_given_at_start(gui, QApplication::arguments());
    app.exec();
    return 0;
}

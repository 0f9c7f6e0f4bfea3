// Tallyglass: shows an image container's metadata record and its history.
#include <QApplication>
#include <QWidget>

#include "viewer/blockchain_viewer_gui.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget root;
    quorb::BlockchainViewerGUI gui(&root);
    root.show();
    app.exec();
    return 0;
}

// Opens the viewer, loads a container as the "ブロックチェーン表示" button does, and
// saves what the display shows: viewer_screenshot <container.png> <output.png> [table]
// [receipt text] (with "table", the table of the history instead of the JSON view; with a
// receipt, that receipt pasted and checked). Receipts are read where the main program
// keeps them.
// Used to look at the layout and the fonts on a real display (Xvfb included).
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "support/platform/environment.hpp"
#include "viewer/blockchain_viewer_gui.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString output = QString::fromLocal8Bit(argv[2]);
    QWidget root;
    quorb::BlockchainViewerGUI gui(&root,
                                   quorb::ViewerDialogs{
                                       [](const QString& title, const QString& message) {
                                           std::fprintf(stderr, "%s: %s\n", qPrintable(title),
                                                        qPrintable(message));
                                       },
                                       {},
                                   },
                                   quorb::settings_base_folder() / "QUORB_Encryptor");
    gui.set_file_path(QString::fromLocal8Bit(argv[1]));
    root.show();
    root.findChild<QPushButton*>(QStringLiteral("load_button"))->click();
    if (argc > 3 && QString::fromLocal8Bit(argv[3]) == QStringLiteral("table")) {
        root.findChild<QTabWidget*>(QStringLiteral("views"))->setCurrentIndex(1);
    }
    if (argc > 4) {
        QTimer::singleShot(1000, [&] {
            root.findChild<QLineEdit*>(QStringLiteral("pasted_receipt"))
                ->setText(QString::fromUtf8(argv[4]));
            root.findChild<QPushButton*>(QStringLiteral("check_receipt_button"))->click();
        });
    }
    QTimer::singleShot(1500, [&] {
        root.screen()->grabWindow(0).save(output);  // the whole screen, as the server has it
        QApplication::quit();
    });
    return QApplication::exec();
}

// Shows the main window with a few log entries and saves a picture of it:
// window_screenshot <output.png>. Used to look at the layout on a real display.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/window/quorb_encryptor_gui.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString output = QString::fromLocal8Bit(argv[1]);
    QWidget root;
    quorb::WindowDialogs none;
    quorb::QUORBEncryptorGUI gui(root, quorb::Settings{}, quorb::WindowOperations{}, none);
    gui.choose_file(QStringLiteral("/home/user/documents/報告書.pdf"));
    gui.log(QStringLiteral(
        "暗号化を開始しました。\nEncryption completed: /home/user/documents/報告書.png\n"
        "暗号化が完了しました。"));
    root.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("secret"));
    root.findChild<QLineEdit*>(QStringLiteral("memo"))->setText(QStringLiteral("四半期報告"));
    // One task still running, so the progress row shows.
    gui.run_task(
        [](const quorb::OperationContext&) { std::this_thread::sleep_for(std::chrono::hours(1)); },
        "GUI_USER");
    root.show();
    QTimer::singleShot(1500, [&] {
        root.grab().save(output);
        std::_Exit(0);  // the running task is never waited for
    });
    return QApplication::exec();
}

// Shows the main window and saves a picture of the whole screen, to look at the layout
// on a real display (Xvfb included):
//   window_screenshot <output.png>                 two running tasks and a few log lines
//   window_screenshot <output.png> refused <dir>   a restored file sealed next to its own
//                                                  container, refused with its dialog open
//   window_screenshot <output.png> preview <png>   the preview line of a chosen file
//   window_screenshot <output.png> unseal <png>    its unseal, with the dialog it ends in
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "app/window/quorb_encryptor_gui.hpp"
#include "sealing/operations.hpp"

namespace {

void save_screen_after(QWidget& root, int milliseconds, const QString& output) {
    QTimer::singleShot(milliseconds, [&root, output] {
        root.screen()->grabWindow(0).save(output);
        std::_Exit(0);  // running tasks and open dialogs are never waited for
    });
}

void show_running_tasks(quorb::QUORBEncryptorGUI& gui, QWidget& root) {
    gui.choose_file(QStringLiteral("/home/user/documents/報告書.pdf"));
    gui.log(QStringLiteral(
        "暗号化を開始しました。\nEncryption completed: /home/user/documents/報告書.png\n"
        "暗号化が完了しました。"));
    root.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("secret"));
    root.findChild<QLineEdit*>(QStringLiteral("memo"))->setText(QStringLiteral("四半期報告"));
    // Two tasks still running, so their rows show: a seal and an unseal, each
    // reporting its way through a 2 GB file at its own pace.
    auto slow_task = [](std::uint64_t bytes_per_tick, const char* phase) {
        return [bytes_per_tick, phase](const quorb::OperationContext& ctx) -> quorb::TaskResult {
            constexpr std::uint64_t size = 2'000'000'000;
            for (std::uint64_t done = 0;; done = std::min(size, done + bytes_per_tick)) {
                ctx.progress.step(phase, done, size);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        };
    };
    gui.run_task(
        slow_task(40'000'000, "read file"), "GUI_USER", std::nullopt,
        {QStringLiteral("報告書.pdf"), QStringLiteral("暗号化"), quorb::OperationKind::seal});
    gui.run_task(
        slow_task(90'000'000, "read image"), "GUI_USER", std::nullopt,
        {QStringLiteral("議事録.png"), QStringLiteral("復号"), quorb::OperationKind::unseal});
}

// big2.txt sealed into big2.png and restored as big2.txt_decrypted, all from the
// command line's operations; the window is then asked to seal the restored file.
void refuse_a_reseal(quorb::QUORBEncryptorGUI& gui, QWidget& root, const QString& folder) {
    const QString input = QDir(folder).filePath(QStringLiteral("big2.txt"));
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly)) std::exit(1);
        file.write("big2\n");
    }
    std::ostringstream quiet;
    quorb::Settings config;
    quorb::OperationContext ctx{config, "alice", quorb::OutputSink{quiet, quiet}, {}};
    quorb::cli_encrypt(input.toStdString(), "pw", "", ctx);
    const QString container = QDir(folder).filePath(QStringLiteral("big2.png"));
    quorb::cli_decrypt(container.toStdString(), "pw", "", ctx);
    gui.choose_file(QDir(folder).filePath(QStringLiteral("big2.txt_decrypted")));
    root.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("pw"));
    QTimer::singleShot(
        300, [&root] { root.findChild<QPushButton*>(QStringLiteral("encrypt_button"))->click(); });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString output = QString::fromLocal8Bit(argv[1]);
    const QString scenario = argc > 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString argument = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QWidget root;
    quorb::QUORBEncryptorGUI gui(root, quorb::Settings{}, quorb::sealing_operations(),
                                 quorb::message_box_dialogs(&root));
    root.move(0, 0);
    root.show();
    if (scenario == QStringLiteral("refused")) {
        refuse_a_reseal(gui, root, argument);
    } else if (scenario == QStringLiteral("preview")) {
        gui.choose_file(argument);
    } else if (scenario == QStringLiteral("unseal")) {
        gui.choose_file(argument);
        root.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("pw"));
        QTimer::singleShot(300, [&root] {
            root.findChild<QPushButton*>(QStringLiteral("decrypt_button"))->click();
        });
    } else {
        show_running_tasks(gui, root);
    }
    save_screen_after(root, 2500, output);
    return QApplication::exec();
}

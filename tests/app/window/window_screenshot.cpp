// Shows the main window with a few log entries and saves a picture of it:
// window_screenshot <output.png>. Used to look at the layout on a real display.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <algorithm>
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
    // Two tasks still running, so their rows show: a seal and an unseal, each
    // reporting its way through a 2 GB file at its own pace.
    auto slow_task = [](std::uint64_t bytes_per_tick, const char* phase) {
        return [bytes_per_tick, phase](const quorb::OperationContext& ctx) {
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
    root.show();
    QTimer::singleShot(2500, [&] {
        root.grab().save(output);
        std::_Exit(0);  // the running task is never waited for
    });
    return QApplication::exec();
}

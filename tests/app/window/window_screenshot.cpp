// Shows the main window and saves a picture of the whole screen, to look at the layout
// on a real display (Xvfb included):
//   window_screenshot <output.png>                 two running tasks and a few log lines
//   window_screenshot <output.png> refused <dir>   a restored file sealed next to its own
//                                                  container, refused with its dialog open
//   window_screenshot <output.png> preview <png>   the preview line of a chosen file
//   window_screenshot <output.png> confirm <dir>   a seal's password confirmation, mistyped
//   window_screenshot <output.png> reseal <dir>    the question before sealing over a container
//   window_screenshot <output.png> overwrite <dir> the unseal's question before its work
//   window_screenshot <output.png> tampered <dir>  the preview line of a rewritten history
//   window_screenshot <output.png> repair <dir>    the box after unsealing a repaired container
//   window_screenshot <output.png> hint <dir>      a password the format cannot take
//   window_screenshot <output.png> unseal <png>    its unseal, with the dialog it ends in
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "app/window/quorb_encryptor_gui.hpp"
#include "codec_support/whole_container.hpp"
#include "codec_support/whole_payload.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/operations/operations.hpp"
#include "support/file_io.hpp"
#include "support/utf8.hpp"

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

QString write_file(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::exit(1);
    file.write(bytes);
    return path;
}

// Seals `name` (holding `bytes`) in `folder` as the command line does, keeping the file,
// and unseals it once; returns the container's path.
QString sealed_and_unsealed(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString input = write_file(folder, name, bytes);
    std::ostringstream quiet;
    quorb::Settings keep;
    keep.delete_original = false;
    keep.overwrite_confirm = false;
    quorb::OperationContext alice{keep, "alice", quorb::OutputSink{quiet, quiet}, {}};
    quorb::cli_encrypt(input.toStdString(), "pw", "初回", alice);
    const QString container =
        QDir(folder).filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".png"));
    quorb::OperationContext bob{keep, "bob", quorb::OutputSink{quiet, quiet}, {}};
    quorb::cli_decrypt(container.toStdString(), "pw", "確認", bob);
    return container;
}

QLineEdit* field(QWidget& root, const char* name) {
    return root.findChild<QLineEdit*>(QLatin1String(name));
}

void click_after(QWidget& root, int milliseconds, const char* button) {
    QTimer::singleShot(milliseconds, [&root, button] {
        root.findChild<QPushButton*>(QLatin1String(button))->click();
    });
}

// Types `text` into the open password confirmation; accepts it when `accept`.
void retype_after(int milliseconds, const QString& text, bool accept) {
    QTimer::singleShot(milliseconds, [text, accept] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        if (auto* again = dialog->findChild<QLineEdit*>(QStringLiteral("password_again"))) {
            again->setText(text);
        }
        if (accept) dialog->accept();
    });
}

// Rewrites the memo of the container's first record, keeping its crypto section.
void tamper_with_history(const QString& container) {
    std::ostringstream quiet;
    const auto [payload, extension] = quorb::load_data(container.toStdString(), quiet);
    const auto parts = quorb::split_payload(payload);
    quorb::Blockchain chain =
        quorb::Blockchain::from_json(quorb::decode_utf8_strict(parts->chain_section));
    chain.chain[0].memo = "書き換え";
    quorb::save_binary_as_png(quorb::assemble_payload(parts->crypto_section, chain.to_json()),
                              container.toStdString(), extension);
}

// Returns the delay after which the screen is saved.
int play(const QString& scenario, const QString& folder, quorb::QUORBEncryptorGUI& gui,
         QWidget& root) {
    const QByteArray report = QByteArrayLiteral("quarterly numbers\n").repeated(20000);
    if (scenario == QStringLiteral("confirm")) {
        gui.choose_file(write_file(folder, QStringLiteral("報告書.pdf"), report));
        field(root, "password")->setText(QStringLiteral("Summer-2027"));
        click_after(root, 300, "encrypt_button");
        retype_after(800, QStringLiteral("Sumer-20277"), false);
        return 2000;
    }
    if (scenario == QStringLiteral("reseal")) {
        sealed_and_unsealed(folder, QStringLiteral("報告書.pdf"), report);
        gui.choose_file(QDir(folder).filePath(QStringLiteral("報告書.pdf")));
        field(root, "password")->setText(QStringLiteral("other"));
        click_after(root, 300, "encrypt_button");
        retype_after(800, QStringLiteral("other"), true);
        return 2500;
    }
    if (scenario == QStringLiteral("overwrite")) {
        gui.choose_file(sealed_and_unsealed(folder, QStringLiteral("議事録.txt"), report));
        field(root, "password")->setText(QStringLiteral("pw"));
        click_after(root, 300, "decrypt_button");
        return 2000;
    }
    if (scenario == QStringLiteral("tampered")) {
        const QString container = sealed_and_unsealed(folder, QStringLiteral("契約書.txt"), report);
        tamper_with_history(container);
        gui.choose_file(container);
        return 2000;
    }
    if (scenario == QStringLiteral("repair")) {
        const QString container = sealed_and_unsealed(folder, QStringLiteral("図面.bin"), report);
        QFile::remove(QDir(folder).filePath(QStringLiteral("図面.bin_decrypted")));
        quorb::Bytes bytes = quorb::read_file(container.toStdString());
        bytes[bytes.size() / 2] ^= 0x01;  // one damaged byte, which the parity repairs
        quorb::write_file_atomic(container.toStdString(), bytes);
        gui.choose_file(container);
        field(root, "password")->setText(QStringLiteral("pw"));
        click_after(root, 300, "decrypt_button");
        return 3500;
    }
    if (scenario == QStringLiteral("hint")) {
        gui.choose_file(write_file(folder, QStringLiteral("memo.txt"), report));
        field(root, "password")->setText(QStringLiteral("ひみつ2027"));
        QTimer::singleShot(300, [&root] {
            QPushButton* seal = root.findChild<QPushButton*>(QStringLiteral("encrypt_button"));
            QToolTip::showText(seal->mapToGlobal(QPoint(10, seal->height())), seal->toolTip(),
                               seal);
        });
        return 1500;
    }
    return -1;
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
    int delay = 2500;
    if (scenario == QStringLiteral("refused")) {
        refuse_a_reseal(gui, root, argument);
        retype_after(800, QStringLiteral("pw"), true);
    } else if (scenario == QStringLiteral("preview")) {
        gui.choose_file(argument);
    } else if (scenario == QStringLiteral("unseal")) {
        gui.choose_file(argument);
        root.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("pw"));
        QTimer::singleShot(300, [&root] {
            root.findChild<QPushButton*>(QStringLiteral("decrypt_button"))->click();
        });
    } else if (const int played = play(scenario, argument, gui, root); played >= 0) {
        delay = played;
    } else {
        show_running_tasks(gui, root);
    }
    save_screen_after(root, delay, output);
    return QApplication::exec();
}

// The main window's batch path on the offscreen platform, with the real operations:
// batch_benchmark seal|unseal FOLDER [PARALLEL WORKERS] seals (or unseals) every file
// at the top of FOLDER as one batch, the way the window's button starts it, and prints
// the files, the wall time from the click to the summary, the longest time the event
// loop went without running meanwhile, and the summary's headline. Without PARALLEL
// the window's own pace for this machine is used. Peak memory is measured from outside.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/window/batch_summary.hpp"
#include "app/window/quorb_encryptor_gui.hpp"
#include "app/window/window_dialogs.hpp"
#include "app/window/window_operations.hpp"
#include "support/paths.hpp"
#include "support/platform/process.hpp"

using namespace quorb;

int main(int argc, char** argv) {
    share_memory_arenas_between_threads();  // as the program's start-up does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: batch_benchmark seal|unseal FOLDER [PARALLEL WORKERS]\n");
        return 2;
    }
    const bool seal = std::string(argv[1]) == "seal";
    const QString folder = QString::fromLocal8Bit(argv[2]);

    bool ended = false;
    QString headline;
    WindowDialogs dialogs;
    auto say = [](const QString& title, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    };
    dialogs.info = say;
    dialogs.error = say;
    dialogs.warning = say;
    dialogs.question = [](const QString&, const QString&) { return false; };
    dialogs.done = [](const QString&, const QString&, const CompletedFile&) {};
    dialogs.open_file = [](const QString&) { return QString(); };
    dialogs.open_files = [](const QString&) { return QStringList(); };
    dialogs.confirm_password = [](const QString& first) { return std::optional<QString>(first); };
    dialogs.settle_clash = [](const QString&, std::size_t) { return ClashAnswer{false, true}; };
    dialogs.batch_summary = [&](const BatchSummary& summary) {
        headline = summary.headline;
        ended = true;
    };
    QWidget root;
    const Settings config;  // the defaults, as a first start writes them
    QUORBEncryptorGUI gui(root, config, sealing_operations(), dialogs);
    if (argc >= 5) {
        gui.set_batch_pace({static_cast<std::size_t>(std::atoi(argv[3])),
                            static_cast<std::size_t>(std::atoi(argv[4]))});
    }
    root.show();
    gui.choose_files({folder});
    const std::size_t files = gui.selected_files().size();
    if (files < 2) {
        std::fprintf(stderr, "a batch needs at least two files in %s\n", argv[2]);
        return 2;
    }
    root.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("bench-pw"));

    // A timer that should run every 10 ms: the longest gap between two runs is the
    // longest the event loop was kept from running.
    QElapsedTimer since_tick;
    qint64 longest_gap = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest_gap = std::max(longest_gap, since_tick.restart());
        if (ended) app.quit();
    });

    QElapsedTimer wall;
    QTimer::singleShot(0, [&] {
        wall.start();
        since_tick.start();
        tick.start();
        root.findChild<QPushButton*>(seal ? QStringLiteral("encrypt_button")
                                          : QStringLiteral("decrypt_button"))
            ->click();
    });
    QApplication::exec();
    std::printf("files %zu\nseconds %.3f\nlongest_event_loop_gap_ms %lld\nsummary %s\n", files,
                wall.elapsed() / 1000.0, static_cast<long long>(longest_gap), qPrintable(headline));
    return 0;
}

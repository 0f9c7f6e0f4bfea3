// The window with the real seal, unseal, chain check and metadata reader.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <sstream>

#include "codec_support/whole_container.hpp"
#include "codec_support/whole_payload.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/operations/operations.hpp"
#include "support/error.hpp"
#include "support/utf8.hpp"
#include "window_harness.hpp"

using namespace quorb;
using namespace quorb::testing;

namespace {

// The container's history as the listing prints it.
std::string history_of(const QString& container) {
    // Both ends of the sink are this one stream, so the result holds whatever the listing prints
    // to either. The user name is empty and the dialog service has no callbacks set here, which is
    // enough for an operation that just lists records.
    std::ostringstream out;
    const Settings config;
    const OperationContext ctx{config, "", OutputSink{out, out}, DialogService{}};
    tallyglass(container.toStdString(), ctx);
    return out.str();
}

// Changes the memo of the container's first record, as someone rewriting the history
// would: the crypto section stays, the chain check fails.
void tamper_with_history(const QString& container) {
    // load_data wants a stream for its messages; they are collected here and dropped, so they
    // never reach the test's output.
    std::ostringstream ignored;
    const auto [payload, extension] = load_data(container.toStdString(), ignored);
    const auto parts = split_payload(payload);
    // QVERIFY returns from the function it stands in. A failure here is recorded and leaves this
    // helper, but the calling test goes on with the container unchanged, so its later preview
    // check fails as well.
    QVERIFY(parts.has_value());
    Blockchain chain = Blockchain::from_json(decode_utf8_strict(parts->chain_section));
    // The container needs at least one record, or there is no element 0 to change. Just the memo
    // is assigned between parsing and writing. The extension loaded above goes back in with the
    // payload, so a later unseal still restores under the same name.
    chain.chain[0].memo = "rewritten";
    save_binary_as_png(assemble_payload(parts->crypto_section, chain.to_json()),
                       container.toStdString(), extension);
}

// Every file of a folder with its bytes: what "left as it was" is checked against.
std::map<QString, QByteArray> folder_contents(const QString& folder) {
    // Keyed by name, so two snapshots compare equal whatever order the folder lists its entries
    // in. Hidden entries are included, so a temporary file left behind adds a key and makes the
    // comparison fail, just as a changed byte does.
    std::map<QString, QByteArray> contents;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        contents[name] = read(QDir(folder).filePath(name));
    }
    return contents;
}

// The size has to be a multiple of 4: the buffer starts uninitialized and is filled in whole
// 32-bit words. The callers pass 200000 (50000 words), 1 << 20 (262144 words) and 4 << 20 (1048576
// words). Random content hardly compresses, so the operations have about as much to work through
// as the size says.
QByteArray random_bytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          size / sizeof(quint32));
    return bytes;
}

// Several buffers of work for each phase, so that the bar moves before the end.
constexpr qsizetype kSeveralBuffers = qsizetype{4} << 20;

// The real operations, with a progress hook that, while `holding` is set, keeps the task
// at its first report of work done until it is asked to stop: a stop clicked once the
// bar moves finds the operation under way however fast the machine is.
WindowOperations held_until_stopped(std::shared_ptr<std::atomic<bool>> holding) {
    // Only encrypt and decrypt are wrapped; the remaining operations stay the real ones. The flag
    // is shared with the test, and the lambdas hold their own pointer to it, so the test can
    // switch the holding on and off between two clicks on the same window.
    WindowOperations ops = sealing_operations();
    // The context arrives const, so a copy carries the new hook. The original report callback and
    // the cancellation state are captured from the incoming context, which ties the hook to the
    // task it was called for.
    const auto hold = [holding](const OperationContext& ctx) {
        OperationContext held = ctx;
        held.progress.report = [holding, inner = ctx.progress.report,
                                stop = ctx.progress.cancellation](const ProgressReport& r) {
            // The window's own hook goes first. It is what moves the bar, and wait_until_under_way
            // waits for that movement before the test clicks stop; holding first would leave the
            // bar at zero and both sides waiting until their 20 seconds ran out.
            if (inner) inner(r);
            // A report with nothing done passes through, since a bar at zero does not count as
            // under way. A phase that cannot be stopped passes too, as holding it would wait for a
            // stop that does not apply there.
            if (!*holding || r.done == 0 || !r.stoppable) return;
            // The operation's thread sleeps here in steps of 5 ms while the test's thread stays
            // free to click. The 20 second limit lets the operation run on when no stop comes, so
            // a failing test ends instead of hanging.
            QElapsedTimer waited;
            waited.start();
            while (!stop.requested() && waited.elapsed() < 20000) QThread::msleep(5);
        };
        return held;
    };
    // The captured copy of ops.encrypt is made before the assignment replaces the member, so the
    // wrapper calls the real seal and not itself. The unseal below is wrapped the same way and
    // also passes its result on.
    ops.encrypt = [hold, seal = ops.encrypt](const std::string& path, const std::string& password,
                                             const std::string& memo, const OperationContext& ctx) {
        seal(path, password, memo, hold(ctx));
    };
    ops.decrypt = [hold, unseal = ops.decrypt](const std::string& path, const std::string& password,
                                               const std::string& memo,
                                               const OperationContext& ctx) {
        return unseal(path, password, memo, hold(ctx));
    };
    return ops;
}

// Waits until the task's bar shows that its operation is under way.
bool wait_until_under_way(WindowHarness& window) {
    // qWaitFor runs the event loop between checks, which lets the progress reach the widgets. The
    // bar is looked up anew on each check because it may not exist until the task's row does. A
    // maximum of 0 is Qt's busy indicator and says nothing about progress, so it does not count.
    return QTest::qWaitFor(
        [&] {
            auto* bar = window.root.findChild<QProgressBar*>("task_bar");
            return bar && bar->maximum() > 0 && bar->value() > 0;
        },
        20000);
}

// Call it after wait_until_under_way has returned true: the button must exist, as the lookup's
// result is used unchecked. findChild returns a single match, so the tests that use this run one
// task at a time. They also show the window first, because this is a simulated mouse click on a
// widget.
void click_stop(WindowHarness& window) {
    QTest::mouseClick(window.root.findChild<QPushButton*>("task_stop"), Qt::LeftButton);
}

}  // namespace

// Qt Test runs each private slot as a test of its own, and each builds its own temporary folder
// and window, so no test depends on another. The number given to wait_for_dialogs is a running
// total: a step that ends in one box raises it by one, a question followed by an outcome raises it
// by two, and clearing dialogs.shown starts the count again.
class WindowOperationsTest : public QObject {
    Q_OBJECT

  private slots:
    // The steps build on each other: the container sealed first is listed, checked, unsealed with
    // a wrong and a right password and then unsealed again. The dialog totals and the history at
    // the end depend on that order.
    void seal_check_display_and_unseal_from_the_buttons() {
        QTemporaryDir dir;
        const QString input = dir.filePath("report.txt");
        const QString container = dir.filePath("report.png");
        // The unseal builds this name from the container: its base name, the extension kept inside
        // it and "_decrypted". The restored file therefore does not take the original's name.
        const QString restored = dir.filePath("report.txt_decrypted");
        write(input, "quarterly numbers\n");
        WindowHarness window(sealing_operations());

        // Seal; the default settings delete the input.
        window.fill(input, "pw1", " alice\u3000", "first");
        // The user name is entered with a leading blank and a trailing ideographic space. The
        // history check at the end of the test looks for "alice" in quotes, which fails if either
        // one survives.
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(1));
        // Confirmations are counted apart from the boxes in dialogs.shown, which is why the total
        // stays at one after this seal.
        QCOMPARE(window.dialogs.confirmations, 1);
        // The box says that the original went, and only after its container was checked.
        QCOMPARE(window.dialogs.shown.back(), done_deleting_dialog(input));
        QVERIFY(window.log_text().startsWith("暗号化を開始しました。\n"));
        QVERIFY(window.log_text().contains("Encryption completed: " + container + "\n"));
        QVERIFY(window.log_text().endsWith("暗号化が完了しました。\n"));
        QVERIFY(QFile::exists(container));
        QVERIFY(!QFile::exists(input));
        // The input is gone: the file field names the container to unseal.
        QCOMPARE(window.field("file_path")->text(), container);
        QCOMPARE(window.dialogs.completed.back().path, container);

        // The metadata record with its digest section; no dialog.
        window.click("clear_button");
        window.fill(container, "");
        window.click("metadata_button");
        QVERIFY(window.wait_for_log("メタデータ表示が完了しました。"));
        QVERIFY(window.log_text().startsWith(
            "=== PNG メタデータブラウザ ===\n{\n  \"compressed_length\": "));
        QVERIFY(window.log_text().contains("\"encoder\": \"Halvaren PNG v3\""));
        QVERIFY(window.log_text().contains("\n\n=== 元データSHA-256 ===\n"));
        QCOMPARE(window.dialogs.shown.size(), std::size_t{1});

        // Chain check.
        window.click("clear_button");
        // Clearing empties the log and leaves the fields alone, so the check works on the
        // container still named there. The last unseal of this test relies on the same thing.
        window.click("verify_button");
        QVERIFY(window.wait_for_dialogs(2));
        QVERIFY(window.log_text().contains("ブロックチェーンは整合しています。\n"));
        QVERIFY(window.log_text().endsWith("チェーン検証が完了しました。\n"));
        QCOMPARE(window.dialogs.shown.back(), done_dialog());

        // Wrong password: the unseal's own message, logged and shown; the container
        // passed its check, so the message blames the password alone.
        window.click("clear_button");
        window.fill(container, "wrong", "bob");
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(3));
        const QString wrong =
            "復号に失敗しました。\nパスワードが間違っています（コンテナは検証を通っており、"
            "破損していません）。";
        QVERIFY(window.log_text().startsWith("復号を開始しました。\n"));
        QVERIFY(window.log_text().endsWith("ERROR: " + wrong + "\n"));
        QCOMPARE(window.dialogs.shown.back(), error_dialog(wrong));
        // A failed unseal must leave nothing under the restored name. A leftover would also bring
        // up the overwrite question in the next step and shift the dialog totals.
        QVERIFY(!QFile::exists(restored));

        // Right password.
        window.click("clear_button");
        window.fill(container, "pw1", "bob", "second");
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(4));
        QCOMPARE(window.dialogs.shown.back(), done_dialog());
        QVERIFY(window.log_text().contains("Decryption completed: " + restored + "\n"));
        QCOMPARE(window.dialogs.completed.back().path, restored);
        QVERIFY(window.log_text().endsWith("復号が完了しました。\n"));
        QCOMPARE(read(restored), QByteArray("quarterly numbers\n"));

        // Again: the restored file exists, the question is declined.
        window.click("clear_button");
        // The answer is queued before the click because the question comes up while the test is
        // waiting. The click then yields two boxes, the question at index 4 and the warning at
        // index 5, so the total goes from 4 to 6.
        window.dialogs.answers = {false};
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(6));
        QCOMPARE(window.dialogs.shown[4].kind, QStringLiteral("question"));
        QCOMPARE(window.dialogs.shown[4].text, restored + " は既に存在します。上書きしますか？");
        // Asked before the work: the container was not even checked.
        QCOMPARE(window.log_text(),
                 "復号を開始しました。\nDecryption cancelled by user.\n復号が完了しました。\n");
        QVERIFY(window.log_text().endsWith("復号が完了しました。\n"));
        QCOMPARE(window.dialogs.shown.back(),
                 warning_dialog("上書きを取りやめたため、report.png からは何も復元していません。"));

        // Each record carries the trimmed user name its action started with.
        const std::string history = history_of(container);
        QVERIFY(history.find("\"user\": \"alice\"") != std::string::npos);
        QVERIFY(history.find("\"user\": \"bob\"") != std::string::npos);
        QVERIFY(history.find("\"memo\": \"second\"") != std::string::npos);
    }

    // Sealing a restored file next to its own container is refused before the file
    // is read, with the way forward in the message.
    void resealing_a_restored_file_is_refused_at_once() {
        // The restored big2.txt_decrypted has the base name big2, just like big2.txt, so sealing
        // it aims at the same big2.png. That container holds the extension "txt", and the mismatch
        // with "txt_decrypted" is what the seal refuses.
        QTemporaryDir dir;
        const QString input = dir.filePath("big2.txt");
        const QString container = dir.filePath("big2.png");
        const QString restored = dir.filePath("big2.txt_decrypted");
        write(input, random_bytes(1 << 20));
        auto ops = sealing_operations();
        // The counters are atomic because the hook may run on the task's thread while the test
        // reads them. They are declared before the window, so they are destroyed after it and the
        // references held by the hook stay valid for as long as the window exists.
        std::atomic<int> reports = 0;
        std::atomic<std::uint64_t> furthest = 0;
        ops.encrypt = [&, seal = ops.encrypt](const std::string& path, const std::string& password,
                                              const std::string& memo,
                                              const OperationContext& ctx) {
            OperationContext watched = ctx;
            watched.progress.report = [&, inner = ctx.progress.report](const ProgressReport& r) {
                ++reports;
                furthest = std::max<std::uint64_t>(furthest, r.done);
                if (inner) inner(r);
            };
            seal(path, password, memo, watched);
        };
        WindowHarness window(ops);
        window.fill(input, "pw");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(1));
        window.fill(container, "pw");
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(2));
        QVERIFY(QFile::exists(restored));
        const auto before = folder_contents(dir.path());

        // The first seal went through the same wrapper and has already counted its reports. From
        // zero, the checks below speak for the refused seal alone: not a single progress report
        // means that it was turned down before its work began.
        reports = 0;
        furthest = 0;
        window.gui->clear_log();
        window.fill(restored, "pw");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(3));
        const QString refusal =
            "Not sealed: '" + container +
            "' already holds a sealed file with the extension 'txt', not the extension "
            "'txt_decrypted'; it was left as it is. If this is the file sealed there, rename it "
            "to 'big2.txt' and seal it again; otherwise move it to another folder or give it "
            "another base name";
        QCOMPARE(window.dialogs.shown.back(),
                 error_dialog("暗号化を完了できませんでした。\n\n詳細: " + refusal));
        QCOMPARE(reports.load(), 0);
        QCOMPARE(furthest.load(), std::uint64_t{0});
        QVERIFY(folder_contents(dir.path()) == before);
    }

    // A restore whose container could not take its record is a warning, not a success
    // and not a failed unseal: the file is there.
    void restore_without_a_record_is_a_warning() {
        QTemporaryDir dir;
        const QString input = dir.filePath("h.txt");
        const QString container = dir.filePath("h.png");
        write(input, "kept");
        auto ops = sealing_operations();
        ops.decrypt = [](const std::string&, const std::string&, const std::string&,
                         const OperationContext&) -> int {
            throw Error(
                "The file was restored to 'h.txt_decrypted', but the container 'h.png' "
                "could not be updated with its new history record and keeps its earlier "
                "content: its history cannot take the new record (x)",
                ErrorKind::restored_unrecorded);
        };
        WindowHarness window(ops);
        window.fill(input, "pw");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(1));
        window.gui->clear_log();
        window.fill(container, "pw");
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(2));
        QCOMPARE(window.dialogs.shown.back(),
                 warning_dialog("h.png からファイルを復元しましたが、履歴に記録できませんでした。"
                                "コンテナは元のままです（詳細はログを参照）。"));
        QVERIFY(window.log_text().contains("Warning: The file was restored to 'h.txt_decrypted'"));
        QVERIFY(!window.log_text().contains("ERROR: "));
    }

    // Sealing as alice and unsealing as bob gives the container two records, the last one a
    // Decrypt by bob. The expected texts below rest on that. They stop right after the user name
    // because the time that follows differs from run to run.
    void preview_line_says_what_a_png_is() {
        QTemporaryDir dir;
        const QString input = dir.filePath("preview.txt");
        const QString container = dir.filePath("preview.png");
        write(input, "x");
        WindowHarness window(sealing_operations());
        auto* preview = window.root.findChild<QLabel*>("file_preview");
        window.fill(input, "pw", "alice");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(1));
        window.fill(container, "pw", "bob");
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(2));

        const QString plain = dir.filePath("photo.png");
        QImage(4, 4, QImage::Format_RGB32).save(plain);
        const std::pair<QString, QString> cases[] = {
            {container, "暗号化コンテナ：履歴 2 件（整合しています）、最終操作 Decrypt（bob、"},
            {plain, "暗号化コンテナではありません（復号できません）。"},
            {dir.filePath("missing.png"), "ファイルが見つかりません。"},
        };
        for (const auto& [path, expected] : cases) {
            // Setting the text is all it takes to start the preview; no button is pressed. The
            // line is filled in later, so the test polls for up to 5 seconds and prints the text
            // it found when the expected one does not come.
            window.field("file_path")->setText(path);
            QVERIFY2(QTest::qWaitFor([&] { return preview->text().startsWith(expected); }, 5000),
                     qPrintable(preview->text()));
            // isHidden tells whether the label itself was hidden. isVisible would also be false
            // when its window has not been shown, and this test does not show it.
            QVERIFY(!preview->isHidden());
        }
        window.field("file_path")->setText(container);
        QVERIFY(QTest::qWaitFor([&] { return preview->text().contains("(UTC"); }, 5000));
        // The seal deleted this file under the default settings, yet the line is hidden here,
        // while the missing .png above gets a message. The field also leaves the container's path
        // this way, so setting it again after the tampering is a real change of text.
        window.field("file_path")->setText(input);
        QVERIFY(QTest::qWaitFor([&] { return preview->isHidden(); }, 5000));
        QVERIFY(window.dialogs.shown.size() == 2);

        // A rewritten record: the line says so, without the password.
        tamper_with_history(container);
        window.field("file_path")->setText(container);
        const QString broken =
            "暗号化コンテナ：履歴 2 件（不整合：改ざん・破損のおそれ）、最終操作 "
            "Decrypt（bob、";
        QVERIFY2(QTest::qWaitFor([&] { return preview->text().startsWith(broken); }, 5000),
                 qPrintable(preview->text()));

        // Unsealing it says so in its outcome, and restores the file all the same.
        QFile::remove(dir.filePath("preview.txt_decrypted"));
        // The file restored earlier was removed just above. With it still there the unseal would
        // first ask about overwriting, and the third box would be that question instead of the
        // outcome.
        window.fill(container, "pw", "carol");
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(3));
        QCOMPARE(window.dialogs.shown.back().kind, QStringLiteral("warning"));
        QVERIFY2(
            window.dialogs.shown.back().text.contains("の履歴（ブロックチェーン）は壊れています"),
            qPrintable(window.dialogs.shown.back().text));
        QCOMPARE(read(dir.filePath("preview.txt_decrypted")), QByteArray("x"));
    }

    // An ordinary picture given to the unseal: one error, in Japanese, with no word of an
    // error-correction attempt before it.
    void unsealing_a_plain_picture_is_one_clear_error() {
        QTemporaryDir dir;
        const QString plain = dir.filePath("photo.png");
        QImage(4, 4, QImage::Format_RGB32).save(plain);
        WindowHarness window(sealing_operations());
        window.fill(plain, "pw");
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(1));
        // A second box could still arrive after the first. The wait keeps the event loop running
        // for another 100 ms, so that the count of one below means something.
        QTest::qWait(100);
        QCOMPARE(window.dialogs.shown.size(), std::size_t{1});
        QCOMPARE(window.dialogs.shown[0].kind, QStringLiteral("error"));
        QVERIFY2(window.dialogs.shown[0].text.startsWith(
                     "このファイルは暗号化コンテナではないため、読み取れません。\n\n詳細: "),
                 qPrintable(window.dialogs.shown[0].text));
        QVERIFY(!window.log_text().contains("Warning"));
    }

    // A seal over a container asks first, saying what the container holds; No (the
    // default) leaves container and file as they were.
    void sealing_over_a_container_asks_first() {
        QTemporaryDir dir;
        const QString input = dir.filePath("twice.txt");
        const QString container = dir.filePath("twice.png");
        write(input, "first");
        Settings keep;
        // The input has to survive the first seal, since the same path is written and sealed again
        // further down.
        keep.delete_original = false;
        WindowHarness window(sealing_operations(), keep);
        window.fill(input, "pw", "alice");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(1));
        const auto before = folder_contents(dir.path());

        // The new content is written after the snapshot, so twice.txt differs from it by the
        // test's own doing. That is why the name is erased from both maps before they are
        // compared; the container and everything else must match byte for byte.
        write(input, "second");
        window.fill(input, "other", "bob");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(3));
        // The reference is used only up to the next click. Boxes added after that can move the
        // list's elements.
        const ShownDialog& question = window.dialogs.shown[1];
        QCOMPARE(question.kind, QStringLiteral("question"));
        QCOMPARE(question.title, QStringLiteral("暗号化済みの内容の置き換え"));
        QVERIFY2(question.text.startsWith(QDir::toNativeSeparators(container) +
                                          " には暗号化されたファイルがすでに入っています（履歴 1 "
                                          "件、最終操作 Encrypt（alice、"),
                 qPrintable(question.text));
        QCOMPARE(window.dialogs.shown[2],
                 warning_dialog("置き換えを取りやめたため、twice.txt を暗号化しませんでした。"
                                "コンテナもファイルもそのままです。"));
        auto after = folder_contents(dir.path());
        after.erase("twice.txt");
        auto expected = before;
        expected.erase("twice.txt");
        QVERIFY(after == expected);

        // With the replacement accepted, the question is at index 3 and the outcome at index 4,
        // hence a total of five. The earlier refusal added no record, so the outcome still speaks
        // of a history of one.
        window.dialogs.answers = {true};
        window.fill(input, "other", "bob");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(5));
        QVERIFY2(window.dialogs.shown[4].text.contains(
                     "の以前の暗号化済みの内容を置き換えました（履歴 1 件は引き継いでいます）"),
                 qPrintable(window.dialogs.shown[4].text));
        QVERIFY(window.log_text().contains("' was replaced; its history of 1 record goes on\n"));
    }

    // Damage the parity can repair is said in the preview, and 修復 writes the container
    // back as it was sealed, without the password and without a new record.
    void repair_gives_back_the_container_as_sealed() {
        QTemporaryDir dir;
        const QString input = dir.filePath("repair.txt");
        const QString container = dir.filePath("repair.png");
        write(input, random_bytes(200000));
        WindowHarness window(sealing_operations());
        auto* preview = window.root.findChild<QLabel*>("file_preview");
        auto* repair = window.root.findChild<QPushButton*>("repair_button");
        window.fill(input, "pw", "alice");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(1));
        const QByteArray sealed = read(container);
        QByteArray damaged = sealed;
        // Three bytes are changed, at the middle of the file and 700 and 1400 bytes after it. XOR
        // with a nonzero value changes a byte whatever it held. The expected message counts 3
        // codewords with 1 byte used in the worst, so the spacing has to put each hit in a
        // codeword of its own.
        for (qsizetype k = 0; k < 3; ++k) damaged[damaged.size() / 2 + 700 * k] ^= 0x5a;
        write(container, damaged);

        window.fill(container, "", "alice");
        QVERIFY2(QTest::qWaitFor(
                     [&] { return preview->text().contains("損傷あり（修復できます）"); }, 5000),
                 qPrintable(preview->text()));
        QVERIFY(!repair->isHidden());
        window.click("repair_button");
        QVERIFY(window.wait_for_dialogs(2));
        QVERIFY2(window.log_text().contains("Repaired: '" + container +
                                            "': 3 codewords repaired; the worst used 1 of 16 "
                                            "correctable bytes; bytes of the PNG structure "
                                            "around the pixels were damaged; written again with "
                                            "its history unchanged."),
                 qPrintable(window.log_text()));
        // Equality with the bytes kept right after the seal shows two things at once: the damage
        // is gone, and no record was added for the repair.
        QVERIFY(read(container) == sealed);
        QVERIFY2(window.dialogs.shown.back().text.contains(
                     "の損傷を誤り訂正データで修復し、コンテナを書き直しました（履歴はそのまま、"
                     "記録は追加していません）。修復した内容: 3 codewords repaired;"),
                 qPrintable(window.dialogs.shown.back().text));
        // The preview reads the container again once the task has ended.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return preview->text().startsWith("暗号化コンテナ：履歴 1 件") &&
                                !preview->text().contains("損傷");
                     },
                     5000),
                 qPrintable(preview->text()));
        QVERIFY(repair->isHidden());
    }

    // A copy put back in the place of a container this window saw grow: the preview line,
    // the chain check and the unseal each say which record is missing.
    void receipts_catch_an_earlier_copy() {
        QTemporaryDir dir;
        const QString input = dir.filePath("r.txt");
        const QString container = dir.filePath("r.png");
        const QString earlier = dir.filePath("earlier.png");
        write(input, "x");
        const Settings config{false, false, true};
        // The third argument gives this window a place for its state. The receipts land beside
        // window_state.json, in the folder "state", as the check after the unseal shows.
        WindowHarness window(
            sealing_operations(), config,
            std::filesystem::path(dir.filePath("state").toStdString()) / "window_state.json");
        window.fill(input, "pw", "alice");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(1));
        // The copy is taken between the seal and the unseal, so it holds one record while the
        // container goes on to two. It also lies under another path, so the window has to
        // recognise it by something other than its file name.
        QVERIFY(QFile::copy(container, earlier));
        window.fill(container, "pw", "bob");
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(2));
        QVERIFY(QFile::exists(dir.filePath("state/receipts.txt")));

        auto* preview = window.root.findChild<QLabel*>("file_preview");
        window.field("file_path")->setText(earlier);
        QVERIFY2(QTest::qWaitFor([&] { return preview->text().contains("⚠"); }, 5000),
                 qPrintable(preview->text()));
        QVERIFY(preview->text().startsWith("暗号化コンテナ：履歴 1 件"));
        QVERIFY(preview->text().contains("2 件目の記録がありません（"));
        QVERIFY(preview->styleSheet().contains("#b42318"));
        window.field("file_path")->setText(container);
        // Waiting for the count of two makes sure that the line already describes the other file.
        // Without it, the missing warning sign and the empty style could be checked against a line
        // that is still to change.
        QVERIFY(QTest::qWaitFor([&] { return preview->text().contains("履歴 2 件"); }, 5000));
        QVERIFY(!preview->text().contains("⚠"));
        QVERIFY(preview->styleSheet().isEmpty());

        window.fill(earlier, "pw", "carol");
        window.click("verify_button");
        QVERIFY(window.wait_for_dialogs(3));
        const QString said = QDir::toNativeSeparators(earlier) +
                             " の履歴は、この PC が以前に見た履歴と合いません。この PC が ";
        QCOMPARE(window.dialogs.shown[2].kind, QStringLiteral("warning"));
        QCOMPARE(window.dialogs.shown[2].title, QStringLiteral("完了（注意があります）"));
        QVERIFY2(window.dialogs.shown[2].text.contains(said),
                 qPrintable(window.dialogs.shown[2].text));
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(4));
        QCOMPARE(window.dialogs.shown[3].kind, QStringLiteral("warning"));
        QVERIFY(window.dialogs.shown[3].text.contains("2 件目の記録がありません"));
    }

    void overlapping_seals_log_their_own_lines() {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.txt");
        const QString b = dir.filePath("b.txt");
        write(a, "A");
        write(b, "B");
        WindowHarness window(sealing_operations());
        window.fill(a, "pw");
        window.click("encrypt_button");
        // The fields are overwritten while the first seal may still be running. Each task must
        // therefore work with the values read at its own click, or one of the two files would not
        // be sealed.
        window.fill(b, "pw");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(2));
        const QString log = window.log_text();
        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
            // The four lines are looked for as one unbroken block. Two tasks that wrote into the
            // log in turns would break both blocks, while either task may come first.
            const QString own =
                "暗号化を開始しました。\nEncryption completed: " + dir.filePath(name + ".png") +
                "\nOriginal deleted: " + dir.filePath(name + ".txt") + "\n暗号化が完了しました。\n";
            QVERIFY2(log.contains(own), qPrintable(log));
        }
        // In the order the tasks ended.
        const auto& shown = window.dialogs.shown;
        QCOMPARE(shown.size(), std::size_t{2});
        QVERIFY(std::find(shown.begin(), shown.end(), done_deleting_dialog(a)) != shown.end());
        QVERIFY(std::find(shown.begin(), shown.end(), done_deleting_dialog(b)) != shown.end());
    }

    void overlapping_unseals_of_one_container_keep_every_record() {
        QTemporaryDir dir;
        const QString input = dir.filePath("shared.txt");
        write(input, "S");
        Settings config;
        // Both unseals restore to the same shared.txt_decrypted. Without this setting the later
        // one could stop at the overwrite question, and the total of three boxes would no longer
        // mean one seal and two finished unseals.
        config.overwrite_confirm = false;
        WindowHarness window(sealing_operations(), config);
        window.fill(input, "pw", "first");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(1));
        window.fill(dir.filePath("shared.png"), "pw", "u1");
        window.click("decrypt_button");
        // The user is changed right after the click, with the first unseal possibly still at work.
        // Finding both u1 and u2 in the history shows that the name was taken at the click, and
        // that neither unseal wrote the container back without the other's record.
        window.field("user")->setText("u2");
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(3));
        const std::string history = history_of(dir.filePath("shared.png"));
        QVERIFY2(history.find("\"user\": \"u1\"") != std::string::npos, history.c_str());
        QVERIFY2(history.find("\"user\": \"u2\"") != std::string::npos, history.c_str());
    }

    void stopping_a_real_seal_and_unseal_changes_nothing() {
        QTemporaryDir dir;
        const QString input = dir.filePath("data.bin");
        const QString container = dir.filePath("data.png");
        // An existing container of the file, whose history the seal would take over.
        Settings keep_input;
        keep_input.delete_original = false;
        write(input, "first version");
        {
            WindowHarness first(sealing_operations(), keep_input);
            first.fill(input, "pw");
            first.click("encrypt_button");
            QVERIFY(first.wait_for_dialogs(1));
        }
        // The small first version would be done in almost no time. Four megabytes give the phases
        // several progress reports, and so a nonzero one for the hook to hold.
        write(input, random_bytes(kSeveralBuffers));
        const auto before = folder_contents(dir.path());

        const auto holding = std::make_shared<std::atomic<bool>>(true);
        WindowHarness window(held_until_stopped(holding), keep_input);
        window.root.show();
        window.fill(input, "pw");
        // One answer for each of the two seals below: the one that is stopped, and the one that
        // runs through to make the container for the unseal.
        window.dialogs.answers = {true, true};  // replace the container's sealed content
        window.click("encrypt_button");
        QVERIFY(wait_until_under_way(window));
        click_stop(window);
        // A stopped task ends without a box, so there is no dialog to wait for; the number of
        // running tasks tells when it is over.
        QVERIFY(QTest::qWaitFor([&] { return window.gui->running_tasks() == 0; }, 20000));
        QCOMPARE(window.log_text(), "暗号化を開始しました。\n中止しました。\n");
        // Only the question before the work was shown.
        QCOMPARE(window.dialogs.shown.size(), std::size_t{1});
        QCOMPARE(window.dialogs.shown[0].kind, QStringLiteral("question"));
        QVERIFY(folder_contents(dir.path()) == before);

        // The unseal of a container, stopped before it restores anything.
        *holding = false;
        // Counting starts again here. With the holding switched off, the seal runs to its end and
        // gives two boxes, the question and the outcome.
        window.dialogs.shown.clear();
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(2));
        *holding = true;
        QFile::remove(input);
        window.gui->clear_log();
        window.dialogs.shown.clear();
        // The snapshot is taken after the input was removed. A partly restored file would add a
        // name to it, and a history record written by the stopped unseal would change the
        // container's bytes, so the comparison at the end catches both.
        const auto sealed = folder_contents(dir.path());
        window.fill(container, "pw");
        window.click("decrypt_button");
        QVERIFY(wait_until_under_way(window));
        click_stop(window);
        QVERIFY(QTest::qWaitFor([&] { return window.gui->running_tasks() == 0; }, 20000));
        QCOMPARE(window.log_text(), "復号を開始しました。\n中止しました。\n");
        QVERIFY(window.dialogs.shown.empty());
        QVERIFY(folder_contents(dir.path()) == sealed);
    }

    void closing_the_window_during_a_seal_leaves_the_folder_as_it_was() {
        QTemporaryDir dir;
        const QString input = dir.filePath("closing.bin");
        write(input, random_bytes(kSeveralBuffers));
        const auto before = folder_contents(dir.path());
        // Nothing clears this flag, so the seal stays held at its first nonzero report until
        // closing the window asks it to stop.
        WindowHarness window(held_until_stopped(std::make_shared<std::atomic<bool>>(true)));
        window.root.show();
        window.fill(input, "pw");
        window.click("encrypt_button");
        QVERIFY(wait_until_under_way(window));
        window.dialogs.answers = {true};  // stop it and close
        // close returns true only when the window accepts the close event, which here depends on
        // the queued answer to the question about the running task.
        QVERIFY(window.root.close());
        // The window goes as launch_gui's does once the loop ends: it stops the task and
        // waits for it, which takes no longer than the step the seal is in.
        QElapsedTimer took;
        took.start();
        window.gui.reset();
        // The held hook looks for a stop every 5 ms and would otherwise sit there for up to 20
        // seconds. Staying under one second shows that the task was really asked to stop, not
        // merely waited for.
        QVERIFY(took.elapsed() < 1000);
        QVERIFY(folder_contents(dir.path()) == before);
    }
};

// Supplies main with a QApplication and runs the slots above. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(WindowOperationsTest)
#include "window_operations_test.moc"

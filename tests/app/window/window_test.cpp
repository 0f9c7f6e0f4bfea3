// The window with stand-in operations: checks, task runner, dialogs, display, drops.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/window/outcome_texts.hpp"
#include "app/window/passchk.hpp"
#include "common/file_drop.hpp"
#include "support/container_lock.hpp"
#include "support/error.hpp"
#include "window_harness.hpp"

using namespace quorb;
using namespace quorb::testing;

namespace {

// A one-shot flag one thread sets and another waits for, with a time limit.
class Gate {
  public:
    // The flag changes under the mutex, so a waiter cannot check it, miss the notification and
    // then sleep. Nothing resets it, so a wait that begins after open returns true at once, and
    // opening twice does no harm.
    void open() {
        std::lock_guard guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Returns the flag's value when the wait ends: true once opened, false if the limit passes
    // first. The predicate covers both spurious wake-ups and an open that came earlier. The
    // ten-second default also lets a task thread leave a gate that a failed test did not open.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, limit, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Read and written only with mutex_ held.
    bool open_ = false;
};

// An existing file of that name is truncated and written again, so asking twice for one name gives
// the same path. The QFile closes when the function returns, which flushes the content before the
// window looks at the path.
QString make_file(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("content");
    return path;
}

// Every operation writes one line naming itself and the user it was given.
WindowOperations echo_operations() {
    // Tests take this set and replace single members. Those not set here, such as restored_path
    // and save_delete_original, are filled in by the tests that depend on them. The lambdas
    // capture nothing, so the set can outlive the call.
    WindowOperations ops;
    ops.encrypt = [](const std::string& path, const std::string& password, const std::string& memo,
                     const OperationContext& ctx) {
        // Password and memo are written unquoted and untrimmed, so a log comparison shows the
        // exact strings the task received. A memo of " memo " gives "pw  memo  by alice", with two
        // spaces on each side.
        ctx.sink.out << "seal " << path << " " << password << " " << memo << " by " << ctx.user
                     << "\n";
    };
    ops.decrypt = [](const std::string& path, const std::string&, const std::string&,
                     const OperationContext& ctx) {
        ctx.sink.out << "unseal " << path << " by " << ctx.user << "\n";
        // 0 reports a completed unseal. operation_dialogs_are_answered_on_the_ui_thread returns 2
        // instead and gets the warning for a declined overwrite.
        return 0;
    };
    ops.verify_chain = [](const std::string& path, const OperationContext& ctx) {
        ctx.sink.out << "verify " << path << "\n";
        return true;
    };
    // The return type is spelled out because a lambda that only throws would deduce void, which
    // does not convert to the Json the member returns.
    ops.read_metadata = [](const std::string&) -> Json { throw Error("no record"); };
    return ops;
}

}  // namespace

// Qt Test runs each private slot as a test on one object, and a slot ending in _data supplies the
// rows for the slot it is named after. The tests share dir_, so a file made by one is still there
// for the next.
class WindowTest : public QObject {
    Q_OBJECT

  private slots:
    // A failure in initTestCase keeps Qt Test from running the other slots, so none of them works
    // in a directory that could not be created.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Checks the fixed face of the window: title, sizes, default user, hidden password, button
    // texts and fonts. Some lookups go by visible text and others by object name, so renaming
    // either kind breaks this test.
    void layout_and_styles() {
        WindowHarness window(echo_operations());
        QCOMPARE(window.root.windowTitle(), QStringLiteral("QUORB Encryptor"));
        QCOMPARE(window.root.size(), QSize(640, 620));
        QCOMPARE(window.root.minimumSize(), QSize(600, 560));
        QCOMPARE(window.field("user")->text(), QStringLiteral("GUI_USER"));
        QCOMPARE(window.field("password")->echoMode(), QLineEdit::Password);
        const QStringList buttons = {"参照",         "暗号化",     "復号",
                                     "チェーン検証", "メタデータ", "ログ消去"};
        for (const QString& text : buttons) {
            bool found = false;
            for (auto* push : window.root.findChildren<QPushButton*>())
                found |= push->text() == text;
            // The wanted text is passed as the message, so a failure names the button that is
            // missing.
            QVERIFY2(found, qPrintable(text));
        }
        window.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.root));
        // The heading has no object name to search by here, so it is found by its text, which
        // equals the window title. Without a match the pointer stays null and the check after the
        // loop stops the test before the font is read.
        QLabel* title = nullptr;
        for (auto* label : window.root.findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("QUORB Encryptor")) title = label;
        }
        QVERIFY(title != nullptr);
        QCOMPARE(title->font().pointSize(), 18);
        QVERIFY(title->font().bold());
        // families() gives the families the font asks for, not the one the system found, so this
        // holds on a machine without Meiryo as well. The log font is checked in the same way.
        QVERIFY(title->font().families().contains(QStringLiteral("Meiryo")));
        const QFont log_font = window.root.findChild<QPlainTextEdit*>("log_area")->font();
        QVERIFY(log_font.families().contains(QStringLiteral("Consolas")));
        QCOMPARE(log_font.pointSize(), 9);
    }

    // A seal asks for the password twice; a mistyped or cancelled confirmation seals
    // nothing. The unseal asks once.
    void seal_password_is_confirmed() {
        const QString file = make_file(dir_, "confirm.txt");
        WindowHarness window(echo_operations());
        window.fill(file, "secret");
        // One entry is used per confirmation: the first click gets the misspelt "secert", the
        // second a cancel. The third click finds no entry left and the seal goes ahead, as if the
        // password had been typed correctly.
        window.dialogs.retyped = {QStringLiteral("secert"), std::nullopt};
        window.click("encrypt_button");
        QCOMPARE(window.dialogs.shown,
                 (std::vector<ShownDialog>{error_dialog(
                     "確認のために入力したパスワードが一致しません。暗号化は行っていません"
                     "（ファイルはそのままです）。")}));
        window.click("encrypt_button");  // cancelled: no dialog, no task
        QCOMPARE(window.dialogs.shown.size(), std::size_t{1});
        // Neither refused attempt may leave a trace. The log is still empty here, so not even the
        // line announcing a started seal was written.
        QCOMPARE(window.gui->running_tasks(), 0);
        QCOMPARE(window.log_text(), QString());

        window.click("encrypt_button");  // typed the same
        QVERIFY(window.wait_for_log("seal " + file + " secret"));
        // Three clicks on the seal button asked three times: mistyped, cancelled and correct. The
        // same count after the unseal click below shows that it asked no fourth time.
        QCOMPARE(window.dialogs.confirmations, 3);
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(2));
        QCOMPARE(window.dialogs.confirmations, 3);

        // The show/hide button beside the field.
        QPushButton* toggle = window.button("password_toggle");
        QVERIFY(toggle != nullptr);
        toggle->click();
        QCOMPARE(window.field("password")->echoMode(), QLineEdit::Normal);
        toggle->click();
        QCOMPARE(window.field("password")->echoMode(), QLineEdit::Password);
    }

    // The real boxes: every question defaults to No, and the confirmation dialog says
    // while typing that the two entries differ and gives back what was typed.
    void real_dialogs_default_to_no_and_confirm_what_was_typed() {
        QWidget parent;
        const WindowDialogs real = message_box_dialogs(&parent);
        QMessageBox::StandardButton default_button = QMessageBox::NoButton;
        // The question runs its own event loop and returns only when answered. The timer must
        // therefore be set beforehand: it fires inside that loop, finds the box as the active
        // modal widget, notes its default button and presses it.
        QTimer::singleShot(100, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            default_button = box->standardButton(box->defaultButton());
            box->defaultButton()->click();
        });
        // The pressed default was No, which comes back as false. The next check makes sure it was
        // the No button itself and not merely some button that yields false.
        QVERIFY(!real.question(QStringLiteral("確認"), QStringLiteral("中止しますか？")));
        QCOMPARE(default_button, QMessageBox::No);

        QString note;
        // Types a wrong entry first and keeps the note it causes, then the right one, which must
        // empty the note again. The note is copied into a variable of the test because the dialog
        // is finished when confirm_password returns.
        QTimer::singleShot(100, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            auto* again = dialog->findChild<QLineEdit*>(QStringLiteral("password_again"));
            QCOMPARE(again->echoMode(), QLineEdit::Password);
            again->setText(QStringLiteral("secreT"));
            note = dialog->findChild<QLabel*>(QStringLiteral("password_again_note"))->text();
            again->setText(QStringLiteral("secret"));
            QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("password_again_note"))
                        ->text()
                        .isEmpty());
            dialog->accept();
        });
        // An accepted dialog returns the text of the second entry, and a rejected one returns
        // nullopt. The caller can so tell a cancel from any text that was typed, an empty one
        // included.
        QCOMPARE(real.confirm_password(QStringLiteral("secret")),
                 std::optional<QString>(QStringLiteral("secret")));
        QCOMPARE(note, QStringLiteral("最初に入力したパスワードと一致しません。"));
        QTimer::singleShot(
            100, [] { qobject_cast<QDialog*>(QApplication::activeModalWidget())->reject(); });
        QCOMPARE(real.confirm_password(QStringLiteral("secret")), std::nullopt);
    }

    // What the outcome box says for what the operation told: a completion box for news,
    // a warning box as soon as something needs the user's attention.
    void outcome_box_says_what_happened() {
        using K = NoticeKind;
        // Each row gives the notices and the expected box; line is only a fragment that the text
        // must contain. In the row without notices it is empty and matches any text, so that row
        // tests the title, the warning flag and the opening sentence.
        const struct {
            std::vector<OperationNotice> notices;
            bool warning;
            QString title;
            QString line;
        } rows[] = {
            {{}, false, "完了", ""},
            {{{K::original_deleted, "/d/a.txt", {}}},
             false,
             "完了",
             "元のファイル " + QDir::toNativeSeparators("/d/a.txt") +
                 " は、コンテナを読み戻して確かめたうえで削除しました。"},
            {{{K::original_kept, "/d/a.txt", "Cannot delete '/d/a.txt': Access denied"}},
             true,
             "完了（注意があります）",
             "削除できなかったため、残っています。理由: Cannot delete"},
            {{{K::content_replaced, "/d/a.png", {}, 3}, {K::history_broken, "/d/a.png", {}}},
             true,
             "完了（注意があります）",
             "の履歴（ブロックチェーン）は壊れています"},
            {{{K::container_repaired, "/d/a.png", {}}},
             true,
             "修復して完了しました",
             "誤り訂正データで修復して読み取りました"},
        };
        // The opening sentence is required in the warning rows too: a warning adds something to
        // the message that the work was completed and does not replace it.
        for (const auto& row : rows) {
            const OutcomeBox box = outcome_box(row.notices);
            QCOMPARE(box.warning, row.warning);
            QCOMPARE(box.title, row.title);
            QVERIFY(box.text.startsWith(QStringLiteral("処理が完了しました。")));
            QVERIFY2(box.text.contains(row.line), qPrintable(box.text));
        }
        // The 3 in the notice must come back as the number of history entries carried over. The
        // row above that also holds a content_replaced notice checks only the broken history
        // sentence.
        const OutcomeBox replaced = outcome_box({{K::content_replaced, "/d/a.png", {}, 3}});
        QVERIFY(replaced.text.contains(QStringLiteral("履歴 3 件は引き継いでいます")));
    }

    // A password the format cannot take is flagged while it is typed, and the buttons
    // that would need it say why they are unavailable.
    void unusable_password_is_flagged_while_typing() {
        WindowHarness window(echo_operations());
        auto* hint = window.root.findChild<QLabel*>("password_hint");
        window.field("password")->setText(QStringLiteral("café"));
        // isHidden tells whether the hint itself was hidden. isVisible would be no use, because
        // this window is not shown and its children count as invisible in any case. The accented
        // "café" passes, so the rule is not simply ASCII only.
        QVERIFY(hint->isHidden());
        QVERIFY(window.button("encrypt_button")->isEnabled());
        window.field("password")->setText(QStringLiteral("パスワード"));
        QVERIFY(!hint->isHidden());
        QVERIFY(hint->text().contains(QStringLiteral("使えない文字")));
        // Both actions that need the password are blocked, and the tool tip gives the reason,
        // since a disabled button cannot answer a click with a message.
        for (const char* name : {"encrypt_button", "decrypt_button"}) {
            QVERIFY(!window.button(name)->isEnabled());
            QCOMPARE(
                window.button(name)->toolTip(),
                QStringLiteral("パスワードに使えない文字が含まれているため、実行できません。"));
        }
        // The check follows each change of the text, so a usable password brings the buttons back
        // without any further action.
        window.field("password")->setText(QStringLiteral("ok"));
        QVERIFY(hint->isHidden());
        QVERIFY(window.button("encrypt_button")->isEnabled());
    }

    // The check box beside the seal button is the delete_original setting: tasks take
    // its state, and each change is saved.
    void delete_original_check_box_is_the_setting() {
        // saved collects what the check box stores, seen what each seal was given. seen is filled
        // on task threads and needs no lock here, because it is read only after the dialogs that
        // follow both seals.
        std::vector<bool> saved;
        std::vector<bool> seen;
        WindowOperations ops = echo_operations();
        ops.encrypt = [&seen](const std::string&, const std::string&, const std::string&,
                              const OperationContext& ctx) {
            seen.push_back(ctx.config.delete_original);
        };
        ops.save_delete_original = [&saved](bool value) { saved.push_back(value); };
        Settings config;
        // Starting from false shows that the box takes its first state from the settings. That
        // initial state must not be saved: saved ends with one entry, the true from the tick
        // below.
        config.delete_original = false;
        WindowHarness window(ops, config);
        auto* box = window.root.findChild<QCheckBox*>("delete_original");
        QVERIFY(box != nullptr);
        QVERIFY(!box->isChecked());
        const QString file = make_file(dir_, "box.txt");
        window.fill(file, "pw");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(1));
        box->setChecked(true);
        window.fill(file, "pw");  // the field named the container after the seal
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(2));
        // The first seal ran before the tick and the second after it. A task takes the state at
        // the time it is started, not the one the window was created with.
        QCOMPARE(seen, (std::vector<bool>{false, true}));
        QCOMPARE(saved, (std::vector<bool>{true}));

        // The setting is saved directly in the change of the box, so the error dialog is there
        // without waiting. setChecked(false) signals a change only if the box was ticked, so this
        // part depends on the default settings having delete_original on.
        ops.save_delete_original = [](bool) { throw Error("read-only folder"); };
        WindowHarness failing(ops);
        failing.root.findChild<QCheckBox*>("delete_original")->setChecked(false);
        QCOMPARE(failing.dialogs.shown.size(), std::size_t{1});
        QVERIFY(failing.dialogs.shown[0].text.contains(QStringLiteral("read-only folder")));
    }

    // stops is true when the memo contains the password character for character. The dot and star
    // rows would come out the other way if the password were used as a pattern: "a.b" would match
    // "axb" and "a*" would match "aaa". An empty password counts as contained, since the empty
    // string is part of any string.
    void passchk_compares_exactly_data() {
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("stops");
        QTest::newRow("contained") << "my secret42 memo"
                                   << "secret42" << true;
        QTest::newRow("other case") << "my SECRET42 memo"
                                    << "secret42" << false;
        QTest::newRow("dot is literal") << "axb"
                                        << "a.b" << false;
        QTest::newRow("dot present") << "a.b"
                                     << "a.b" << true;
        QTest::newRow("star is literal") << "aaa"
                                         << "a*" << false;
        QTest::newRow("backslash") << R"(x\y)"
                                   << R"(\y)" << true;
        QTest::newRow("empty password") << "memo"
                                        << "" << true;
        // Full-width letters are different characters from the ASCII ones, so they do not match.
        // No Unicode folding is applied before the comparison.
        QTest::newRow("not normalised") << "ｐａｓｓ"
                                        << "pass" << false;
        QTest::newRow("japanese") << "メモ合言葉です"
                                  << "合言葉" << true;
    }
    void passchk_compares_exactly() {
        QFETCH(QString, memo);
        QFETCH(QString, password);
        QFETCH(bool, stops);
        // toStdString gives UTF-8, so passchk compares the same encoding for memo and password,
        // also in the Japanese row.
        QCOMPARE(passchk(memo.toStdString(), password.toStdString()), stops);
    }

    // The rows fix the order of the checks: path given, file exists, password given if needed,
    // user given. Only the first failure is reported, so each row is valid up to the point it
    // tests.
    void validate_file_refusals_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("need_password");
        QTest::addColumn<QString>("message");
        const QString file = make_file(dir_, "input.txt");
        QTest::newRow("empty path") << ""
                                    << "pw"
                                    << "u" << true << "対象ファイルを選択してください。";
        // An ideographic space and a no-break space count as blank along with the ordinary one.
        // Trimming that knew only ASCII spaces would let this through to the check for a missing
        // file.
        QTest::newRow("blank path") << " \u3000\u00a0"
                                    << "pw"
                                    << "u" << true << "対象ファイルを選択してください。";
        QTest::newRow("missing") << dir_.filePath("none.txt") << "pw"
                                 << "u" << true << "ファイルが存在しません。";
        // A folder exists on disk but is no file to work on, and it gets the same message as a
        // missing path.
        QTest::newRow("folder") << dir_.path() << "pw"
                                << "u" << true << "ファイルが存在しません。";
        QTest::newRow("no password") << file << ""
                                     << "u" << true << "パスワードを入力してください。";
        QTest::newRow("blank user") << file << "pw"
                                    << "\u3000 \u3000" << true << "ユーザー名を入力してください。";
        // With need_password false the empty password is passed over, and the complaint is about
        // the user, the next check in the order.
        QTest::newRow("empty user without password")
            << file << ""
            << "" << false << "ユーザー名を入力してください。";
        // File, password and user are all wrong here, and the single expected message shows that
        // the file is checked first.
        QTest::newRow("missing beats password") << dir_.filePath("none") << ""
                                                << "" << true << "ファイルが存在しません。";
    }
    void validate_file_refusals() {
        QFETCH(QString, path);
        QFETCH(QString, password);
        QFETCH(QString, user);
        QFETCH(bool, need_password);
        QFETCH(QString, message);
        WindowHarness window(echo_operations());
        window.fill(path, password, user);
        // validate_file is called directly, so its dialog is already recorded when it returns and
        // no waiting is needed. Comparing the whole list also shows that a refusal brings exactly
        // one dialog.
        QCOMPARE(window.gui->validate_file(need_password), std::nullopt);
        QCOMPARE(window.dialogs.shown, std::vector<ShownDialog>{error_dialog(message)});
        QCOMPARE(window.field("file_path")->text(), path);  // fields stay as they were
    }

    // Only an empty password is refused. One made of two spaces is accepted, because spaces can be
    // a real part of a password, while the path loses its spaces at both ends, the ideographic one
    // and the tab included.
    void validate_file_accepts_blank_password_and_trims_path() {
        WindowHarness window(echo_operations());
        const QString file = make_file(dir_, "blank.txt");
        window.fill(QStringLiteral("\u3000 ") + file + QStringLiteral(" \t"), QStringLiteral("  "));
        QCOMPARE(window.gui->validate_file(true), std::optional(file.toStdString()));
        window.fill(file, "", "u");
        QCOMPARE(window.gui->validate_file(false), std::optional(file.toStdString()));
        QVERIFY(window.dialogs.shown.empty());
    }

    // Path and user arrive trimmed, password and memo as typed. Each part compares the complete
    // log, so it also fixes the order: start line, the operation's output, end line.
    void actions_hand_trimmed_path_and_user_to_their_tasks() {
        WindowHarness window(echo_operations());
        const QString file = make_file(dir_, "doc.txt");
        const QString png = make_file(dir_, "doc.png");
        const std::string f = file.toStdString();
        const std::string p = png.toStdString();

        window.fill(QStringLiteral(" ") + file + QStringLiteral("\u3000"), "pw", "\u3000 alice ",
                    " memo ");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(1));
        QCOMPARE(
            window.log_text().toStdString(),
            "暗号化を開始しました。\nseal " + f + " pw  memo  by alice\n暗号化が完了しました。\n");
        QCOMPARE(window.dialogs.shown.back(), done_dialog());

        // Emptying the log lets the next comparison cover one action alone. The dialog list is not
        // emptied, so the numbers waited for go on from 1 to 2 and 3.
        window.gui->clear_log();
        window.fill(png + QStringLiteral(" "), "pw", "bob");
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(2));
        QCOMPARE(window.log_text().toStdString(),
                 "復号を開始しました。\nunseal " + p + " by bob\n復号が完了しました。\n");

        window.gui->clear_log();
        // The chain check runs with an empty password, so the action must ask validate_file not to
        // require one.
        window.fill(png, "");
        window.click("verify_button");
        QVERIFY(window.wait_for_dialogs(3));
        QCOMPARE(window.log_text().toStdString(),
                 "チェーン検証を開始しました。\nverify " + p + "\nチェーン検証が完了しました。\n");
        QCOMPARE(window.dialogs.shown.back(), done_dialog());
    }

    // The suffix test tells upper from lower case. It refuses before a task exists, which is why
    // the log has no start line and no task is counted.
    void unseal_needs_lower_case_png() {
        WindowHarness window(echo_operations());
        window.fill(make_file(dir_, "upper.PNG"), "pw");
        window.click("decrypt_button");
        QCOMPARE(window.dialogs.shown,
                 std::vector<ShownDialog>{error_dialog("復号対象は .png ファイルのみです。")});
        QCOMPARE(window.gui->running_tasks(), 0);
        QCOMPARE(window.log_text(), QString());
    }

    void memo_holding_password_stops_seal() {
        auto ops = echo_operations();
        // Atomic because the operation would set it on a task thread while the test reads it here.
        std::atomic<bool> sealed = false;
        // The generic parameter pack accepts the arguments of whichever operation it is assigned
        // to, which is handy when a test needs none of them.
        ops.encrypt = [&](auto&&...) { sealed = true; };
        WindowHarness window(ops);
        window.fill(make_file(dir_, "memo.txt"), "pass.word", "u", "the pass.word!");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(1));
        // The seal stops before its start line is written, so this is the complete log. The prefix
        // is "Error:" here, while an operation that throws is logged with "ERROR:".
        QCOMPARE(window.log_text(), QStringLiteral("Error: メモにパスワードが含まれています。\n"));
        QCOMPARE(window.dialogs.shown,
                 std::vector<ShownDialog>{warning_dialog(
                     "メモにパスワードが含まれているため、memo.txt を暗号化しませんでした。")});
        QVERIFY(!sealed);
    }

    // verify_chain returning false means the check ran to its end and found a damaged chain. That
    // is neither an exception nor a success, so the window must show a warning in place of the
    // completion box.
    void a_broken_history_is_no_success() {
        auto ops = echo_operations();
        ops.verify_chain = [](const std::string&, const OperationContext& ctx) {
            ctx.sink.out << " ブロックチェーンにエラーがあります\n";
            return false;
        };
        WindowHarness window(ops);
        window.fill(make_file(dir_, "broken.png"), "");
        window.click("verify_button");
        QVERIFY(window.wait_for_dialogs(1));
        QCOMPARE(window.dialogs.shown,
                 std::vector<ShownDialog>{warning_dialog(
                     "broken.png の履歴（ブロックチェーン）にエラーが見つかりました。")});
        QVERIFY(window.log_text().contains(" ブロックチェーンにエラーがあります\n"));
    }

    // Each completion box names its own file; a seal leaves its container in the file
    // field and its memo out of the next record.
    void finished_tasks_name_their_files() {
        auto ops = echo_operations();
        // The unseal's box names the file this member returns. The appended suffix makes that path
        // easy to tell from the container's own.
        ops.restored_path = [](const std::string& container, const Settings&) {
            return container + "_restored";
        };
        WindowHarness window(ops);
        const QString a = make_file(dir_, "named_a.txt");
        const QString b = make_file(dir_, "named_b.png");
        window.fill(a, "pw", "u", "first memo");
        window.click("encrypt_button");
        window.fill(b, "pw", "u", "second memo");
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(2));
        QCOMPARE(window.dialogs.shown, (std::vector<ShownDialog>{done_dialog(), done_dialog()}));
        std::vector<QString> named;
        for (const CompletedFile& file : window.dialogs.completed) {
            QVERIFY(file.written);
            named.push_back(file.path);
        }
        // The two tasks use different containers and may end in either order, so the names are
        // sorted before they are compared. named_a.png sorts ahead of the restored file of
        // named_b.png.
        std::sort(named.begin(), named.end());
        QCOMPARE(named, (std::vector<QString>{dir_.filePath("named_a.png"), b + "_restored"}));
        // The field held the unseal's container when the seal ended: it stays.
        QCOMPARE(window.field("file_path")->text(), b);
        QCOMPARE(window.field("memo")->text(), QString());

        // Only the completed files are cleared, so shown keeps its two entries and the next task
        // is the third dialog.
        window.dialogs.completed.clear();
        window.fill(a, "pw", "u", "third memo");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(3));
        // This time the field still held the seal's own input when it ended, so it was changed
        // from named_a.txt to named_a.png. The memo was cleared in both rounds.
        QCOMPARE(window.field("file_path")->text(), dir_.filePath("named_a.png"));
        QCOMPARE(window.field("memo")->text(), QString());
        QCOMPARE(completed_file_line(window.dialogs.completed.back()),
                 "出力ファイル: " + QDir::toNativeSeparators(dir_.filePath("named_a.png")));

        // A check writes nothing: its box names the file checked.
        make_file(dir_, "named_a.png");
        window.click("verify_button");
        QVERIFY(window.wait_for_dialogs(4));
        QCOMPARE(completed_file_line(window.dialogs.completed.back()),
                 "対象ファイル: " + QDir::toNativeSeparators(dir_.filePath("named_a.png")));
    }

    void a_failed_unseal_keeps_the_memo_and_returns_to_the_password() {
        auto ops = echo_operations();
        // The explicit int is needed because the body only throws and would otherwise deduce void.
        ops.decrypt = [](const std::string&, const std::string&, const std::string&,
                         const OperationContext&) -> int { throw Error("wrong password"); };
        WindowHarness window(ops);
        window.root.show();
        // Keyboard focus is given only inside an active window, so the focus checks below would be
        // meaningless before this point.
        QVERIFY(QTest::qWaitForWindowActive(&window.root));
        window.fill(make_file(dir_, "again.png"), "typo", "u", "kept memo");
        // Focus is put on the button first. Finding it in the password field afterwards then
        // proves that the failure moved it there.
        window.button("decrypt_button")->setFocus();
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(1));
        // A message not in Japanese gets a lead sentence that is; the log keeps it as it is.
        QCOMPARE(window.dialogs.shown.back(),
                 error_dialog("復号を完了できませんでした。\n\n詳細: wrong password"));
        QVERIFY(window.log_text().endsWith("ERROR: wrong password\n"));
        QVERIFY(window.field("password")->hasFocus());
        // The old entry is selected as a whole, so the next key typed replaces it. The memo stays
        // for the second attempt, unlike after a success.
        QCOMPARE(window.field("password")->selectedText(), QStringLiteral("typo"));
        QCOMPARE(window.field("memo")->text(), QStringLiteral("kept memo"));
    }

    // What an operation wrote before it threw is kept, with out and err in the order of writing,
    // and the error comes last. This message is in Japanese already, so the dialog shows it
    // unchanged, without the lead sentence added for other languages.
    void failing_task_logs_lines_then_error() {
        auto ops = echo_operations();
        ops.decrypt = [](const std::string&, const std::string&, const std::string&,
                         const OperationContext& ctx) -> int {
            ctx.sink.out << "line out\n";
            ctx.sink.err << "line err\n";
            throw Error(
                "復号に失敗しました。\nパスワードが間違っているか、ファイルが破損・改竄されています"
                "。");
        };
        WindowHarness window(ops);
        window.fill(make_file(dir_, "bad.png"), "wrong");
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(1));
        const QString message =
            "復号に失敗しました。\nパスワードが間違っているか、ファイルが破損・改竄されています。";
        QCOMPARE(window.log_text(),
                 "復号を開始しました。\nline out\nline err\nERROR: " + message + "\n");
        QCOMPARE(window.dialogs.shown, std::vector<ShownDialog>{error_dialog(message)});
        QVERIFY(window.root.isEnabled());
    }

    void overlapping_tasks_keep_their_own_lines_and_users() {
        auto ops = echo_operations();
        // The gate is declared before the window on purpose. Locals are destroyed in reverse
        // order, so the window joins its tasks while the gate their lambdas refer to still exists.
        // Other tests here that share locals with tasks keep the same order.
        Gate second_done;
        ops.verify_chain = [&](const std::string& path, const OperationContext& ctx) {
            ctx.sink.out << "first " << ctx.user << "\n";
            second_done.wait();  // still running while the second task writes and ends
            ctx.sink.out << "first again " << path.size() << "\n";
            return true;
        };
        ops.encrypt = [&](const std::string&, const std::string&, const std::string&,
                          const OperationContext& ctx) {
            ctx.sink.out << "second " << ctx.user << "\n";
        };
        WindowHarness window(ops);
        const QString a = make_file(dir_, "a.txt");
        const QString b = make_file(dir_, "b.txt");
        window.fill(a, "", "carol");
        window.click("verify_button");
        window.fill(b, "pw", "dave");
        window.click("encrypt_button");
        // The first task is held at the gate, so this one dialog can only be the seal's, and one
        // task must still be counted as running.
        QVERIFY(window.wait_for_dialogs(1));
        QCOMPARE(window.gui->running_tasks(), 1);
        second_done.open();
        QVERIFY(window.wait_for_dialogs(2));
        // Each task's lines stay together as a block, and the blocks follow the order in which the
        // tasks ended, not started: the seal comes first. %1 is the length of the path in UTF-8
        // bytes, because the operation measures a std::string.
        QCOMPARE(window.log_text(),
                 QStringLiteral("暗号化を開始しました。\nsecond dave\n暗号化が完了しました。\n"
                                "チェーン検証を開始しました。\nfirst carol\nfirst again %1\n"
                                "チェーン検証が完了しました。\n")
                     .arg(a.toUtf8().size()));
        QCOMPARE(window.dialogs.shown, (std::vector<ShownDialog>{done_dialog(), done_dialog()}));
    }

    void tasks_on_one_container_run_one_at_a_time() {
        auto ops = echo_operations();
        // active counts the operations running at this moment, most_active keeps the highest count
        // seen. Two overlapping tasks would raise it to 2.
        std::atomic<int> active = 0;
        std::atomic<int> most_active = 0;
        auto busy = [&] {
            const int now = ++active;
            most_active = std::max(most_active.load(), now);
            // The pause keeps each operation inside the counted stretch long enough for an
            // overlapping one to show up in the peak.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            --active;
        };
        ops.encrypt = [&](auto&&...) { busy(); };
        ops.decrypt = [&](auto&&...) {
            busy();
            return 0;
        };
        WindowHarness window(ops);
        // report.txt seals into report.png, the container the unseal rewrites.
        const QString input = make_file(dir_, "report.txt");
        const QString container = make_file(dir_, "report.png");
        window.fill(input, "pw");
        window.click("encrypt_button");
        // The same seal is started twice and the unseal once, so the test covers two equal tasks
        // as well as two kinds that meet on report.png.
        window.click("encrypt_button");
        window.fill(container, "pw");
        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(3));
        QCOMPARE(most_active.load(), 1);
    }

    void tasks_on_different_containers_run_side_by_side() {
        auto ops = echo_operations();
        Gate first_running, second_running;
        std::atomic<bool> met = false;
        // The two seals wait for each other. The one for one.txt opens its gate and waits for the
        // second, which waits for the first and then opens its own. The first wait can succeed
        // only if the second seal gets going before the first has ended.
        ops.encrypt = [&](const std::string& path, auto&&...) {
            if (path.ends_with("one.txt")) {
                first_running.open();
                met = second_running.wait();
            } else {
                met = first_running.wait();
                second_running.open();
            }
        };
        WindowHarness window(ops);
        window.fill(make_file(dir_, "one.txt"), "pw");
        window.click("encrypt_button");
        window.fill(make_file(dir_, "two.txt"), "pw");
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(2));
        QVERIFY(met);
    }

    void operation_dialogs_are_answered_on_the_ui_thread() {
        auto ops = echo_operations();
        std::atomic<bool> asked_off_ui_thread = false;
        ops.decrypt = [&](const std::string&, const std::string&, const std::string&,
                          const OperationContext& ctx) {
            ctx.dialogs.warn("Warning", "check failed");
            // Confirms that the operation itself runs off the UI thread. The calls before and
            // after it still reach the window's dialogs, and ask holds the task thread until the
            // answer comes back.
            asked_off_ui_thread = QThread::currentThread() != qApp->thread();
            const bool yes = ctx.dialogs.ask("ファイルが既に存在します",
                                             " x は既に存在します。上書きしますか？");
            ctx.sink.out << (yes ? "yes" : "Decryption cancelled by user.") << "\n";
            // 2 tells the window that the user declined. The log still says that the unseal was
            // completed, but the dialog becomes a warning that nothing was restored.
            return yes ? 0 : 2;
        };
        ops.verify_chain = [](const std::string&, const OperationContext& ctx) {
            ctx.sink.out << "meanwhile\n";
            return true;
        };
        WindowHarness window(ops);
        const QString container = make_file(dir_, "ask.png");
        // While the question is open, another task runs and ends.
        window.dialogs.while_asking = [&] {
            // This runs while the question is open, so the UI thread must keep handling events
            // during it. The check is on the same ask.png as the waiting unseal, yet it ends
            // before the answer is given.
            window.gui->verify_chain();
            QVERIFY(window.wait_for_log("meanwhile"));
        };
        window.dialogs.answers = {false};
        window.fill(container, "pw");
        window.click("decrypt_button");
        // The four are the warning, the question, the completion of the check that ran in between,
        // and the unseal's own warning. The unseal ends last, so its block closes the log.
        QVERIFY(window.wait_for_dialogs(4));
        QVERIFY(asked_off_ui_thread);
        const std::vector<ShownDialog> expected = {
            {"warning", "Warning", "check failed"},
            {"question", "ファイルが既に存在します", " x は既に存在します。上書きしますか？"},
            done_dialog(),
            warning_dialog("上書きを取りやめたため、ask.png からは何も復元していません。")};
        QCOMPARE(window.dialogs.shown, expected);
        QVERIFY(window.log_text().endsWith(
            "復号を開始しました。\nDecryption cancelled by user.\n復号が完了しました。\n"));
    }

    void task_rows_appear_advance_and_disappear() {
        auto ops = echo_operations();
        Gate first_report, finish;
        ops.verify_chain = [&](const std::string&, const OperationContext& ctx) {
            // Holds back the first report until the test has seen the row in its starting state,
            // where the bar has no range.
            first_report.wait();
            // A slowed operation: ten steps of a 100 MB phase, then one more phase.
            for (std::uint64_t i = 0; i <= 10; ++i) {
                // Eleven reports, 60 ms apart, take the first phase from 0 to 100 MB. That is slow
                // enough for the test to catch a value in between and then a higher one.
                ctx.progress.step("read image", i * 10'000'000, 100'000'000);
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
            finish.wait();
            ctx.progress.step("decompress", 100'000'000, 100'000'000);
            return true;
        };
        WindowHarness window(ops);
        window.root.show();
        auto* rows = window.root.findChild<QWidget*>("task_rows");
        QVERIFY(!rows->isVisible());
        window.fill(make_file(dir_, "slow.txt"), "");
        window.click("verify_button");
        // The row is there as soon as the click returns, before the operation has reported
        // anything.
        QVERIFY(rows->isVisible());
        auto* row = rows->findChild<QWidget*>("task_row");
        QCOMPARE(row->findChild<QLabel*>("task_title")->text(),
                 QStringLiteral("slow.txt — チェーン検証"));
        auto* bar = row->findChild<QProgressBar*>("task_bar");
        QCOMPARE(bar->maximum(), 0);  // indeterminate until the first report
        QVERIFY(row->findChild<QPushButton*>("task_stop")->isEnabled());

        first_report.open();
        QVERIFY(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() > 0; }, 5000));
        const int early = bar->value();
        // The bar counts in thousandths over two phases, so a full first phase is worth 500. The
        // operation then waits at the finish gate, so the value cannot go beyond that until the
        // test opens it.
        QVERIFY(QTest::qWaitFor([&] { return bar->value() >= 500; }, 5000));
        QVERIFY(bar->value() > early);
        QVERIFY(bar->value() <= 500);  // one of two phases done
        QVERIFY(bar->text().endsWith('%'));
        QVERIFY(row->findChild<QLabel*>("task_detail")->text().contains(" / 100.0 MB"));
        finish.open();
        QVERIFY(window.wait_for_dialogs(1));
        QCOMPARE(window.dialogs.shown.back(), done_dialog());
        QVERIFY(!rows->isVisible());
        // The row is removed when the task ends, not just hidden, so finished tasks do not pile up
        // in the window.
        QVERIFY(rows->findChildren<QWidget*>("task_row").isEmpty());
    }

    void two_tasks_each_have_their_own_row() {
        auto ops = echo_operations();
        Gate release;
        auto report_then_wait = [&](const std::string& path, const OperationContext& ctx) {
            // The path decides the numbers: 30 of 100 for a.txt and 80 of 100 for b.txt. Each row
            // can so be recognised by its value, and mixed-up reports would show.
            const std::uint64_t done = path.ends_with("a.txt") ? 30 : 80;
            ctx.progress.step("read image", done, 100);
            ctx.progress.step("decompress", done, 100);
            release.wait();
            return true;
        };
        ops.verify_chain = report_then_wait;
        ops.encrypt = [&](const std::string& path, const std::string&, const std::string&,
                          const OperationContext& ctx) { report_then_wait(path, ctx); };
        // A seal that keeps its file does not read its container back.
        Settings keep;
        keep.delete_original = false;
        WindowHarness window(ops, keep);
        window.root.show();
        window.fill(make_file(dir_, "a.txt"), "pw");
        window.click("verify_button");
        window.fill(make_file(dir_, "b.txt"), "pw");
        window.click("encrypt_button");
        // Rows stand in the order in which the tasks were started, so index 0 is the check and
        // index 1 the seal.
        const auto rows = window.root.findChildren<QWidget*>("task_row");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->findChild<QLabel*>("task_title")->text(), "a.txt — チェーン検証");
        QCOMPARE(rows[1]->findChild<QLabel*>("task_title")->text(), "b.txt — 暗号化");
        auto value = [&](int i) { return rows[i]->findChild<QProgressBar*>("task_bar")->value(); };
        // The chain check and the seal both have two phases.
        QVERIFY(QTest::qWaitFor([&] { return value(0) == 300 && value(1) == 800; }, 5000));
        release.open();
        QVERIFY(window.wait_for_dialogs(2));
        QVERIFY(window.root.findChildren<QWidget*>("task_row").isEmpty());
    }

    void stopping_a_task_logs_its_lines_and_shows_no_dialog() {
        auto ops = echo_operations();
        Gate running;
        ops.encrypt = [&](const std::string&, const std::string&, const std::string&,
                          const OperationContext& ctx) {
            ctx.sink.out << "working\n";
            // The loop has no exit of its own. It ends when step throws after the stop was
            // requested, so an operation can be stopped only where it reports progress. done runs
            // from 0 to 99 and starts again.
            for (std::uint64_t done = 0;; done = (done + 1) % 100) {
                ctx.progress.step("read file", done, 100);
                running.open();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        WindowHarness window(ops);
        window.root.show();
        window.fill(make_file(dir_, "stop.txt"), "pw");
        window.click("encrypt_button");
        // Waits until the operation has taken a step, so the stop arrives in the middle of its
        // work and not before it began.
        QVERIFY(running.wait());
        auto* stop = window.root.findChild<QPushButton*>("task_stop");
        QTest::mouseClick(stop, Qt::LeftButton);
        // The button is disabled in the click itself, before the task has reacted, so the request
        // cannot be sent twice.
        QVERIFY(!stop->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return window.gui->running_tasks() == 0; }, 5000));
        QCOMPARE(window.log_text(), "暗号化を開始しました。\nworking\n中止しました。\n");
        // Runs the event loop a little longer, so that a dialog posted late would still be
        // recorded before the list is checked.
        QTest::qWait(50);
        QVERIFY(window.dialogs.shown.empty());
    }

    void a_task_past_its_point_of_no_return_cannot_be_stopped() {
        auto ops = echo_operations();
        Gate release;
        ops.decrypt = [&](const std::string&, const std::string&, const std::string&,
                          const OperationContext& ctx) {
            ctx.progress.step("write file", 10, 10);
            // A step reported through past_point_of_no_return tells the window that stopping is no
            // longer possible. The gate then holds the operation at this point, so the test can
            // see the button while the task is still running.
            ctx.progress.past_point_of_no_return().step("write image", 0, 10);
            release.wait();
            ctx.progress.past_point_of_no_return().step("write image", 10, 10);
            return 0;
        };
        WindowHarness window(ops);
        window.root.show();
        window.fill(make_file(dir_, "late.png"), "pw");
        window.click("decrypt_button");
        auto* stop = window.root.findChild<QPushButton*>("task_stop");
        // The report comes from the task thread and reaches the row a little later, hence the
        // wait. After the release the task ends with the ordinary completion box.
        QVERIFY(QTest::qWaitFor([&] { return !stop->isEnabled(); }, 5000));
        release.open();
        QVERIFY(window.wait_for_dialogs(1));
        QCOMPARE(window.dialogs.shown.back(), done_dialog());
    }

    void a_task_waiting_for_an_answer_says_so() {
        auto ops = echo_operations();
        ops.decrypt = [](const std::string&, const std::string&, const std::string&,
                         const OperationContext& ctx) {
            ctx.dialogs.ask("ファイルが既に存在します", "上書きしますか？");
            return 0;
        };
        WindowHarness window(ops);
        window.root.show();
        QString detail_while_asking;
        // Called while the question is open. The label is read in here because the row is gone
        // once the task has ended.
        window.dialogs.while_asking = [&] {
            QTest::qWait(300);  // the rows redraw meanwhile
            detail_while_asking = window.root.findChild<QLabel*>("task_detail")->text();
        };
        window.fill(make_file(dir_, "ask2.png"), "pw");
        window.click("decrypt_button");
        // The question and the completion box. The operation ignores the answer and returns 0, so
        // it ends as a success either way.
        QVERIFY(window.wait_for_dialogs(2));
        QCOMPARE(detail_while_asking, QStringLiteral("確認待ち"));
    }

    // The log shows the record indented by two spaces with its keys in their original order: "z"
    // stays ahead of "a" in the last row. The digest section appears only for a digest that is not
    // empty, although an empty one still shows in the record.
    void metadata_display_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("expected");
        const QString head = "=== PNG メタデータブラウザ ===\n";
        const QString tail = "メタデータ表示が完了しました。\n";
        QTest::newRow("with digest")
            << R"({"encoder": "Halvaren PNG v3", "memo": "完了", "original_sha256": "ab12"})"
            << head +
                   "{\n  \"encoder\": \"Halvaren PNG v3\",\n  \"memo\": \"完了\",\n"
                   "  \"original_sha256\": \"ab12\"\n}\n\n=== 元データSHA-256 ===\nab12\n" +
                   tail;
        QTest::newRow("empty digest")
            << R"({"b": 1, "original_sha256": ""})"
            << head + "{\n  \"b\": 1,\n  \"original_sha256\": \"\"\n}\n" + tail;
        QTest::newRow("no digest") << R"({"z": 1, "a": [1]})"
                                   << head + "{\n  \"z\": 1,\n  \"a\": [\n    1\n  ]\n}\n" + tail;
    }
    void metadata_display() {
        QFETCH(QString, record);
        QFETCH(QString, expected);
        auto ops = echo_operations();
        // The lambda owns a copy of the record as UTF-8, so the operation does not depend on the
        // fetched QString.
        ops.read_metadata = [text = record.toStdString()](const std::string&) {
            return parse_json(text);
        };
        WindowHarness window(ops);
        window.fill(make_file(dir_, "any.bin"), "", "u");  // any existing file, no password
        window.click("metadata_button");
        // This is the last line to be written, so once it is there the whole log can be compared.
        // A successful display brings no dialog that the test could wait for.
        QVERIFY(window.wait_for_log("メタデータ表示が完了しました。"));
        QCOMPARE(window.log_text(), expected);
        QVERIFY(window.dialogs.shown.empty());
    }

    // echo_operations throws for metadata. The heading must then be missing as well, which means
    // it is written only after the record has been read.
    void metadata_failure_logs_error_only() {
        WindowHarness window(echo_operations());
        window.fill(make_file(dir_, "plain.png"), "", "u");
        window.click("metadata_button");
        QVERIFY(window.wait_for_log("ERROR: "));
        QTest::qWait(50);
        QCOMPARE(window.log_text(), QStringLiteral("ERROR: no record\n"));
        QVERIFY(window.dialogs.shown.empty());
    }

    void choosing_a_file() {
        WindowHarness window(echo_operations());
        window.field("file_path")->setText("kept");
        window.click("browse_button");  // cancelled
        QCOMPARE(window.field("file_path")->text(), QStringLiteral("kept"));
        QCOMPARE(window.log_text(), QString());
        // This file does not exist, and choosing it is accepted all the same. Browsing only fills
        // the field and writes a log line; whether the file exists is checked when an action
        // starts.
        window.dialogs.file_to_choose = "/data/選択.txt";
        window.click("browse_button");
        QCOMPARE(window.field("file_path")->text(), QStringLiteral("/data/選択.txt"));
        QCOMPARE(window.log_text(), QStringLiteral("選択: /data/選択.txt\n"));
        window.click("clear_button");
        QCOMPARE(window.log_text(), QString());
    }

    void dropping_a_file() {
        WindowHarness window(echo_operations());
        window.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.root));
        const QString file = make_file(dir_, "dropped.txt");
        // On an entry, which would take it as text otherwise.
        QVERIFY(quorb::test::drop_file(window.field("memo"), file));
        QCOMPARE(window.field("file_path")->text(), file);
        // An empty memo shows that the drop was taken by the window as a file and not also
        // inserted as text by the field it landed on.
        QCOMPARE(window.field("memo")->text(), QString());
        QCOMPARE(window.log_text(), "選択: " + file + "\n");
    }

    // Under a dark palette (the system's dark mode) the grounds and cards turn dark too,
    // so that the palette's light text stays readable on them.
    void a_dark_palette_gives_dark_grounds() {
        const QPalette before = QApplication::palette();
        // The palette belongs to the whole application. The guard puts it back even when a failed
        // check leaves the test early, so later tests keep the normal colours.
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        QPalette dark = before;
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::WindowText, Qt::white);
        // Set before the window is created, so that its style sheet is built from the dark
        // palette. The checks then look for a dark ground colour and for the absence of the light
        // one.
        QApplication::setPalette(dark);
        WindowHarness window(echo_operations());
        QVERIFY(window.root.styleSheet().contains(QStringLiteral("#1e2129")));
        QVERIFY(!window.root.styleSheet().contains(QStringLiteral("#f4f6fb")));
    }

    // Explorer's "Copy as path" wraps the path in double quotes.
    void a_quoted_path_loses_its_quotes() {
        WindowHarness window(echo_operations());
        const QString file = make_file(dir_, "quoted.txt");
        const QString quoted_name = make_file(dir_, "\"named\"");
        // Each pair gives the pasted text and what the field must hold afterwards. The quotes go
        // only when they enclose one single path: in the second row the outer spaces and the tab
        // go with them, while the last three keep theirs.
        const QList<std::pair<QString, QString>> rows = {
            {"\"" + file + "\"", file},     {"  \"" + file + "\"\t", file},
            {"\"" + file, "\"" + file},      // one quote: typed, not pasted
            {"\"a\" \"b\"", "\"a\" \"b\""},  // two paths stay as they are
            {quoted_name, quoted_name},      // a file named so keeps its quotes
        };
        for (const auto& [pasted, kept] : rows) {
            QApplication::clipboard()->setText(pasted);
            // paste inserts at the cursor, so the field is emptied first or the rows would run
            // together.
            window.field("file_path")->clear();
            window.field("file_path")->paste();
            QCOMPARE(window.field("file_path")->text(), kept);
        }
    }

    // Started for a file (Explorer's verbs, a drop on the icon), the password comes next.
    void starting_with_a_file_focuses_the_password() {
        WindowHarness window(echo_operations());
        window.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.root));
        const QString file = make_file(dir_, "started.txt");
        window.gui->start_with_file(file);
        QCOMPARE(window.field("file_path")->text(), file);
        QCOMPARE(window.log_text(), "選択: " + file + "\n");
        // Focus can arrive only after the window has become active, so this retries while the
        // event loop runs.
        QTRY_COMPARE(QApplication::focusWidget(), window.field("password"));
    }

    // Screen readers name each field by its label.
    void fields_are_named_by_their_labels() {
        WindowHarness window(echo_operations());
        const QList<std::pair<QString, QString>> labels = {{"対象ファイル", "file_path"},
                                                           {"パスワード", "password"},
                                                           {"ユーザー名", "user"},
                                                           {"メモ", "memo"},
                                                           {"ログ", "log_area"}};
        for (const auto& [text, field] : labels) {
            QLabel* label = nullptr;
            for (QLabel* candidate : window.root.findChildren<QLabel*>()) {
                if (candidate->text() == text) label = candidate;
            }
            // The missing label is tested before its buddy, so a changed text fails with that text
            // as the message and not through a null pointer.
            QVERIFY2(label && label->buddy(), qPrintable(text));
            QCOMPARE(label->buddy()->objectName(), field);
            // Asks the accessibility layer what a screen reader would be told. Qt takes the name
            // from the label whose buddy the field is, so removing the buddy link would leave the
            // field unnamed.
            QAccessibleInterface* named = QAccessible::queryAccessibleInterface(label->buddy());
            QCOMPARE(named->text(QAccessible::Name), text);
        }
    }

    void tab_leaves_the_log_area() {
        WindowHarness window(echo_operations());
        window.root.show();
        QVERIFY(QTest::qWaitForWindowActive(&window.root));
        auto* log_area = window.root.findChild<QPlainTextEdit*>("log_area");
        window.gui->log("entry");
        log_area->setFocus();
        QVERIFY(log_area->hasFocus());
        // A plain text edit normally takes Tab as a character, which would trap keyboard users in
        // the log. The unchanged text below shows that focus moved and no tab was inserted.
        QTest::keyClick(log_area, Qt::Key_Tab);
        QVERIFY(!log_area->hasFocus());
        QCOMPARE(window.log_text(), QStringLiteral("entry\n"));
    }

    void typing_into_the_log_changes_nothing() {
        WindowHarness window(echo_operations());
        window.root.show();
        QVERIFY(QTest::qWaitForWindowActive(&window.root));
        auto* log_area = window.root.findChild<QPlainTextEdit*>("log_area");
        window.gui->log("entry");
        log_area->setFocus();
        // Typing, deleting and pasting are tried one after the other, and a single comparison
        // afterwards covers the three.
        QTest::keyClicks(log_area, "secret");
        QTest::keyClick(log_area, Qt::Key_Backspace);
        QTest::keyClick(log_area, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(window.log_text(), QStringLiteral("entry\n"));
        // Selecting and copying still work, from the keyboard too.
        QTest::keyClick(log_area, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(log_area, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("entry\n"));
    }

    void keyboard_starts_actions_only_from_buttons() {
        std::atomic<int> seals = 0;
        auto ops = echo_operations();
        ops.encrypt = [&](auto&&...) { ++seals; };
        WindowHarness window(ops);
        window.root.show();
        QVERIFY(QTest::qWaitForWindowActive(&window.root));
        window.fill(make_file(dir_, "keys.txt"), "pw");
        // Enter in a field starts nothing.
        for (const char* field : {"file_path", "password", "user", "memo"}) {
            window.field(field)->setFocus();
            QTest::keyClick(window.field(field), Qt::Key_Return);
        }
        QTest::qWait(50);
        QCOMPARE(window.gui->running_tasks(), 0);
        QVERIFY(window.dialogs.shown.empty());
        // Enter on the focused button, and the button's Alt shortcut.
        window.button("encrypt_button")->setFocus();
        QTest::keyClick(window.button("encrypt_button"), Qt::Key_Return);
        QVERIFY(window.wait_for_dialogs(1));
        window.fill(make_file(dir_, "keys.txt"), "pw");  // the field now names the container
        // The key goes to the memo field, not to the button: the shortcut has to work wherever the
        // focus is in the window.
        QTest::keyClick(window.field("memo"), Qt::Key_E, Qt::AltModifier);
        QVERIFY(window.wait_for_dialogs(2));
        QCOMPARE(window.dialogs.shown, (std::vector<ShownDialog>{done_dialog(), done_dialog()}));
        // One seal from Return on the button and one from Alt+E. A third would mean that one of
        // the fields had started an action after all.
        QCOMPARE(seals.load(), 2);
        // Ctrl+O opens the file dialog.
        window.dialogs.file_to_choose = "/data/picked.png";
        QTest::keyClick(window.field("password"), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(window.field("file_path")->text(), QStringLiteral("/data/picked.png"));
    }

    void closing_during_a_task_asks_first() {
        auto ops = echo_operations();
        Gate release;
        ops.verify_chain = [&](const std::string&, const OperationContext&) {
            release.wait();
            return true;
        };
        WindowHarness window(ops);
        window.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.root));
        window.fill(make_file(dir_, "long.png"), "");
        window.click("verify_button");
        // One answer per attempt to close: first no, then yes.
        window.dialogs.answers = {false, true};
        // close returns false when the window refuses. It must also stay visible, with the task
        // still running behind the gate.
        QVERIFY(!window.root.close());
        QVERIFY(window.root.isVisible());
        QCOMPARE(window.dialogs.shown.back(),
                 (ShownDialog{"question", "確認",
                              "処理を実行中です。中止してウィンドウを閉じますか？"}));
        QVERIFY(window.root.close());
        QVERIFY(!window.root.isVisible());
        QCOMPARE(window.dialogs.shown.size(), std::size_t{2});
        // The operation reports no steps and so cannot be interrupted while it waits at the gate.
        // It ends after the release, and its dialog is the third, after the two questions,
        // although the window is already hidden.
        release.open();
        QVERIFY(window.wait_for_dialogs(3));
        // No task running: no question.
        window.root.show();
        // The number of dialogs stays at three: with no task left, closing goes through without a
        // question.
        QVERIFY(window.root.close());
        QCOMPARE(window.dialogs.shown.size(), std::size_t{3});
    }

    void remembers_folder_and_user_but_never_the_password() {
        const std::filesystem::path state = dir_.filePath("window_state.json").toStdString();
        const QString chosen = make_file(dir_, "remembered.txt");
        {
            // The block ends the first window before the file is read and the second window is
            // built from it, as if the program had been closed and started again.
            WindowHarness first(echo_operations(), {}, state);
            QCOMPARE(first.field("user")->text(), QStringLiteral("GUI_USER"));  // very first start
            first.click("browse_button");
            // This browse is cancelled and only records the folder the dialog was opened in: none,
            // as nothing has been remembered yet. Choosing a file next is what sets the folder.
            QCOMPARE(first.dialogs.open_folders, std::vector<QString>{QString()});
            first.dialogs.file_to_choose = chosen;
            first.click("browse_button");
            first.fill(chosen, "hunter2-secret", " erika ", "memo text");
            first.click("encrypt_button");
            QVERIFY(first.wait_for_dialogs(1));
        }
        QFile file(QString::fromStdString(state.string()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are searched, so a password or memo would be found under whatever key it
        // was stored.
        const QByteArray stored = file.readAll();
        QVERIFY(!stored.contains("hunter2-secret"));
        QVERIFY(!stored.contains("memo text"));
        // The folder comes from the chosen file and the user from the seal, stored without the
        // surrounding spaces.
        QCOMPARE(load_window_state(state), (WindowState{dir_.path().toStdString(), "erika"}));

        WindowHarness second(echo_operations(), {}, state);
        QCOMPARE(second.field("user")->text(), QStringLiteral("erika"));
        QCOMPARE(second.field("password")->text(), QString());
        second.click("browse_button");
        QCOMPARE(second.dialogs.open_folders, std::vector<QString>{dir_.path()});
    }

    void a_damaged_state_file_is_ignored() {
        const QString path = dir_.filePath("damaged_state.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Wrong in two ways: the user is a number and the object is cut off. Loading must give the
        // default state and not throw, so the window opens with its usual user.
        file.write("{\"last_user\": 5, ");
        // Closing flushes the text to disk before load_window_state reads the file by its path.
        file.close();
        QCOMPARE(load_window_state(path.toStdString()), WindowState{});
        WindowHarness window(echo_operations(), {}, path.toStdString());
        QCOMPARE(window.field("user")->text(), QStringLiteral("GUI_USER"));
    }

    // The window's destructor stops its tasks and joins their threads: once it returns,
    // nothing of a task runs, and nothing it would have posted is shown.
    void destroying_the_window_stops_and_joins_its_tasks_data() {
        QTest::addColumn<QString>("waiting");
        QTest::newRow("between steps") << "steps";
        QTest::newRow("for an answer") << "answer";
        QTest::newRow("for the container's lock") << "lock";
    }

    void destroying_the_window_stops_and_joins_its_tasks() {
        QFETCH(QString, waiting);
        auto ops = echo_operations();
        Gate under_way;
        // answer starts as true, so finding false later proves that ask really returned no. The
        // flags are atomic because the task thread writes them.
        std::atomic<bool> started = false, ended = false, answer = true;
        ops.decrypt = [&](const std::string&, const std::string&, const std::string&,
                          const OperationContext& ctx) {
            started = true;
            // Runs when the operation leaves by return and also when step throws because of the
            // stop, so ended covers both ways out.
            const auto end = qScopeGuard([&] { ended = true; });
            under_way.open();
            if (waiting == "answer") {
                // The UI thread is inside the window's destructor and can answer nothing. ask must
                // return by itself, or the destructor would wait for the thread while the thread
                // waits for an answer.
                answer = ctx.dialogs.ask("title", "text");  // never shown: "no"
                ctx.sink.out << "late line\n";
                return 0;
            }
            for (;;) {
                ctx.progress.step("read file", 0, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        // The parts are built by hand because the test decides when each one is destroyed: the
        // window logic first, the root widget it refers to afterwards.
        ScriptedDialogs dialogs;
        auto root = std::make_unique<QWidget>();
        auto gui = std::make_unique<QUORBEncryptorGUI>(*root, Settings{}, ops, dialogs.make());
        const QString container = make_file(dir_, "closing_" + waiting + ".png");
        std::optional<ContainerLock> other_holder;
        // Holding the container's lock here keeps the task waiting for its turn, so the stop has
        // to work before the operation has even begun.
        if (waiting == "lock") other_holder.emplace(container.toStdString());
        root->findChild<QLineEdit*>("file_path")->setText(container);
        root->findChild<QLineEdit*>("password")->setText("pw");
        gui->decrypt();
        if (waiting == "lock") {
            // Waits until the row says that the task is queued. Destroying the window earlier
            // might catch the task before it had reached the lock.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    auto* detail = root->findChild<QLabel*>("task_detail");
                    return detail && detail->text().startsWith(QStringLiteral("順番待ち"));
                },
                5000));
        } else {
            // The gate blocks this thread without running its event loop, so a question from the
            // task is still unanswered when the window is destroyed.
            QVERIFY(under_way.wait());
        }
        // Returns only when the task's thread has been joined, so the flags can be checked
        // directly afterwards without waiting.
        gui.reset();
        // While the lock was held elsewhere the operation must not have started at all. In the
        // other two cases it started and must have left its function by now.
        QVERIFY(waiting == "lock" ? !started : ended.load());
        if (waiting == "answer") QVERIFY(!answer);
        QTest::qWait(50);  // the task's final post was dropped, not queued
        QVERIFY(dialogs.shown.empty());
        root.reset();
    }

  private:
    // Deleted from disk with its contents when the test object is destroyed, so single tests do
    // not clean up their files.
    QTemporaryDir dir_;
};

// Creates the QApplication the widgets need and runs the slots. The moc output is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(WindowTest)
#include "window_test.moc"

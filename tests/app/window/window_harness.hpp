#pragma once
// A main window on the offscreen platform with scripted dialogs, driven through its widgets.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QWidget>
#include <deque>
#include <memory>
#include <vector>

#include "app/window/quorb_encryptor_gui.hpp"

namespace quorb::testing {

// Writes `bytes` to `path`, making its folder.
inline void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The bytes of `path`; empty when it cannot be read.
inline QByteArray read(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

struct ShownDialog {
    QString kind;  // "info", "error", "warning" or "question"
    QString title;
    QString text;
    bool operator==(const ShownDialog&) const = default;
};

// Records every dialog instead of showing it; questions take the scripted answers.
struct ScriptedDialogs {
    std::vector<ShownDialog> shown;
    std::vector<CompletedFile> completed;  // what each completion box named
    std::vector<QString> open_folders;     // where each file dialog started
    std::deque<bool> answers;
    QString file_to_choose;                 // empty: the open dialog is cancelled
    QStringList files_to_choose;            // several at once; empty: file_to_choose alone
    std::deque<ClashAnswer> clash_answers;  // when empty: skip
    std::vector<QString> clashes;           // the text of each clash asked about
    std::vector<BatchSummary> summaries;
    // Runs inside the question, while the asking task waits.
    std::function<void()> while_asking;
    // What the seal's password confirmation gets typed, in order; when none is left it
    // gets the first entry again. nullopt: cancelled.
    std::deque<std::optional<QString>> retyped;
    int confirmations = 0;

    WindowDialogs make() {
        WindowDialogs dialogs;
        auto record = [this](const char* kind) {
            return [this, kind](const QString& title, const QString& text) {
                shown.push_back({QString::fromLatin1(kind), title, text});
            };
        };
        dialogs.info = record("info");
        dialogs.error = record("error");
        dialogs.warning = record("warning");
        dialogs.question = [this](const QString& title, const QString& text) {
            shown.push_back({QStringLiteral("question"), title, text});
            if (while_asking) while_asking();
            bool answer = false;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            return answer;
        };
        dialogs.done = [this](const QString& title, const QString& text,
                              const CompletedFile& file) {
            shown.push_back({QStringLiteral("info"), title, text});
            completed.push_back(file);
        };
        dialogs.confirm_password = [this](const QString& first) -> std::optional<QString> {
            ++confirmations;
            if (retyped.empty()) return first;
            std::optional<QString> answer = retyped.front();
            retyped.pop_front();
            return answer;
        };
        dialogs.open_file = [this](const QString& folder) {
            open_folders.push_back(folder);
            return file_to_choose;
        };
        dialogs.open_files = [this](const QString& folder) {
            open_folders.push_back(folder);
            if (!files_to_choose.isEmpty()) return files_to_choose;
            return file_to_choose.isEmpty() ? QStringList() : QStringList{file_to_choose};
        };
        dialogs.settle_clash = [this](const QString& text, std::size_t) {
            clashes.push_back(text);
            ClashAnswer answer;
            if (!clash_answers.empty()) {
                answer = clash_answers.front();
                clash_answers.pop_front();
            }
            return answer;
        };
        dialogs.batch_summary = [this](const BatchSummary& summary) {
            summaries.push_back(summary);
        };
        return dialogs;
    }
};

inline ShownDialog done_dialog() {
    return {QStringLiteral("info"), QStringLiteral("完了"), QStringLiteral("処理が完了しました。")};
}

// The completion box of a seal that deleted `original` after checking its container.
inline ShownDialog done_deleting_dialog(const QString& original) {
    return {QStringLiteral("info"), QStringLiteral("完了"),
            QStringLiteral("処理が完了しました。\n\n元のファイル %1 "
                           "は、コンテナを読み戻して確かめたうえで削除しました。")
                .arg(QDir::toNativeSeparators(original))};
}

inline ShownDialog error_dialog(const QString& text) {
    return {QStringLiteral("error"), QStringLiteral("エラー"), text};
}

inline ShownDialog warning_dialog(const QString& text) {
    return {QStringLiteral("warning"), QStringLiteral("警告"), text};
}

class WindowHarness {
  public:
    explicit WindowHarness(WindowOperations operations, Settings config = {},
                           std::optional<std::filesystem::path> state_file = std::nullopt) {
        gui = std::make_unique<QUORBEncryptorGUI>(root, config, std::move(operations),
                                                  dialogs.make(), std::move(state_file));
    }
    ~WindowHarness() {
        // Tasks post to the window; let them end and be shown before it goes.
        // A task still running after the wait is stopped and joined by the window, as on close.
        if (gui) {
            (void)QTest::qWaitFor(
                [this] { return gui->running_tasks() == 0 && !gui->batch_running(); }, 20000);
        }
    }

    QLineEdit* field(const char* name) { return root.findChild<QLineEdit*>(QLatin1String(name)); }
    QPushButton* button(const char* name) {
        return root.findChild<QPushButton*>(QLatin1String(name));
    }
    QString log_text() {
        return root.findChild<QPlainTextEdit*>(QStringLiteral("log_area"))->toPlainText();
    }
    void fill(const QString& path, const QString& password, const QString& user = "GUI_USER",
              const QString& memo = {}) {
        field("file_path")->setText(path);
        field("password")->setText(password);
        field("user")->setText(user);
        field("memo")->setText(memo);
    }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Waits until `count` dialogs have been shown (a task's last step).
    bool wait_for_dialogs(std::size_t count, int timeout_ms = 20000) {
        return QTest::qWaitFor([&] { return dialogs.shown.size() >= count; }, timeout_ms);
    }
    // Waits until the batch has ended and its summary has been shown.
    bool wait_for_summary(std::size_t count = 1, int timeout_ms = 60000) {
        return QTest::qWaitFor([&] { return dialogs.summaries.size() >= count; }, timeout_ms);
    }
    bool wait_for_log(const QString& text, int timeout_ms = 20000) {
        return QTest::qWaitFor([&] { return log_text().contains(text); }, timeout_ms);
    }

    QWidget root;
    ScriptedDialogs dialogs;
    std::unique_ptr<QUORBEncryptorGUI> gui;
};

}  // namespace quorb::testing

/*
 * Routes each dialog to a Qt message box or to the terminal. The warning and the question share
 * one cached answer about the desktop, and ensure_gui runs only once that answer is yes.
 */
#include "app/cli_dialogs.hpp"

#include <QMessageBox>
#include <QString>
#include <memory>
#include <optional>

#include "app/desktop_session.hpp"
#include "app/terminal_dialogs.hpp"
#include "desktop/plain_text.hpp"

namespace quorb {
namespace {

QString qt_text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

DialogService make_cli_dialog_service(std::function<void()> ensure_gui, std::ostream& err) {
    const DialogService terminal = terminal_dialog_service(
        err, [](std::string_view prompt) { return ask_on_terminal(prompt, false); });
    // Looked up at the first dialog: most runs show none and need not reach a display.
    auto desktop = std::make_shared<std::optional<bool>>();
    // Both callbacks hold copies of this lambda, so the answer sits behind a shared pointer; an
    // empty optional means not yet asked, so a false is remembered too.
    const auto on_desktop = [desktop] {
        if (!*desktop) *desktop = desktop_available();
        return **desktop;
    };
    DialogService service;
    // Captures by value, since the callbacks outlive this function's locals.
    service.warn = [=](const std::string& title, const std::string& text) {
        if (!on_desktop()) return terminal.warn(title, text);
        // Qt needs its application object before any widget is made.
        ensure_gui();
        show_plain_message(nullptr, QMessageBox::Warning, qt_text(title), qt_text(text));
    };
    service.ask = [=](const std::string& title, const std::string& text) {
        if (!on_desktop()) return terminal.ask(title, text);
        ensure_gui();
        // Any result other than Yes counts as a refusal.
        return show_plain_message(nullptr, QMessageBox::Question, qt_text(title), qt_text(text),
                                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    return service;
}

}  // namespace quorb

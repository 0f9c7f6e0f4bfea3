#pragma once
// The modal dialogs of the main window, replaceable so tests can script the answers.
#include <QString>
#include <functional>

class QWidget;

namespace quorb {

struct WindowDialogs {
    std::function<void(const QString& title, const QString& text)> info;
    std::function<void(const QString& title, const QString& text)> error;
    std::function<void(const QString& title, const QString& text)> warning;
    std::function<bool(const QString& title, const QString& text)> question;
    // The chosen file, or an empty text when the user cancelled.
    std::function<QString()> open_file;
};

// Real message boxes and the platform's file-open dialog, modal over `parent`.
WindowDialogs message_box_dialogs(QWidget* parent);

}  // namespace quorb

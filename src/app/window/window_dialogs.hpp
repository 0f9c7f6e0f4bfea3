#pragma once
// The modal dialogs of the main window, replaceable so tests can script the answers.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <optional>

#include "app/window/batch_clash_dialog.hpp"
#include "app/window/batch_summary.hpp"

class QWidget;

namespace quorb {

// The file a finished task concerns: the one it wrote, or else the one it worked on.
struct CompletedFile {
    QString path;
    bool written = false;
};

struct WindowDialogs {
    std::function<void(const QString& title, const QString& text)> info;
    std::function<void(const QString& title, const QString& text)> error;
    std::function<void(const QString& title, const QString& text)> warning;
    std::function<bool(const QString& title, const QString& text)> question;
    // A task's completion box: names `file` and offers to open its folder.
    std::function<void(const QString& title, const QString& text, const CompletedFile& file)> done;
    // The chosen file, or an empty text when the user cancelled; the dialog starts in
    // `folder` when that is not empty.
    std::function<QString(const QString& folder)> open_file;
    // A seal's second entry of the password: what was typed, or nothing when the user
    // cancelled. `first` is the main field's text.
    std::function<std::optional<QString>(const QString& first)> confirm_password;
    // The chosen files, several at once; empty when the user cancelled.
    std::function<QStringList(const QString& folder)> open_files;
    // Settles one clash of a batch before it starts.
    std::function<ClashAnswer(const QString& text, std::size_t remaining)> settle_clash;
    // The box that ends a batch.
    std::function<void(const BatchSummary& summary)> batch_summary;
};

// Real message boxes and the platform's file-open dialog, modal over `parent`. Every
// question is one whose yes destroys something: No is the default button.
WindowDialogs message_box_dialogs(QWidget* parent);

// The line of the completion box that names the file.
QString completed_file_line(const CompletedFile& file);

}  // namespace quorb

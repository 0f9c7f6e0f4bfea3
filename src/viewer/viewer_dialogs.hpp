#pragma once
// The viewer's dialogs behind one seam, so tests can script them instead of blocking.
#include <QString>
#include <functional>

class QWidget;

namespace quorb {

struct ViewerDialogs {
    // Shows a modal error box.
    std::function<void(const QString& title, const QString& message)> show_error;
    // Asks for a file to open; `filters` is in QFileDialog's "Name (*.ext);;..." form.
    // Returns the chosen path, or an empty text when the user cancels.
    std::function<QString(const QString& title, const QString& filters)> choose_file;
    // Asks where to save a file, starting at `suggested` (a folder and a name); an empty
    // text when the user cancels.
    std::function<QString(const QString& title, const QString& filters, const QString& suggested)>
        choose_save_file;
};

// The platform's message box and file-open dialog, parented to `parent`.
ViewerDialogs native_viewer_dialogs(QWidget* parent);

}  // namespace quorb

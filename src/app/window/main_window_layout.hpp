#pragma once
// The widgets of the main window and where they stand: header, input card, action row,
// task rows and log. Building them connects nothing; the window wires them up.
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QWidget;

namespace quorb {

// Every widget the window reads, writes or wires; all are children of the root.
struct MainWindowLayout {
    QLineEdit* file_path = nullptr;
    QLabel* preview = nullptr;  // what a .png is; hidden until there is something to say
    QLineEdit* password = nullptr;
    QLabel* password_hint = nullptr;  // why the password cannot be used; hidden while it can
    QLineEdit* user = nullptr;
    QLineEdit* memo = nullptr;
    QPushButton* browse = nullptr;
    QPushButton* seal = nullptr;
    QCheckBox* delete_original = nullptr;  // beside the seal button: the setting of config.ini
    QPushButton* unseal = nullptr;
    QPushButton* verify = nullptr;
    QPushButton* metadata = nullptr;
    QPushButton* repair = nullptr;  // shown while the preview finds repairable damage
    QPushButton* clear = nullptr;
    QWidget* task_rows = nullptr;  // one row per running task, in a vertical box
    QScrollArea* task_rows_area = nullptr;
    QPlainTextEdit* log_area = nullptr;
};

// Fills `root` with the window's widgets; the user-name field starts with `user`.
MainWindowLayout build_main_window_layout(QWidget& root, const QString& user);

}  // namespace quorb

// The window started for one file (from Explorer's verbs, "Send to", a drop on the
// program's icon): the file chosen, the password next.
#include <QLineEdit>

#include "app/window/main_window_layout.hpp"
#include "app/window/quorb_encryptor_gui.hpp"

namespace quorb {

void QUORBEncryptorGUI::start_with_file(const QString& path) {
    choose_file(path);
    ui_.password->setFocus(Qt::OtherFocusReason);
}

}  // namespace quorb

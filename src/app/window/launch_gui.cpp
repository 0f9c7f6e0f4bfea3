#include "app/window/launch_gui.hpp"

#include <QApplication>
#include <QWidget>

#include "app/window/quorb_encryptor_gui.hpp"

namespace quorb {

int launch_gui(const Settings& config) {
    QWidget root;
    QUORBEncryptorGUI gui(root, config, sealing_operations(), message_box_dialogs(&root));
    root.show();
    return QApplication::exec();
}

}  // namespace quorb

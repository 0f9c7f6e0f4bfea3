#include "app/window/launch_gui.hpp"

#include <QApplication>
#include <QWidget>

#include "app/window/quorb_encryptor_gui.hpp"

namespace quorb {

int launch_gui(const Settings& config, const std::optional<std::string>& file) {
    QWidget root;
    QUORBEncryptorGUI gui(root, config, sealing_operations(), message_box_dialogs(&root));
    if (file) gui.choose_file(QString::fromStdString(*file));
    root.show();
    return QApplication::exec();
}

}  // namespace quorb

#include "app/window/launch_gui.hpp"

#include <QApplication>
#include <QWidget>

#include "app/window/quorb_encryptor_gui.hpp"
#include "support/platform/environment.hpp"

namespace quorb {

int launch_gui(const Settings& config, const std::optional<std::string>& file) {
    QWidget root;
    // Beside config.ini, whose folder start-up has made.
    const auto state_file = settings_folder() / WINDOW_STATE_FILE_NAME;
    QUORBEncryptorGUI gui(root, config, sealing_operations(), message_box_dialogs(&root),
                          state_file);
    root.show();
    if (file) gui.start_with_file(QString::fromStdString(*file));
    // Closing the window ends the loop; the window then stops its running tasks and
    // waits for their threads, so that each removes its temporary files itself.
    return QApplication::exec();
}

}  // namespace quorb

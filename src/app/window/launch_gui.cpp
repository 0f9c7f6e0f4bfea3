#include "app/window/launch_gui.hpp"

#include <QApplication>
#include <QWidget>
#include <chrono>

#include "app/window/quorb_encryptor_gui.hpp"
#include "support/live_temporaries.hpp"
#include "support/platform/environment.hpp"

namespace quorb {
namespace {

// How long a closed window waits for its running tasks to stop.
constexpr std::chrono::milliseconds CLOSING_WAIT(900);

}  // namespace

int launch_gui(const Settings& config, const std::optional<std::string>& file) {
    QWidget root;
    // Beside config.ini, whose folder start-up has made.
    const auto state_file = settings_base_folder() / "QUORB_Encryptor" / WINDOW_STATE_FILE_NAME;
    QUORBEncryptorGUI gui(root, config, sealing_operations(), message_box_dialogs(&root),
                          state_file);
    if (file) gui.choose_file(QString::fromStdString(*file));
    root.show();
    const int status = QApplication::exec();
    // The program ends as soon as this returns; stopped tasks take their temporary
    // files with them, and those that do not stop in time lose theirs here.
    gui.stop_tasks_and_wait(CLOSING_WAIT);
    remove_live_temporary_files();
    return status;
}

}  // namespace quorb

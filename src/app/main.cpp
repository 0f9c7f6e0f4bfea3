// Entry of QUORB_Encryptor: the window, or the command line after "cli". A build
// without Qt (QUORB_WITH_WINDOW 0) has the command line alone.
#if QUORB_WITH_WINDOW
#include <QApplication>
#endif
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_main.hpp"
#include "app/password_input.hpp"
#include "app/settings_file.hpp"
#include "support/paths.hpp"
#include "support/platform/environment.hpp"
#include "support/platform/process.hpp"
#include "support/platform/signals.hpp"
#include "support/platform/terminal.hpp"
#if QUORB_WITH_WINDOW
#include "app/cli_dialogs.hpp"
#include "app/desktop_session.hpp"
#include "app/window/launch_gui.hpp"
#include "desktop/desktop_application.hpp"
#include "desktop/system_look.hpp"
#else
#include "app/terminal_dialogs.hpp"
#endif

int main(int argc, char** argv) {
    using namespace quorb;
    keep_secrets_out_of_core_dumps();
    share_memory_arenas_between_threads();
    const std::vector<std::string> all_args = program_arguments(argc, argv);
    const std::vector<std::string> args(all_args.begin() + (all_args.empty() ? 0 : 1),
                                        all_args.end());
    if (!args.empty() && args[0] == "cli") use_parent_console_for_output();
    prepare_console_output();
    // The settings come first: an unusable settings file ends every kind of start.
    Settings config;
    try {
        config = load_config();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
#if QUORB_WITH_WINDOW
        if (starts_window(args)) show_error_on_desktop(argc, argv, e.what());
#endif
        return 1;
    }

#if QUORB_WITH_WINDOW
    // Only the window and desktop dialogs need the application object.
    std::unique_ptr<QApplication> application;
    const auto ensure_gui = [&] {
        if (application) return;
        follow_system_dark_mode();
        application = std::make_unique<QApplication>(argc, argv);
        prepare_desktop_application(ENCRYPTOR_DESKTOP_ID);
    };
    const auto open_window = [&]() -> int {
        // Without a display Qt would end the process with a core dump.
        const DesktopCheck desktop = check_window_platform();
        if (!desktop.available) {
            std::cout.flush();
            std::cerr << "Cannot open the window: it needs a desktop, and none can be reached "
                         "here ("
                      << desktop.reason
                      << "). The command line works without one: QUORB_Encryptor cli <mode> <file> "
                         "--user <name> (QUORB_Encryptor cli -h lists the modes).\n";
            return 1;
        }
        ensure_gui();
        return launch_gui(config, file_named_at_start(args));
    };
    const auto dialogs = [&] { return make_cli_dialog_service(ensure_gui, std::cerr); };
#else
    const auto open_window = []() -> int {
        std::cerr << "The window is not part of this build of QUORB_Encryptor; the command "
                     "line is: QUORB_Encryptor cli <mode> <file> --user <name> "
                     "(QUORB_Encryptor cli -h lists the modes).\n";
        return 1;
    };
    const auto dialogs = [] {
        return terminal_dialog_service(
            std::cerr, [](std::string_view prompt) { return ask_on_terminal(prompt, false); });
    };
#endif

    if (args.empty() || args[0] == "gui") return open_window();
    if (args[0] != "cli") {
        std::cout << "GUIを起動します。CUIを使う場合は 'cli' を付けてください。" << std::endl;
        return open_window();
    }

    const std::string prog = all_args.empty() ? "" : program_name(all_args[0]);
    CliEnvironment env{std::cout,
                       std::cerr,
                       config,
                       read_password_from_stdin_or_prompt,
                       dialogs(),
                       settings_folder(),
                       stderr_is_terminal()};
    env.state_folder = settings_folder();  // beside window_state.json
    const int status = run_cli(prog, std::vector<std::string>(args.begin() + 1, args.end()), env);
    if (status == INTERRUPTED_STATUS) {
        // Stopped by Ctrl+C before anything changed: end as the interrupt would have.
        std::cout.flush();
        end_as_interrupted();
    }
    return status;
}

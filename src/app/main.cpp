// Entry of QUORB_Encryptor: the window, or the command line after "cli". A build
// without Qt (QUORB_WITH_WINDOW 0) has the command line alone.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_main.hpp"
#include "app/password_input.hpp"
#include "app/settings_file.hpp"
#include "app/terminal_dialogs.hpp"
#include "support/paths.hpp"
#include "support/platform/environment.hpp"
#include "support/platform/process.hpp"
#include "support/platform/signals.hpp"
#include "support/platform/terminal.hpp"
#if QUORB_WITH_WINDOW
#include "app/desktop_parts.hpp"
#include "app/start_arguments.hpp"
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
#if QUORB_WITH_WINDOW
    // The window's parts, and Qt with them, are loaded only when a start needs them.
    std::unique_ptr<DesktopParts> desktop;
    std::string desktop_missing;
    bool desktop_tried = false;
    const auto desktop_parts = [&]() -> DesktopParts* {
        if (!desktop_tried) {
            desktop_tried = true;
            desktop = load_desktop_parts(argc, argv, desktop_missing);
        }
        return desktop.get();
    };
#endif
    // The settings come first: an unusable settings file ends every kind of start.
    Settings config;
    try {
        config = load_config();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
#if QUORB_WITH_WINDOW
        if (starts_window(args) && desktop_parts()) desktop->show_error_on_desktop(e.what());
#endif
        return 1;
    }

    const DialogService terminal = terminal_dialog_service(
        std::cerr, [](std::string_view prompt) { return ask_on_terminal(prompt, false); });
#if QUORB_WITH_WINDOW
    const auto open_window = [&]() -> int {
        if (!desktop_parts()) {
            std::cout.flush();
            std::cerr << "Cannot open the window: " << desktop_missing
                      << ". The command line works without it: QUORB_Encryptor cli <mode> "
                         "<file> --user <name> (QUORB_Encryptor cli -h lists the modes).\n";
            return 1;
        }
        return desktop->open_window(config, file_named_at_start(args));
    };
    // The desktop's message boxes, or the terminal's dialogs when the window's parts
    // cannot be loaded; chosen at the first dialog, as most runs show none.
    const auto dialogs = [&] {
        auto chosen = std::make_shared<std::optional<DialogService>>();
        const auto service = [&, chosen]() -> const DialogService& {
            if (!*chosen)
                *chosen = desktop_parts() ? desktop->cli_dialog_service(std::cerr) : terminal;
            return **chosen;
        };
        DialogService forwarding;
        forwarding.warn = [service](const std::string& title, const std::string& text) {
            service().warn(title, text);
        };
        forwarding.ask = [service](const std::string& title, const std::string& text) {
            return service().ask(title, text);
        };
        return forwarding;
    };
#else
    const auto open_window = []() -> int {
        std::cerr << "The window is not part of this build of QUORB_Encryptor; the command "
                     "line is: QUORB_Encryptor cli <mode> <file> --user <name> "
                     "(QUORB_Encryptor cli -h lists the modes).\n";
        return 1;
    };
    const auto dialogs = [&] { return terminal; };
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

#include "app/cli_main.hpp"

#include <atomic>
#include <cctype>

#include "app/cli_arguments.hpp"
#include "app/cli_modes.hpp"
#include "app/progress_figures.hpp"
#include "app/rsa_signer.hpp"
#include "app/terminal_progress.hpp"
#include "sealing/operations/operations.hpp"
#include "sealing/operations/output_naming.hpp"
#include "support/error.hpp"
#include "support/failure_context.hpp"
#include "support/live_temporaries.hpp"
#include "support/paths.hpp"
#include "support/platform/signals.hpp"
#include "support/safe_text.hpp"
#include "support/secret_text.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

const char* const kRsaNotSupported =
    "RSA mode is not available for encrypt and decrypt: containers are sealed with a "
    "password; run the command again without --rsa";

// Takes the progress line away before a dialog writes on the terminal.
DialogService erasing_progress_first(DialogService dialogs, TerminalProgress& progress) {
    return {[warn = std::move(dialogs.warn), &progress](const std::string& title,
                                                        const std::string& text) {
                progress.erase();
                warn(title, text);
            },
            [ask = std::move(dialogs.ask), &progress](const std::string& title,
                                                      const std::string& text) {
                progress.erase();
                return ask(title, text);
            }};
}

// The exit status: 0 when the operation did what was asked, 1 when it returned without
// doing it (an unseal declined at the overwrite question, a history found broken, a
// listing that could not list), so that a script never goes on as if it had.
int run_operation(CliMode mode, const CliArguments& args,
                  const std::optional<std::string>& password, const OperationContext& ctx) {
    switch (mode) {
        case CliMode::encrypt:
            if (args.rsa) throw Error(kRsaNotSupported);
            cli_encrypt(args.file, *password, args.memo, ctx);
            return 0;
        case CliMode::decrypt:
            if (args.rsa) throw Error(kRsaNotSupported);
            return cli_decrypt(args.file, *password, args.memo, ctx) == UNSEAL_DECLINED ? 1 : 0;
        case CliMode::verify_chain:
            return cli_verify_chain(args.file, ctx) ? 0 : 1;
        case CliMode::tallyglass:
            return tallyglass(args.file, ctx) == 0 ? 0 : 1;
        case CliMode::sign:
        case CliMode::verify_sign:
            break;
    }
    return 0;
}

// One of the four operations: Ctrl+C asks it to stop (it then throws Cancelled), and on
// a terminal a progress line shows how far it got.
int dispatch_operation(const CliModeInfo& mode, const CliArguments& args,
                       const std::optional<std::string>& password, const CliEnvironment& env) {
    std::atomic<bool> interrupted{false};
    // A second Ctrl+C ends the program at once, without the operation's temporary files.
    const InterruptSetsFlag stop_on_interrupt(interrupted, remove_live_temporary_files);
    const Cancellation cancellation(interrupted);
    if (!env.progress_on_terminal) {
        OperationContext ctx{env.config, args.user, OutputSink{env.out, env.err}, env.dialogs};
        ctx.progress.cancellation = cancellation;
        ctx.state_folder = env.state_folder;
        return run_operation(mode.mode, args, password, ctx);
    }
    TerminalProgress progress(env.err, env.out,
                              expected_phases(*mode.operation, mode.mode == CliMode::encrypt &&
                                                                   env.config.delete_original));
    ProgressClearingStream out(env.out, progress);
    ProgressClearingStream err(env.err, progress);
    OperationContext ctx{env.config, args.user, OutputSink{out, err},
                         erasing_progress_first(env.dialogs, progress)};
    ctx.progress = Progress{[&progress](const ProgressReport& report) {
                                progress.report(report.phase, report.done, report.total);
                            },
                            cancellation};
    ctx.state_folder = env.state_folder;
    return run_operation(mode.mode, args, password, ctx);
}

int dispatch(const CliModeInfo& mode, const CliArguments& args,
             const std::optional<std::string>& password, const CliEnvironment& env) {
    if (mode.operation) return dispatch_operation(mode, args, password, env);
    if (mode.mode == CliMode::sign) {
        // With --rsa no password was read; the key then needs an empty one.
        sign_file(args.file, password.value_or(""), env.key_folder, env.out);
    } else if (mode.mode == CliMode::verify_sign) {
        verify_file_signature(args.file, env.key_folder, env.out);
    }
    return 0;
}

}  // namespace

int run_cli(const std::string& prog, const std::vector<std::string>& argv,
            const CliEnvironment& env) {
    const ArgumentParser parser = make_cli_parser(prog);
    const ParseOutcome outcome = parser.parse(argv);
    if (outcome.kind == ParseOutcome::Kind::Help) {
        env.out << outcome.text << std::flush;
        return 0;
    }
    if (outcome.kind == ParseOutcome::Kind::Error) {
        env.out << std::flush;
        env.err << printable_text(outcome.text, LineFeeds::kept) << std::flush;
        return 2;
    }
    const CliArguments args = cli_arguments_from(outcome.arguments);
    // The parser took only the table's names.
    const CliModeInfo& mode = *find_cli_mode(args.mode);

    if (args.rsa && mode.mode == CliMode::decrypt && args.pubkey && !args.pubkey->empty()) {
        env.err << parser.format_error(
                       "--pubkey must not be specified in decrypt mode (private key is used "
                       "automatically)")
                << std::flush;
        return 2;
    }

    try {
        std::optional<std::string> password;
        const WipeOnExit wipe_password(password);
        if (mode.reads_password && !args.rsa) {
            password = env.read_password(args.password, mode.mode == CliMode::encrypt
                                                            ? PasswordEntry::confirmed
                                                            : PasswordEntry::once);
        }

        std::error_code ec;
        if (!fs::is_regular_file(path_from_utf8(args.file), ec)) {
            env.out << "Error: File not found - " << printable_text(args.file) << "\n"
                    << std::flush;
            return 1;
        }
        if (mode.mode == CliMode::decrypt && !is_container_name(args.file)) {
            env.out << "Error: The file for decryption must have a '.png'\n" << std::flush;
            return 1;
        }
        // --delete is accepted but changes nothing: deleting the input after a seal is
        // governed by the delete_original setting alone.
        const int status = dispatch(mode, args, password, env);
        env.out << std::flush;
        return status;
    } catch (const Cancelled&) {
        // Interrupted: nothing was changed, and the status says why it ended.
        env.out << std::flush;
        return INTERRUPTED_STATUS;
    } catch (const Error& e) {
        env.out << std::flush;
        env.err << printable_text(e.what(), LineFeeds::kept) << "\n" << std::flush;
        return 1;
    } catch (const std::exception& e) {
        // Out of memory or a library's exception that no step put into words.
        env.out << std::flush;
        env.err << printable_text(file_failure_text("Cannot " + std::string(mode.action), args.file,
                                                    failure_reason(e)))
                << "\n"
                << std::flush;
        return 1;
    }
}

std::string program_name(const std::string& argv0) {
    const std::filesystem::path file = path_from_utf8(argv0).filename();
    std::string extension = path_to_utf8(file.extension());
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path_to_utf8(extension == ".exe" || extension == ".com" ? file.stem() : file);
}

}  // namespace quorb

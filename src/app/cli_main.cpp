#include "app/cli_main.hpp"

#include <atomic>
#include <cctype>
#include <map>

#include "app/cli_arguments.hpp"
#include "app/progress_figures.hpp"
#include "app/rsa_signer.hpp"
#include "app/terminal_progress.hpp"
#include "sealing/operations.hpp"
#include "sealing/output_naming.hpp"
#include "support/error.hpp"
#include "support/failure_context.hpp"
#include "support/live_temporaries.hpp"
#include "support/paths.hpp"
#include "support/platform/signals.hpp"
#include "support/secret_text.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

const char* const RSA_NOT_SUPPORTED =
    "RSA mode is not available for encrypt and decrypt: containers are sealed with a "
    "password; run the command again without --rsa";

const std::map<std::string, std::string> MODE_ACTIONS = {{"encrypt", "seal"},
                                                         {"decrypt", "unseal"},
                                                         {"verify-chain", "check the history of"},
                                                         {"sign", "sign"},
                                                         {"verify-sign", "verify the signature of"},
                                                         {"tallyglass", "list the history of"}};

std::optional<OperationKind> operation_kind(const std::string& mode) {
    if (mode == "encrypt") return OperationKind::seal;
    if (mode == "decrypt") return OperationKind::unseal;
    if (mode == "verify-chain") return OperationKind::chain_check;
    if (mode == "tallyglass") return OperationKind::listing;
    return std::nullopt;
}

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
int run_operation(const CliArguments& args, const std::optional<std::string>& password,
                  const OperationContext& ctx) {
    if (args.mode == "encrypt") {
        if (args.rsa) throw Error(RSA_NOT_SUPPORTED);
        cli_encrypt(args.file, *password, args.memo, ctx);
    } else if (args.mode == "decrypt") {
        if (args.rsa) throw Error(RSA_NOT_SUPPORTED);
        if (cli_decrypt(args.file, *password, args.memo, ctx) == UNSEAL_DECLINED) return 1;
    } else if (args.mode == "verify-chain") {
        if (!cli_verify_chain(args.file, ctx)) return 1;
    } else if (args.mode == "tallyglass") {
        return tallyglass(args.file, ctx) == 0 ? 0 : 1;
    }
    return 0;
}

// One of the four operations: Ctrl+C asks it to stop (it then throws Cancelled), and on
// a terminal a progress line shows how far it got.
int dispatch_operation(const CliArguments& args, const std::optional<std::string>& password,
                       const CliEnvironment& env, OperationKind kind) {
    std::atomic<bool> interrupted{false};
    // A second Ctrl+C ends the program at once, without the operation's temporary files.
    const InterruptSetsFlag stop_on_interrupt(interrupted, remove_live_temporary_files);
    const Cancellation cancellation(interrupted);
    if (!env.progress_on_terminal) {
        OperationContext ctx{env.config, args.user, OutputSink{env.out, env.err}, env.dialogs};
        ctx.progress.cancellation = cancellation;
        return run_operation(args, password, ctx);
    }
    TerminalProgress progress(env.err, env.out, expected_phases(kind));
    ProgressClearingStream out(env.out, progress);
    ProgressClearingStream err(env.err, progress);
    OperationContext ctx{env.config, args.user, OutputSink{out, err},
                         erasing_progress_first(env.dialogs, progress)};
    ctx.progress = Progress{[&progress](const ProgressReport& report) {
                                progress.report(report.phase, report.done, report.total);
                            },
                            cancellation};
    return run_operation(args, password, ctx);
}

int dispatch(const CliArguments& args, const std::optional<std::string>& password,
             const CliEnvironment& env) {
    if (const auto kind = operation_kind(args.mode)) {
        return dispatch_operation(args, password, env, *kind);
    } else if (args.mode == "sign") {
        // With --rsa no password was read; the key then needs an empty one.
        sign_file(args.file, password.value_or(""), env.key_folder, env.out);
    } else if (args.mode == "verify-sign") {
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
        env.err << outcome.text << std::flush;
        return 2;
    }
    const CliArguments args = cli_arguments_from(outcome.arguments);

    if (args.rsa && args.mode == "decrypt" && args.pubkey && !args.pubkey->empty()) {
        env.err << parser.format_error(
                       "--pubkey must not be specified in decrypt mode (private key is used "
                       "automatically)")
                << std::flush;
        return 2;
    }

    try {
        std::optional<std::string> password;
        const WipeOnExit wipe_password(password);
        const bool needs_password =
            args.mode == "encrypt" || args.mode == "decrypt" || args.mode == "sign";
        if (needs_password && !args.rsa) password = env.read_password(args.password);

        std::error_code ec;
        if (!fs::is_regular_file(path_from_utf8(args.file), ec)) {
            env.out << "Error: File not found - " << args.file << "\n" << std::flush;
            return 1;
        }
        if (args.mode == "decrypt" && !is_container_name(args.file)) {
            env.out << "Error: The file for decryption must have a '.png'\n" << std::flush;
            return 1;
        }
        // --delete is accepted but changes nothing: deleting the input after a seal is
        // governed by the delete_original setting alone.
        const int status = dispatch(args, password, env);
        env.out << std::flush;
        return status;
    } catch (const Cancelled&) {
        // Interrupted: nothing was changed, and the status says why it ended.
        env.out << std::flush;
        return INTERRUPTED_STATUS;
    } catch (const Error& e) {
        env.out << std::flush;
        env.err << e.what() << "\n" << std::flush;
        return 1;
    } catch (const std::exception& e) {
        // Out of memory or a library's exception that no step put into words.
        env.out << std::flush;
        env.err << "Cannot " << MODE_ACTIONS.at(args.mode) << " '" << args.file
                << "': " << failure_reason(e) << "\n"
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

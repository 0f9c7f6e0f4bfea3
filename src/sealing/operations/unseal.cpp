#include <optional>
#include <system_error>

#include "container/container.hpp"
#include "sealing/crypto/cipher.hpp"
#include "sealing/history/history_bounds.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/operations/container_lock_waiting.hpp"
#include "sealing/operations/container_writing.hpp"
#include "sealing/operations/decrypting_sink.hpp"
#include "sealing/operations/operations.hpp"
#include "sealing/operations/output_naming.hpp"
#include "sealing/operations/receipt_keeping.hpp"
#include "sealing/operations/repair_notice.hpp"
#include "sealing/operations/rewrite_ahead.hpp"
#include "sealing/operations/sealed_container_writer.hpp"
#include "support/container_lock.hpp"
#include "support/error.hpp"
#include "support/failure_context.hpp"
#include "support/file_io.hpp"
#include "support/paths.hpp"
#include "support/safe_text.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

const std::string DECRYPTION_FAILED =
    "復号に失敗しました。\nパスワードが間違っているか、ファイルが破損・改竄されています。";
// When the container check found the container as its record describes it, only the
// password is left to blame.
const std::string WRONG_PASSWORD =
    "復号に失敗しました。\nパスワードが間違っています（コンテナは検証を通っており、"
    "破損していません）。";

// The user named the container: when that name is a link, the container it points to
// is the one that gets the new record, and the link stays.
fs::path container_to_rewrite(const fs::path& container) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(container, ec))) return container;
    fs::path target = fs::canonical(container, ec);
    return ec ? container : target;
}

// The new container's compressed stream is taken from the one read where the container
// will likely let it (one of ours, protected by parity); else the reading takes it whole,
// so that no further pass is needed.
ContainerDigests::Scope first_pass_scope(const std::optional<ContainerRecord>& record,
                                         const OperationContext& ctx) {
    try {
        if (ctx.reuse_read_image && record && record->version().parity) {
            return ContainerDigests::Scope::payload_only;
        }
    } catch (const Error&) {
    }
    return ContainerDigests::Scope::whole;
}

// The restored file's name: never its own container's.
fs::path restored_name(const fs::path& container, const std::string& extension,
                       const OperationContext& ctx) {
    fs::path output = unseal_output_of(container, extension, ctx.config.output_suffix);
    if (same_file(output, container)) output = unseal_output_of(container, extension, false);
    return output;
}

// The restored file's name as the container's record gives it, for the folder and the
// messages of the temporary file it is decrypted into; the container's own name when
// the record cannot tell yet (the full reading decides) or names a folder.
fs::path provisional_output(const fs::path& container, const std::optional<ContainerRecord>& record,
                            const OperationContext& ctx) {
    if (!record) return container;
    try {
        const fs::path path = unseal_output_of(container, record->extension_for_file_name(),
                                               ctx.config.output_suffix);
        std::error_code ec;
        if (!same_file(path, container) && !fs::is_directory(fs::symlink_status(path, ec))) {
            return path;
        }
    } catch (const Error&) {
    }
    return container;
}

// Runs the container check, whose reading also decrypts, or reads the container anew
// when the check failed (after the warning the user must see). The parity is checked
// only when the stream's digest or a chunk's CRC-32 differs: a container with damage
// anywhere is read again with every codeword checked, and counts what was corrected,
// so the parity bytes the new container takes over are sound.
struct CheckedRead {
    StreamedContainer read;
    bool check_passed = false;
};

CheckedRead read_checked_container(const fs::path& container, DecryptingSink& sink,
                                   const std::optional<ContainerRecord>& looked,
                                   const OperationContext& ctx) {
    CheckedRead checked;
    StreamedContainer& read = checked.read;
    const bool has_record = looked.has_value();
    if (verify_png_container(container, ctx.sink.out, sink, &read, ctx.progress,
                             ParityCheck::when_digest_differs, looked ? &*looked : nullptr)) {
        // The digest warning is repeated, as a fresh read would print it.
        warn_on_compressed_digest_mismatch(read.record, read.compressed_sha256, ctx.sink.out);
        checked.check_passed = true;
        return checked;
    }
    sink.restart();
    // A file without our record (an ordinary picture) has nothing the error correction
    // could restore: its reading's error is the one thing to say. A container whose record
    // was stripped is read with the record its pixels give.
    if (!has_record) {
        read = stream_binary_from_png(container, sink, ctx.sink.out, ctx.progress,
                                      ParityCheck::every_codeword, MissingRecord::recover);
        return checked;
    }
    ctx.sink.out
        << "Warning: 暗号化データの検証に失敗しました。ECCによるデータの復元を試行します。\n"
        << std::flush;
    ctx.dialogs.warn("Warning",
                     "暗号化データの検証に失敗しましたが、ECCによるデータの復元を試行します。");
    read = stream_binary_from_png(container, sink, ctx.sink.out, ctx.progress);
    return checked;
}

// Whether something the restored file would replace is at `output`. A link at the
// name is replaced by the restored file, never written through; asking first is as for
// a file, as what the name showed is gone afterwards.
bool exists_at(const fs::path& output) {
    std::error_code ec;
    const auto existing = fs::symlink_status(output, ec);
    return fs::is_regular_file(existing) || fs::is_symlink(existing);
}

// Whether an existing file at `output` may be replaced. Asked before the work where the
// name can be told then, and again only for a name the user was not asked about
// (`agreed` is the one they allowed), as when the file appeared meanwhile.
bool may_overwrite(const fs::path& output, const std::optional<fs::path>& agreed,
                   const OperationContext& ctx) {
    return !ctx.config.overwrite_confirm || !exists_at(output) ||
           (agreed && agreed->native() == output.native()) ||
           ctx.dialogs.ask("ファイルが既に存在します",
                           path_to_utf8(output) + " は既に存在します。上書きしますか？");
}

int declined(const OperationContext& ctx) {
    ctx.sink.out << "Decryption cancelled by user.\n";
    return UNSEAL_DECLINED;
}

// The restored file's name as the container's record gives it before the reading.
std::optional<fs::path> expected_output(const fs::path& container,
                                        const std::optional<ContainerRecord>& record,
                                        const OperationContext& ctx) {
    if (!record) return std::nullopt;
    try {
        return restored_name(container, record->extension_for_file_name(), ctx);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Asked before any work, so that a "no" costs nothing.
struct FirstAsking {
    bool declined = false;
    std::optional<fs::path> agreed;  // the name the user allowed to be replaced
};

FirstAsking ask_before_work(const fs::path& container, const std::optional<ContainerRecord>& record,
                            const OperationContext& ctx) {
    FirstAsking asked;
    if (const std::optional<fs::path> expected = expected_output(container, record, ctx)) {
        if (ctx.config.overwrite_confirm && exists_at(*expected)) {
            if (!may_overwrite(*expected, std::nullopt, ctx)) {
                asked.declined = true;
                return asked;
            }
            asked.agreed = expected;
        }
    }
    return asked;
}

// What killed or cut-off programs left where this one writes, beside the container and
// beside the restored file: their temporaries may hold plaintext.
void remove_abandoned_beside(const fs::path& container, const fs::path& restored) {
    const fs::path restored_folder = restored.parent_path();
    remove_abandoned_files(container_to_rewrite(container).parent_path());
    if (restored_folder != container.parent_path()) remove_abandoned_files(restored_folder);
}

// The key is derived while the reading is set up and begins.
void derive_key_ahead(ContainerLook& look, DecryptingSink& sink) {
    if (const std::optional<Bytes> salt = look.stored_payload_start(SALT_SIZE)) {
        sink.derive_key_ahead(*salt);
    }
}

// The new container, begun while this one is read, on threads of its own; its reports
// come after the point of no return, with the rest of its writing.
std::unique_ptr<RewriteAhead> begin_rewrite_ahead(const fs::path& container,
                                                  const std::optional<ContainerRecord>& record,
                                                  const ExpectedTarget& stamp, DecryptingSink& sink,
                                                  const OperationContext& ctx) {
    if (!ctx.reuse_read_image || !record) return nullptr;
    std::unique_ptr<RewriteAhead> ahead =
        RewriteAhead::begin(container, container_to_rewrite(container), *record,
                            ctx.progress.past_point_of_no_return(), stamp);
    if (ahead) {
        sink.follow_trail([begun = ahead.get()](std::uint64_t stream_bytes) {
            begun->shared_up_to(stream_bytes);
        });
    }
    return ahead;
}

// The container read, when the new one may take its image's start from it: read without
// any repair, protected by parity as the new one is, and unchanged since.
std::optional<ContainerRead> reusable_read(const fs::path& container,
                                           const std::optional<FileStamp>& stamp,
                                           const StreamedContainer& read,
                                           const DecryptingSink& sink,
                                           const OperationContext& ctx) {
    if (!ctx.reuse_read_image || read.corrected_blocks > 0 || read.image_rebuilt ||
        read.record_recovered || !stamp || file_stamp(container) != stamp ||
        !read.record.version().parity) {
        return std::nullopt;
    }
    return ContainerRead{
        container,           read.record,          sink.trail().points(), sink.recent_payload(),
        sink.recent_start(), sink.ciphertext_end()};
}

// "The file was restored to '<output>', but the container '<container>' could not be
// updated with its new history record and keeps its earlier content: <reason>".
Error unrecorded_restore(const fs::path& output, const fs::path& container,
                         const std::string& reason) {
    return Error("The file was restored to '" + path_to_utf8(output) + "', but the container '" +
                     path_to_utf8(container) +
                     "' could not be updated with its new history record and keeps its earlier "
                     "content: " +
                     reason,
                 ErrorKind::restored_unrecorded);
}

// The history with the unseal's record, as the container will store it; or why it
// cannot have one. The history is no part of what the password authenticates, so a
// history that cannot be read or extended never keeps the user from the file.
struct ExtendedHistory {
    Blockchain chain;  // with the new record
    std::string chain_json;
    std::string problem;  // empty when chain_json holds the history
    bool broken = false;  // the chain check fails on the history read
};

ExtendedHistory extend_history(const DecryptingSink& sink, const std::string& memo,
                               const OperationContext& ctx) {
    try {
        Blockchain chain = Blockchain::from_json(decode_utf8_strict(sink.chain_section()));
        const bool broken = !chain.chain.empty() && !chain.is_chain_valid();
        const std::string file_hash = sink.ciphertext_sha256();
        chain.add_block(Block::made_at(ctx.clock(), file_hash, chain.last_hash(), "Decrypt",
                                       file_hash, ctx.user, memo));
        std::string chain_json = chain.to_json();
        check_history_size(chain.chain.size(), chain_json);
        return {std::move(chain), std::move(chain_json), {}, broken};
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::no_history) throw;  // not a container of ours
        return {{}, {}, std::string("its history cannot take the new record (") + e.what() + ")"};
    }
}

// A payload without a history marker is no container of ours: refused before the
// password is tried. Then the tag: a crypto section too short for salt, nonce and tag is
// not ours, whatever the check said.
void check_payload(DecryptingSink& sink, bool intact) {
    try {
        (void)sink.chain_section();
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::no_history) throw;
    }
    sink.verify(intact && sink.ciphertext_end() > 0 ? WRONG_PASSWORD : DECRYPTION_FAILED);
}

// Another program that does not honour the lock may have rewritten the container while
// it was read: then nothing is written.
void check_container_unchanged(const fs::path& container, const ExpectedTarget& replaces) {
    if (file_stamp(container) != replaces) {
        throw Error("Not unsealed: " + changed_meanwhile_text(container) + "; nothing was written",
                    ErrorKind::target_changed);
    }
}

// The restored file was decrypted into a temporary file; only now, with the tag
// verified, does it take its name. Late failures once it is in place are told, and the
// unseal goes on to record it.
void put_restored_file_in_place(DecryptingSink& sink, const fs::path& output,
                                const OperationContext& ctx) {
    const std::string restored_late = with_file_context(
        "Cannot write", path_to_utf8(output), [&] { return sink.commit_restored_file(output); });
    if (!restored_late.empty())
        ctx.sink.err << "Warning: " << printable_text(restored_late) << "\n";
}

// What the container is written again from, once the tag is verified.
struct RestoredContent {
    DecryptingSink& sink;
    const std::optional<ContainerRead>& read;
    const fs::path& output;
    const std::string& extension;
    const std::string& chain_json;
};

// The container written again with the unseal's record. The restored file is in place:
// the container must now record it, whatever is asked, and a failure must say that the
// file was restored, or the user would take the unseal for undone.
void record_unseal(const fs::path& container, const RestoredContent& restored,
                   const OperationContext& ctx, RewriteAhead* ahead,
                   const ExpectedTarget& replaces) {
    const Progress progress = ctx.progress.past_point_of_no_return();
    try {
        rewrite_container(container_to_rewrite(container), restored.sink, restored.read,
                          restored.output, restored.extension, restored.chain_json, progress, ahead,
                          replaces);
    } catch (const Error& e) {
        // The container with its new record is in place: the unseal is done.
        if (e.kind() != ErrorKind::late_failure) {
            std::throw_with_nested(
                unrecorded_restore(restored.output, container, failure_reason(e)));
        }
        ctx.sink.err << "Warning: " << printable_text(e.what()) << "\n";
    } catch (const std::exception& e) {
        std::throw_with_nested(unrecorded_restore(restored.output, container, failure_reason(e)));
    }
}

void report_unsealed(const fs::path& container, const fs::path& output,
                     const ExtendedHistory& history, const OperationContext& ctx) {
    const std::string shown = path_to_utf8(container);
    // Escaped as in error messages: a name may hold what drives a terminal.
    ctx.sink.out << "Decryption completed: " << printable_text(path_to_utf8(output)) << "\n";
    if (history.broken) {
        ctx.sink.out << "Warning: the history of '" << printable_text(shown)
                     << "' is broken (its chain check fails); the file was restored all the "
                        "same\n";
        if (ctx.notice) ctx.notice({NoticeKind::history_broken, shown, {}});
    }
    keep_receipt_after_write(ctx, shown, history.chain);
}

// Everything after the read: check the tag, write the restored file, write the container again.
int unseal_payload(const fs::path& container, DecryptingSink& sink,
                   const std::optional<ContainerRead>& read, const std::string& extension,
                   const std::string& memo, const OperationContext& ctx, RewriteAhead* ahead,
                   bool intact, const std::optional<fs::path>& agreed,
                   const ExpectedTarget& replaces) {
    check_payload(sink, intact);
    // The new record is made before anything is written, so that what the history's state
    // allows is known while nothing has changed.
    const ExtendedHistory history = extend_history(sink, memo, ctx);
    const fs::path output = restored_name(container, extension, ctx);
    if (!may_overwrite(output, agreed, ctx)) return declined(ctx);
    check_container_unchanged(container, replaces);
    put_restored_file_in_place(sink, output, ctx);
    if (!history.problem.empty()) {
        if (ahead) ahead->drop();
        throw unrecorded_restore(output, container, history.problem);
    }
    record_unseal(container, {sink, read, output, extension, history.chain_json}, ctx, ahead,
                  replaces);
    report_unsealed(container, output, history, ctx);
    return 0;
}

// What the reading repaired is told whether or not the container was written again.
void report_repairs(const fs::path& container, const StreamedContainer& read, bool rewritten,
                    const OperationContext& ctx) {
    const std::string shown = path_to_utf8(container);
    report_repaired_damage(ctx.sink.err, shown, read, rewritten);
    if (read.record_recovered) report_recovered_record(ctx.sink.err, shown, rewritten);
}

bool repaired(const StreamedContainer& read) {
    return read.corrected_blocks > 0 || read.image_rebuilt;
}

}  // namespace

int cli_decrypt(const std::string& file_path, const std::string& password, const std::string& memo,
                const OperationContext& ctx) {
    const fs::path container = path_from_utf8(file_path);
    // The new record's hash needs UTF-8 texts; find out before anything is written.
    if (!is_valid_utf8(ctx.user) || !is_valid_utf8(memo)) {
        throw Error("The user name and the memo must be valid UTF-8 text");
    }
    // From reading the history to renaming the new container into place, nobody else
    // may replace the container.
    ContainerLook look(container);
    // The record as the first look finds it, before the full reading judges it.
    const std::optional<ContainerRecord>& record = look.record();
    const FirstAsking asked = ask_before_work(container, record, ctx);
    if (asked.declined) return declined(ctx);
    const ContainerLock lock(container, lock_waiting(ctx, file_path));
    // Looked at again under the lock: another program may have rewritten the container.
    look.look_again();
    const fs::path provisional = provisional_output(container, record, ctx);
    remove_abandoned_beside(container, provisional);
    DecryptingSink sink(password, provisional, first_pass_scope(record, ctx));
    derive_key_ahead(look, sink);
    const std::optional<FileStamp> stamp = file_stamp(container);
    const std::unique_ptr<RewriteAhead> ahead =
        begin_rewrite_ahead(container, record, stamp, sink, ctx);
    const CheckedRead checked = with_file_context("Cannot read", file_path, [&] {
        return read_checked_container(container, sink, record, ctx);
    });
    const StreamedContainer& read = checked.read;
    const std::string extension = read.record.extension_for_file_name();
    int result = 0;
    try {
        result = with_file_context("Cannot unseal", file_path, [&] {
            return unseal_payload(container, sink, reusable_read(container, stamp, read, sink, ctx),
                                  extension, memo, ctx, ahead.get(),
                                  checked.check_passed && !repaired(read), asked.agreed, stamp);
        });
    } catch (...) {
        report_repairs(container, read, false, ctx);
        throw;
    }
    report_repairs(container, read, result == 0, ctx);
    if (result == 0 && repaired(read) && ctx.notice) {
        ctx.notice({NoticeKind::container_repaired, file_path, {}});
    }
    return result;
}

}  // namespace quorb

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include "container/container.hpp"
#include "sealing/crypto/cipher.hpp"
#include "sealing/crypto/encrypted_input.hpp"
#include "sealing/history/history_bounds.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/history/history_read_ahead.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/history/replaced_history.hpp"
#include "sealing/operations/container_lock_waiting.hpp"
#include "sealing/operations/container_writing.hpp"
#include "sealing/operations/operations.hpp"
#include "sealing/operations/output_naming.hpp"
#include "sealing/operations/read_back_check.hpp"
#include "sealing/operations/receipt_keeping.hpp"
#include "sealing/operations/sealed_container_writer.hpp"
#include "support/ahead.hpp"
#include "support/container_lock.hpp"
#include "support/error.hpp"
#include "support/failure_context.hpp"
#include "support/file_io.hpp"
#include "support/file_reader.hpp"
#include "support/paths.hpp"
#include "support/safe_text.hpp"
#include "support/sha256.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

std::string describe_extension(const std::string& extension) {
    return extension.empty() ? "no extension" : "the extension '" + printable_text(extension) + "'";
}

// Refuses a seal whose container would take the place of another file's container, and
// says how to go on: the usual case is a restored file ("big2.txt_decrypted") sealed
// next to its own container ("big2.png", which holds "txt").
[[noreturn]] void throw_foreign_container(const fs::path& output, const fs::path& input,
                                          const std::string& stored_extension,
                                          const std::string& extension) {
    const std::string text = path_to_utf8(input);
    const std::string name = text.substr(final_component_start(text));
    const std::string matching =
        without_last_extension(name) + (stored_extension.empty() ? "" : "." + stored_extension);
    throw Error("Not sealed: '" + path_to_utf8(output) + "' already holds a sealed file with " +
                describe_extension(stored_extension) + ", not " + describe_extension(extension) +
                "; it was left as it is. If this is the file sealed there, rename it to '" +
                printable_text(matching) +
                "' and seal it again; otherwise move it to another folder or give it another "
                "base name");
}

// The file a seal takes, as the command line or the window named it, and what its name
// says: the extension the container records, and whether it names a container, which
// is never deleted.
struct SealInput {
    fs::path path;
    std::string extension;
    bool named_as_container = false;
};

// The file a seal deletes: `given` made absolute, links followed.
fs::path resolved_original(const fs::path& given) {
    std::error_code ec;
    fs::path target = fs::weakly_canonical(fs::absolute(given, ec), ec);
    return ec ? given : target;
}

void delete_file_at(const fs::path& target) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) return;
    if (!fs::remove(target, ec) || ec) {
        throw Error(file_failure_text("Cannot delete", path_to_utf8(target),
                                      ec ? ec.message() : "it could not be removed"));
    }
}

// The quick look before any work: the record of the container at the output names the
// extension it holds, so a seal that would be refused at the end is refused at once.
// Anything else about that container is checked where its history is read.
void refuse_foreign_container_early(const SealInput& input) {
    fs::path output;
    try {
        output = seal_output_of(input.path);
    } catch (const std::exception&) {
        return;  // the seal reports the path's problem in its own place
    }
    std::error_code ec;
    if (!fs::is_regular_file(output, ec) || same_file(output, input.path)) return;
    std::optional<std::string> stored;
    try {
        stored = read_container_record(output).extension();
    } catch (const std::exception&) {
        return;
    }
    // A record that names no extension may belong to a damaged or foreign file, which
    // the full check refuses with its own words.
    if (!stored) return;
    if (*stored != input.extension) {
        throw_foreign_container(output, input.path, *stored, input.extension);
    }
}

// The file opened for the seal, and its stamp as it was before: what is read must be
// the whole file as it still is at the end.
struct OpenedInput {
    std::optional<FileStamp> stamp;
    FileReader reader;
};

// An unreadable file is reported before anything else.
OpenedInput open_input(const SealInput& input) {
    auto stamp = file_stamp(input.path);
    return OpenedInput{std::move(stamp), with_file_context("Cannot read", path_to_utf8(input.path),
                                                           [&] { return FileReader(input.path); })};
}

std::string input_changed_message(const fs::path& input) {
    return "Not sealed: '" + path_to_utf8(input) +
           "' changed or disappeared while it was being sealed; nothing was written";
}

// A file that another program shrank, rewrote or removed meanwhile is not sealed (and so
// not deleted).
void check_input_unchanged(const SealInput& input, const std::optional<FileStamp>& stamp,
                           std::uint64_t size_read) {
    if (file_stamp(input.path) != stamp || (stamp && stamp->size != size_read)) {
        throw Error(input_changed_message(input.path));
    }
}

// Whether the history of a container at `output` is worth reading while the seal
// encrypts: take_over_history() will read it unless it is missing or a link.
bool history_to_read(const fs::path& output) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(output, ec));
}

// The container the seal replaces, held from reading its history to renaming the new
// container into place: nobody else may replace it meanwhile. Its history is read while
// the file is encrypted.
class ContainerHold {
  public:
    ContainerHold(const SealInput& input, const OperationContext& ctx) {
        try {
            output_ = seal_output_of(input.path);
        } catch (const std::exception&) {
            return;  // reported where the output is named again, in its usual place
        }
        lock_.emplace(*output_, lock_waiting(ctx, path_to_utf8(*output_)));
        replaces_ = file_stamp(*output_);
        // What killed or cut-off programs left in the folder: their temporaries may hold
        // plaintext.
        remove_abandoned_files(output_->parent_path());
        if (history_to_read(*output_)) ahead_.emplace(*output_, ctx.progress.worker_count());
    }

    // Where the container goes as known when the seal began; nullopt when it could not
    // be named then.
    const std::optional<fs::path>& planned_output() const { return output_; }
    // The container whose history is taken over, as it was when read: only that file is
    // replaced, never one another program put there meanwhile.
    const ExpectedTarget& replaces() const { return replaces_; }
    HistoryReadAhead* history_ahead() { return ahead_ ? &*ahead_ : nullptr; }
    void drop_history_ahead() { ahead_.reset(); }

    // The output named again once the file is read. Its name follows links, which may
    // have changed meanwhile: then the container there is locked and read now.
    fs::path output_now(const SealInput& input, const OperationContext& ctx) {
        fs::path output = seal_output_of(input.path);
        if (output != output_) {
            ahead_.reset();
            moved_lock_.emplace(output, lock_waiting(ctx, path_to_utf8(output)));
            replaces_ = file_stamp(output);
        }
        return output;
    }

  private:
    std::optional<fs::path> output_;
    std::optional<ContainerLock> lock_;
    ExpectedTarget replaces_;
    std::optional<HistoryReadAhead> ahead_;
    std::optional<ContainerLock> moved_lock_;
};

struct EncryptedFile {
    std::array<std::uint8_t, TAG_SIZE> tag;
    std::uint64_t size;
};

// The payload's start: salt, nonce and the ciphertext (the part digested alone), encrypted
// straight into the writing's buffers, which its stages take on while the next is read.
EncryptedFile encrypt_into(SealWriting& writing, FileReader opened, const SecretKey& key,
                           ByteView salt, ByteView nonce, const Progress& progress) {
    EncryptedInput first(std::move(opened), key, nonce);
    const std::uint64_t total = first.size_when_opened().value_or(0);
    // The reading is the operation's first phase, also where a single pass writes.
    progress.step(phase::encrypt, 0, total);
    writing.write(salt);
    writing.write(nonce);
    for (;;) {
        progress.step(phase::encrypt, first.size(), total);
        const std::size_t got = first.next_into(writing.buffer());
        writing.commit(got, true);
        if (got == 0) break;
    }
    progress.step(phase::encrypt, first.size(), first.size());
    return EncryptedFile{first.tag(), first.size()};
}

// The history of the container already at `output`, or a new one when nothing is there.
// Refuses to replace anything that would be lost: a file that is not a readable
// container, or the container of another file with the same base name.
// `ahead`, when given, has been reading that container since the seal began.
Blockchain take_over_history(const fs::path& output, const SealInput& input,
                             const OperationContext& ctx, HistoryReadAhead* ahead) {
    std::error_code ec;
    const bool output_is_input = same_file(output, input.path);
    // A link at the container's name is not the container: the new container would
    // replace the link, and whatever it points to is none of this seal's business.
    if (fs::is_symlink(fs::symlink_status(output, ec)) && !output_is_input) {
        throw Error("Not sealed: '" + path_to_utf8(output) +
                    "' already exists and is a link; it was left as it is");
    }
    if (!fs::exists(output, ec)) return Blockchain{};

    Blockchain chain;
    std::string stored_extension;
    try {
        ChainRead read = ahead ? ahead->take(ctx.sink.out, ctx.progress)
                               : load_replaced_history(output, ctx.sink.out, ctx.progress);
        chain = Blockchain::from_json(decode_utf8_strict(read.chain.required_section()));
        stored_extension = std::move(read.extension);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // Sealing a picture in place: what is replaced is the very file being sealed.
        if (output_is_input) return Blockchain{};
        throw Error("Not sealed: '" + path_to_utf8(output) +
                    "' already exists and is not a readable container; it was left as it is");
    }
    if (!output_is_input && stored_extension != input.extension) {
        throw_foreign_container(output, input.path, stored_extension, input.extension);
    }
    return chain;
}

// The history taken over with the new "Encrypt" record, and what the output lines say of
// the one it continues.
struct ContinuedHistory {
    Blockchain chain;
    std::size_t records_before = 0;
    bool was_broken = false;
    std::string chain_json;
};

ContinuedHistory add_seal_record(Blockchain chain, const std::string& file_hash,
                                 const std::string& memo, const OperationContext& ctx) {
    ContinuedHistory history;
    history.records_before = chain.chain.size();
    history.was_broken = !chain.chain.empty() && !chain.is_chain_valid();
    chain.add_block(Block::made_at(ctx.clock(), file_hash, chain.last_hash(), "Encrypt", file_hash,
                                   ctx.user, memo));
    history.chain_json = chain.to_json();
    check_history_size(chain.chain.size(), history.chain_json);
    history.chain = std::move(chain);
    return history;
}

// Writes the container; the text of a step that failed after the container was in place,
// else the empty text: the seal is done then, but the original is kept, as its container
// may not have reached the disk.
std::string write_container(SealWriting& writing, const fs::path& output, const SealEnd& end) {
    try {
        with_file_context("Cannot write", path_to_utf8(output),
                          [&] { writing.finish(output, end); });
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::late_failure) return e.what();
        if (e.kind() == ErrorKind::target_changed) {
            throw Error(std::string("Not sealed: ") + e.what() + "; nothing was written");
        }
        throw;
    }
    return {};
}

// The file goes only once the container on disk is known to give it back, and only
// while it is still the file sealed.
void check_before_deletion(const SealInput& input, const fs::path& output,
                           const SealedPayload& sealed, const std::optional<FileStamp>& stamp,
                           const OperationContext& ctx) {
    if (ctx.before_read_back) ctx.before_read_back(output);
    try {
        check_container_restores(output, input.path, sealed,
                                 ctx.progress.past_point_of_no_return());
    } catch (const Error& e) {
        throw Error("'" + printable_text(path_to_utf8(input.path)) + "' was sealed into '" +
                    printable_text(path_to_utf8(output)) +
                    "', but reading the container back did not give the file again (" + e.what() +
                    "), so the file was kept");
    }
    if (file_stamp(input.path) != stamp) {
        throw Error("'" + path_to_utf8(input.path) + "' changed after it was sealed into '" +
                    path_to_utf8(output) + "', so it was not deleted");
    }
}

// What the seal did, as the output lines and the notices say it.
struct SealOutcome {
    const fs::path& output;
    const ContinuedHistory& history;
    bool replaced_content = false;
    bool wanted_deletion = false;
    std::string late;  // a step that failed after the container was in place
};

void tell(const OperationContext& ctx, const SealOutcome& outcome, NoticeKind kind,
          const std::string& path, const std::string& reason) {
    if (ctx.notice) ctx.notice({kind, path, reason, outcome.history.records_before});
}

void report_sealed(const SealOutcome& outcome, const OperationContext& ctx) {
    // Escaped as in error messages: a name may hold what drives a terminal.
    const std::string output = path_to_utf8(outcome.output);
    const std::string shown_output = printable_text(output);
    const std::size_t records_before = outcome.history.records_before;
    ctx.sink.out << "Encryption completed: " << shown_output << "\n";
    if (outcome.replaced_content) {
        ctx.sink.out << "The sealed content of '" << shown_output
                     << "' was replaced; its history of " << records_before
                     << (records_before == 1 ? " record" : " records") << " goes on\n";
        tell(ctx, outcome, NoticeKind::content_replaced, output, {});
    }
    if (outcome.history.was_broken) {
        ctx.sink.out << "Warning: the history of '" << shown_output
                     << "' is broken (its chain check fails); it was continued as it was\n";
        tell(ctx, outcome, NoticeKind::history_broken, output, {});
    }
}

void report_kept_original(const SealOutcome& outcome, const fs::path& input,
                          const OperationContext& ctx) {
    if (outcome.late.empty()) return;
    if (outcome.wanted_deletion) {
        const std::string original = path_to_utf8(resolved_original(input));
        ctx.sink.out << "Warning: the original '" << printable_text(original)
                     << "' was not deleted and stays: " << printable_text(outcome.late) << "\n";
        tell(ctx, outcome, NoticeKind::original_kept, original, outcome.late);
    } else {
        ctx.sink.out << "Warning: " << printable_text(outcome.late) << "\n";
    }
}

void delete_original(const SealOutcome& outcome, const fs::path& input,
                     const OperationContext& ctx) {
    const fs::path target = resolved_original(input);
    const std::string original = path_to_utf8(target);
    try {
        delete_file_at(target);
        ctx.sink.out << "Original deleted: " << printable_text(original) << "\n";
        tell(ctx, outcome, NoticeKind::original_deleted, original, {});
    } catch (const Error& e) {
        // The container is complete: the seal stands, and the file stays.
        ctx.sink.out << "Warning: the original '" << printable_text(original)
                     << "' was not deleted and stays: " << printable_text(e.what()) << "\n";
        tell(ctx, outcome, NoticeKind::original_kept, original, e.what());
    }
}

}  // namespace

void cli_encrypt(const std::string& file_path, const std::string& password, const std::string& memo,
                 const OperationContext& ctx) {
    // The one place the path text becomes a path; texts are made again where shown.
    const SealInput input{path_from_utf8(file_path), last_extension(file_path),
                          is_container_name(file_path, LetterCase::ignored)};
    refuse_foreign_container_early(input);

    // The key derivation (about 30 ms of CPU) runs beside the opening of the file;
    // a read error still comes first, as the read is the first step.
    std::array<std::uint8_t, SALT_SIZE> salt;
    ctx.random_bytes(salt);
    SecretKey key;
    Ahead<void> derivation([&] { derive_key(password, salt, key); });
    OpenedInput opened = open_input(input);
    ContainerHold hold(input, ctx);
    derivation.get();
    std::array<std::uint8_t, NONCE_SIZE> nonce;
    ctx.random_bytes(nonce);

    const std::unique_ptr<SealWriting> writing =
        choose_seal_writing({hold.planned_output(), opened.reader.size_when_opened(), ctx.user,
                             memo, input.extension, hold.replaces(), ctx.progress});
    const EncryptedFile encrypted =
        encrypt_into(*writing, std::move(opened.reader), key, salt, nonce, ctx.progress);
    const std::string file_hash = writing->part_hash_so_far().hex();

    const fs::path output = hold.output_now(input, ctx);
    check_input_unchanged(input, opened.stamp, encrypted.size);
    // A readable container there, other than the sealed file itself, loses its sealed
    // file to this one; its history goes on.
    std::error_code ec;
    const fs::file_status at_output = fs::symlink_status(output, ec);
    const bool replaces_content =
        fs::exists(at_output) && !fs::is_symlink(at_output) && !same_file(output, input.path);
    Blockchain replaced = take_over_history(output, input, ctx, hold.history_ahead());
    hold.drop_history_ahead();
    const ContinuedHistory history = add_seal_record(std::move(replaced), file_hash, memo, ctx);
    SealOutcome outcome{output, history, replaces_content};

    const std::string changed = input_changed_message(input.path);
    const SealEnd end{SealedContent{salt, nonce, key, encrypted.tag, input.path},
                      input.extension,
                      history.chain_json,
                      changed,
                      ctx.progress,
                      &hold.replaces()};
    outcome.late = write_container(*writing, output, end);

    // A link or a second name of the output (sealing in place) must not take the new
    // container with it.
    outcome.wanted_deletion =
        ctx.config.delete_original && !input.named_as_container && !same_file(input.path, output);
    // A container whose last step failed may not have reached the disk: the file stays.
    const bool deletes = outcome.wanted_deletion && outcome.late.empty();
    if (deletes) {
        check_before_deletion(
            input, output,
            SealedPayload{salt, nonce, key, encrypted.tag, encrypted.size, history.chain_json},
            opened.stamp, ctx);
    }
    report_sealed(outcome, ctx);
    report_kept_original(outcome, input.path, ctx);
    if (deletes) delete_original(outcome, input.path, ctx);
    keep_receipt_after_write(ctx, path_to_utf8(output), history.chain);
}

fs::path deletion_target(const std::string& file_path) {
    return resolved_original(path_from_utf8(file_path));
}

void delete_pre_file(const std::string& file_path) {
    delete_file_at(deletion_target(file_path));
}

}  // namespace quorb

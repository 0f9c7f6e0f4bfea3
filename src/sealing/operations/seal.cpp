#include <algorithm>
#include <array>
#include <future>
#include <optional>
#include <system_error>

#include "container/container_format.hpp"
#include "container/container_writer.hpp"
#include "sealing/crypto/cipher.hpp"
#include "sealing/crypto/encrypted_input.hpp"
#include "sealing/history/history_bounds.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/history/history_read_ahead.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/history/replaced_history.hpp"
#include "sealing/operations/container_lock_waiting.hpp"
#include "sealing/operations/operations.hpp"
#include "sealing/operations/output_naming.hpp"
#include "sealing/operations/read_back_check.hpp"
#include "sealing/operations/receipt_keeping.hpp"
#include "sealing/operations/sealed_container_writer.hpp"
#include "sealing/operations/single_pass_seal.hpp"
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
[[noreturn]] void throw_foreign_container(const fs::path& output, const std::string& file_path,
                                          const std::string& stored_extension,
                                          const std::string& extension) {
    const std::string name = file_path.substr(final_component_start(file_path));
    const std::string matching =
        without_last_extension(name) + (stored_extension.empty() ? "" : "." + stored_extension);
    throw Error("Not sealed: '" + path_to_utf8(output) + "' already holds a sealed file with " +
                describe_extension(stored_extension) + ", not " + describe_extension(extension) +
                "; it was left as it is. If this is the file sealed there, rename it to '" +
                printable_text(matching) +
                "' and seal it again; otherwise move it to another folder or give it another "
                "base name");
}

// The quick look before any work: the record of the container at the output names the
// extension it holds, so a seal that would be refused at the end is refused at once.
// Anything else about that container is checked where its history is read.
void refuse_foreign_container_early(const std::string& file_path, const fs::path& input) {
    fs::path output;
    try {
        output = seal_output_path(file_path);
    } catch (const std::exception&) {
        return;  // the seal reports the path's problem in its own place
    }
    std::error_code ec;
    if (!fs::is_regular_file(output, ec) || same_file(output, input)) return;
    Json record;
    try {
        record = read_png_metadata(output);
    } catch (const std::exception&) {
        return;
    }
    // A record that names no extension may belong to a damaged or foreign file, which
    // the full check refuses with its own words.
    const auto stored = record.find("text_metadata");
    if (stored == record.end() || !stored->is_string()) return;
    const std::string extension = last_extension(file_path);
    if (stored->get<std::string>() != extension) {
        throw_foreign_container(output, file_path, stored->get<std::string>(), extension);
    }
}

// The history of the container already at `output`, or a new one when nothing is there.
// Refuses to replace anything that would be lost: a file that is not a readable
// container, or the container of another file with the same base name.
// `ahead`, when given, has been reading that container since the seal began.
Blockchain take_over_history(const fs::path& output, const fs::path& input,
                             const std::string& file_path, const std::string& extension,
                             const OperationContext& ctx, HistoryReadAhead* ahead) {
    std::error_code ec;
    const bool output_is_input = same_file(output, input);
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
    if (!output_is_input && stored_extension != extension) {
        throw_foreign_container(output, file_path, stored_extension, extension);
    }
    return chain;
}

// Whether the history of a container at `output` is worth reading while the seal
// encrypts: take_over_history() will read it unless it is missing or a link.
bool history_to_read(const fs::path& output) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(output, ec));
}

}  // namespace

namespace {

struct EncryptedFile {
    std::array<std::uint8_t, TAG_SIZE> tag;
    std::uint64_t size;
};

std::string input_changed_message(const std::string& file_path) {
    return "Not sealed: '" + file_path +
           "' changed or disappeared while it was being sealed; nothing was written";
}

}  // namespace

void cli_encrypt(const std::string& file_path, const std::string& password, const std::string& memo,
                 const OperationContext& ctx) {
    const fs::path input = path_from_utf8(file_path);
    refuse_foreign_container_early(file_path, input);
    // The key derivation (about 30 ms of CPU) runs beside the opening of the file;
    // a read error still comes first, as the read is the first step.
    std::array<std::uint8_t, SALT_SIZE> salt;
    ctx.random_bytes(salt);
    SecretKey key;
    auto derivation = std::async(std::launch::async, [&] { derive_key(password, salt, key); });
    const auto stamp = file_stamp(input);
    // An unreadable file is reported before anything else.
    FileReader opened =
        with_file_context("Cannot read", file_path, [&] { return FileReader(input); });
    std::optional<fs::path> known_output;
    try {
        known_output = seal_output_path(file_path);
    } catch (const std::exception&) {
        // reported below, in its usual place
    }
    // From reading the history to renaming the new container into place, nobody else
    // may replace the container: the history is read while the file is encrypted.
    std::optional<ContainerLock> lock;
    std::optional<HistoryReadAhead> ahead;
    // The container whose history is taken over, as it was when read: only that file is
    // replaced, never one another program put there meanwhile.
    ExpectedTarget replaces;
    if (known_output) {
        lock.emplace(*known_output, lock_waiting(ctx, path_to_utf8(*known_output)));
        replaces = file_stamp(*known_output);
        // What killed or cut-off programs left in the folder: their temporaries may hold
        // plaintext.
        remove_abandoned_files(known_output->parent_path());
        if (history_to_read(*known_output)) {
            ahead.emplace(*known_output, ctx.progress.worker_count());
        }
    }
    derivation.get();
    std::array<std::uint8_t, NONCE_SIZE> nonce;
    ctx.random_bytes(nonce);
    const std::string extension = last_extension(file_path);

    // Where it can, the seal writes the container as it reads the file, its image laid
    // out for the lengths it expects. Otherwise, and when the guess turns out wrong, a
    // first pass takes the lengths and digests the container's record holds and a
    // second writes the container, reading the file again: no buffer grows with it.
    const std::optional<ContainerPlan> expected =
        known_output ? expected_seal_plan(opened.size_when_opened().value_or(0), ctx.user, memo)
                     : std::nullopt;
    std::unique_ptr<AtomicFileWriter> target =
        expected ? single_pass_target(*known_output, opened.size_when_opened()) : nullptr;
    std::optional<ContainerImageWriter> single;
    std::optional<ContainerDigests> digests;
    if (target) {
        target->replace_only(replaces);
        single.emplace(target->file(), *known_output, SinglePass{*expected}, extension,
                       ctx.progress);
    } else {
        digests.emplace();
    }

    // The payload: salt, nonce, ciphertext (the part digested alone), tag, marker, history.
    const auto write_payload_start = [&](auto& pass) {
        EncryptedInput first(std::move(opened), key, nonce);
        const std::uint64_t total = first.size_when_opened().value_or(0);
        // The reading is the operation's first phase, also where a single pass writes.
        ctx.progress.step(phase::encrypt, 0, total);
        pass.write(salt);
        pass.write(nonce);
        // Encrypted straight into the pass's buffers, which its stages take on while the
        // next one is read.
        for (;;) {
            ctx.progress.step(phase::encrypt, first.size(), total);
            const std::size_t got = first.next_into(pass.buffer());
            pass.commit(got, true);
            if (got == 0) break;
        }
        ctx.progress.step(phase::encrypt, first.size(), first.size());
        return EncryptedFile{first.tag(), first.size()};
    };
    const EncryptedFile encrypted =
        single ? write_payload_start(*single) : write_payload_start(*digests);
    const auto& tag = encrypted.tag;
    const std::uint64_t size = encrypted.size;
    const std::string file_hash =
        (single ? single->part_hash_so_far() : digests->part_hash_so_far()).hex();

    const fs::path output = seal_output_path(file_path);
    // The output's name follows links, which may have changed meanwhile: then the
    // container there is locked and read now.
    std::optional<ContainerLock> moved_lock;
    if (output != known_output) {
        ahead.reset();
        moved_lock.emplace(output, lock_waiting(ctx, path_to_utf8(output)));
        replaces = file_stamp(output);
    }
    // What was read must be the whole file as it still is: a file that another program
    // shrank, rewrote or removed meanwhile is not sealed (and so not deleted).
    if (file_stamp(input) != stamp || (stamp && stamp->size != size)) {
        throw Error(input_changed_message(file_path));
    }
    // A readable container there, other than the sealed file itself, loses its sealed
    // file to this one; its history goes on.
    std::error_code ec;
    const fs::file_status at_output = fs::symlink_status(output, ec);
    const bool replaces_content =
        fs::exists(at_output) && !fs::is_symlink(at_output) && !same_file(output, input);
    Blockchain chain =
        take_over_history(output, input, file_path, extension, ctx, ahead ? &*ahead : nullptr);
    ahead.reset();
    const std::size_t records_before = chain.chain.size();
    const bool history_broken = !chain.chain.empty() && !chain.is_chain_valid();
    chain.add_block(Block::made_at(ctx.clock(), file_hash, chain.last_hash(), "Encrypt", file_hash,
                                   ctx.user, memo));
    const std::string chain_json = chain.to_json();
    check_history_size(chain.chain.size(), chain_json);

    const auto write_container = [&] {
        const auto write_payload_end = [&](auto& pass) {
            pass.write(tag);
            pass.write(as_bytes(BLOCKCHAIN_HEADER));
            pass.write(as_bytes(chain_json));
        };
        ContainerPlan plan;
        if (single) {
            write_payload_end(*single);
            SinglePassResult result = single->finish_single_pass();
            single.reset();
            // The output's name follows links, which may have changed meanwhile.
            if (result.complete && output == *known_output) {
                const ImageSize image = container_layout(result.plan).size;
                const std::uint64_t image_bytes = std::uint64_t{3} * image.width * image.height;
                ctx.progress.step(phase::write_image, image_bytes, image_bytes);
                target->commit();
                return;
            }
            target.reset();
            plan = std::move(result.plan);
        } else {
            write_payload_end(*digests);
            plan = digests->finish();
        }
        // The second pass: the same payload, written as the container's image.
        write_sealed_container(output, SealedContent{salt, nonce, key, tag, input, file_path}, plan,
                               extension, chain_json, input_changed_message(file_path),
                               ctx.progress, &replaces);
    };
    // A step that failed after the container was in place: the seal is done, but the
    // original is kept, as its container may not have reached the disk.
    std::string late;
    try {
        with_file_context("Cannot write", path_to_utf8(output), write_container);
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::late_failure) {
            late = e.what();
        } else if (e.kind() == ErrorKind::target_changed) {
            throw Error(std::string("Not sealed: ") + e.what() + "; nothing was written");
        } else {
            throw;
        }
    }

    // A link or a second name of the output (sealing in place) must not take the new
    // container with it.
    const bool wanted_deletion = ctx.config.delete_original &&
                                 !is_container_name(file_path, LetterCase::ignored) &&
                                 !same_file(input, output);
    // A container whose last step failed may not have reached the disk: the file stays.
    const bool deletes = wanted_deletion && late.empty();
    if (deletes) {
        // The file goes only once the container on disk is known to give it back.
        if (ctx.before_read_back) ctx.before_read_back(output);
        try {
            check_container_restores(output, input,
                                     SealedPayload{salt, nonce, key, tag, size, chain_json},
                                     ctx.progress.past_point_of_no_return());
        } catch (const Error& e) {
            throw Error("'" + printable_text(file_path) + "' was sealed into '" +
                        printable_text(path_to_utf8(output)) +
                        "', but reading the container back did not give the file again (" +
                        e.what() + "), so the file was kept");
        }
        if (file_stamp(input) != stamp) {
            throw Error("'" + file_path + "' changed after it was sealed into '" +
                        path_to_utf8(output) + "', so it was not deleted");
        }
    }
    // Escaped as in error messages: a name may hold what drives a terminal.
    const std::string shown_output = printable_text(path_to_utf8(output));
    ctx.sink.out << "Encryption completed: " << shown_output << "\n";
    const auto tell = [&](NoticeKind kind, const std::string& path, const std::string& reason) {
        if (ctx.notice) ctx.notice({kind, path, reason, records_before});
    };
    if (replaces_content) {
        ctx.sink.out << "The sealed content of '" << shown_output
                     << "' was replaced; its history of " << records_before
                     << (records_before == 1 ? " record" : " records") << " goes on\n";
        tell(NoticeKind::content_replaced, path_to_utf8(output), {});
    }
    if (history_broken) {
        ctx.sink.out << "Warning: the history of '" << shown_output
                     << "' is broken (its chain check fails); it was continued as it was\n";
        tell(NoticeKind::history_broken, path_to_utf8(output), {});
    }
    if (!late.empty()) {
        if (wanted_deletion) {
            const std::string original = path_to_utf8(deletion_target(file_path));
            ctx.sink.out << "Warning: the original '" << printable_text(original)
                         << "' was not deleted and stays: " << printable_text(late) << "\n";
            tell(NoticeKind::original_kept, original, late);
        } else {
            ctx.sink.out << "Warning: " << printable_text(late) << "\n";
        }
    }
    if (deletes) {
        const std::string original = path_to_utf8(deletion_target(file_path));
        try {
            delete_pre_file(file_path);
            ctx.sink.out << "Original deleted: " << printable_text(original) << "\n";
            tell(NoticeKind::original_deleted, original, {});
        } catch (const Error& e) {
            // The container is complete: the seal stands, and the file stays.
            ctx.sink.out << "Warning: the original '" << printable_text(original)
                         << "' was not deleted and stays: " << printable_text(e.what()) << "\n";
            tell(NoticeKind::original_kept, original, e.what());
        }
    }
    keep_receipt_after_write(ctx, path_to_utf8(output), chain);
}

fs::path deletion_target(const std::string& file_path) {
    const fs::path given = path_from_utf8(file_path);
    std::error_code ec;
    fs::path target = fs::weakly_canonical(fs::absolute(given, ec), ec);
    return ec ? given : target;
}

void delete_pre_file(const std::string& file_path) {
    const fs::path target = deletion_target(file_path);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) return;
    if (!fs::remove(target, ec) || ec) {
        throw Error(file_failure_text("Cannot delete", path_to_utf8(target),
                                      ec ? ec.message() : "it could not be removed"));
    }
}

}  // namespace quorb

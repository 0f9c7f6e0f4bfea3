#include <algorithm>
#include <array>
#include <cerrno>
#include <future>
#include <memory>
#include <system_error>

#include "container/png_encoder.hpp"
#include "container/verify_png.hpp"
#include "sealing/cipher.hpp"
#include "sealing/history_bounds.hpp"
#include "sealing/history_chain.hpp"
#include "sealing/operations.hpp"
#include "sealing/output_naming.hpp"
#include "sealing/payload.hpp"
#include "sealing/repair_notice.hpp"
#include "support/container_lock.hpp"
#include "support/error.hpp"
#include "support/failure_context.hpp"
#include "support/file_io.hpp"
#include "support/paths.hpp"
#include "support/platform_fs.hpp"
#include "support/safe_text.hpp"
#include "support/sha256.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

constexpr std::size_t CIPHERTEXT_OFFSET = SALT_SIZE + NONCE_SIZE;

const std::string DECRYPTION_FAILED =
    "復号に失敗しました。\nパスワードが間違っているか、ファイルが破損・改竄されています。";

std::string stored_extension(const Json& record) {
    if (!record.is_object() || !record.contains("text_metadata")) return "";
    const Json& value = record["text_metadata"];
    if (!value.is_string()) throw Error("The container's text_metadata is not text");
    std::string extension = value.get<std::string>();
    // The extension becomes part of a file name: it must not lead into another folder,
    // drive the terminal or disguise the name.
    if (!is_plain_name_part(extension)) {
        throw Error("The container names the sealed file's extension '" +
                    printable_text(extension) + "', which cannot be part of a file name");
    }
    return extension;
}

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(path_from_utf8(a), path_from_utf8(b), ec) && !ec;
}

// The user named the container: when that name is a link, the container it points to
// is the one that gets the new record, and the link stays.
fs::path container_to_rewrite(const fs::path& container) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(container, ec))) return container;
    fs::path target = fs::canonical(container, ec);
    return ec ? container : target;
}

// Through a temporary file and a rename, so the restored file is never half-written,
// also when the program is killed or the disk fills up.
void write_restored_file(const fs::path& path, ByteView content, const Progress& progress) {
    write_file_atomic(path, content, progress);
}

// Runs the container check and returns its full read, or reads the container anew
// when the check failed (after the warning the user must see).
LoadedContainer read_checked_container(const fs::path& container, const OperationContext& ctx) {
    // A successful check has decoded the whole container already; its full read is the
    // one unsealed here (with the digest warning repeated, as a fresh read would print it).
    LoadedContainer loaded;
    if (verify_png_container(container, ctx.sink.out, &loaded, ctx.progress)) {
        warn_on_compressed_digest_mismatch(loaded, ctx.sink.out);
        return loaded;
    }
    ctx.sink.out
        << "Warning: 暗号化データの検証に失敗しました。ECCによるデータの復元を試行します。\n"
        << std::flush;
    ctx.dialogs.warn("Warning",
                     "暗号化データの検証に失敗しましたが、ECCによるデータの復元を試行します。");
    return load_binary_from_png(container, ctx.sink.out, ctx.progress);
}

// Everything after the read: decrypt, write the restored file, write the container again.
int unseal_payload(const std::string& file_path, Bytes& payload, const std::string& extension,
                   const std::string& password, const std::string& memo,
                   const OperationContext& ctx) {
    const fs::path container = path_from_utf8(file_path);
    const auto parts = split_payload(payload);
    if (!parts) throw Error("ブロックチェーン情報が見つかりません。");
    const std::size_t crypto_size = parts->crypto_section.size();
    Blockchain chain = Blockchain::from_json(decode_utf8_strict(parts->chain_section));

    SecretKey key;
    if (crypto_size < CIPHERTEXT_OFFSET + TAG_SIZE) {
        derive_key(password, ByteView(payload.data(), std::min(crypto_size, SALT_SIZE)), key);
        try {
            throw Error("the crypto section holds only " + std::to_string(crypto_size) + " bytes");
        } catch (const Error&) {
            std::throw_with_nested(Error(DECRYPTION_FAILED));
        }
    }
    const ByteView nonce(payload.data() + SALT_SIZE, NONCE_SIZE);
    const std::size_t size = crypto_size - CIPHERTEXT_OFFSET - TAG_SIZE;
    const std::span<std::uint8_t> data(payload.data() + CIPHERTEXT_OFFSET, size);
    const ByteView tag(payload.data() + CIPHERTEXT_OFFSET + size, TAG_SIZE);
    // The file hash is taken on a second core during the key derivation.
    auto hashing = std::async(std::launch::async, [data] { return sha256_hex(data); });
    derive_key(password, ByteView(payload.data(), SALT_SIZE), key);
    const std::string file_hash = hashing.get();
    try {
        decrypt_in_place(key, nonce, data, tag, ctx.progress);
    } catch (const Error&) {
        std::throw_with_nested(Error(DECRYPTION_FAILED));
    }

    // The new record is made before anything is written, so that a history that could
    // not take it stops the unseal while nothing has changed.
    const std::string user = ctx.user;
    chain.add_block(Block::made_at(ctx.clock(), file_hash, chain.last_hash(), "Decrypt", file_hash,
                                   user, memo));
    const std::string chain_json = chain.to_json();
    check_history_size(chain.chain.size(), chain_json);

    std::string output = unseal_output_name(file_path, extension, ctx.config.output_suffix);
    // Never write the restored file over its own container.
    if (same_file(output, file_path)) output = unseal_output_name(file_path, extension, false);
    const fs::path output_path = path_from_utf8(output);
    std::error_code ec;
    // A link at the name is replaced by the restored file, never written through; asking
    // first is as for a file, as what the name showed is gone afterwards.
    const auto existing = fs::symlink_status(output_path, ec);
    if (ctx.config.overwrite_confirm &&
        (fs::is_regular_file(existing) || fs::is_symlink(existing))) {
        if (!ctx.dialogs.ask("ファイルが既に存在します",
                             output + " は既に存在します。上書きしますか？")) {
            ctx.sink.out << "Decryption cancelled by user.\n";
            return UNSEAL_DECLINED;
        }
    }
    with_file_context("Cannot write", output,
                      [&] { write_restored_file(output_path, data, ctx.progress); });
    // The restored file is in place: the container must now record it, whatever is asked.
    const Progress progress = ctx.progress.past_point_of_no_return();

    // Encrypting again with the same key and nonce gives back the stored ciphertext
    // byte for byte, so the crypto section is rebuilt without a second copy of the file.
    std::array<std::uint8_t, TAG_SIZE> same_tag;
    encrypt_in_place(key, nonce, data, same_tag, progress);
    if (!std::equal(same_tag.begin(), same_tag.end(), tag.begin())) {
        throw Error("Internal error: the crypto section could not be restored");
    }

    // A failure from here on must say that the file was restored, or the user would take
    // the unseal for undone.
    try {
        payload.resize(crypto_size);
        payload.reserve(crypto_size + BLOCKCHAIN_HEADER.size() + chain_json.size());
        payload.insert(payload.end(), BLOCKCHAIN_HEADER.begin(), BLOCKCHAIN_HEADER.end());
        payload.insert(payload.end(), chain_json.begin(), chain_json.end());
        save_binary_as_png(payload, container_to_rewrite(container), extension, progress);
    } catch (const std::exception& e) {
        std::throw_with_nested(Error("The file was restored to '" + output +
                                     "', but the container '" + file_path +
                                     "' could not be updated with its new history record and "
                                     "keeps its earlier content: " +
                                     failure_reason(e)));
    }

    ctx.sink.out << "Decryption completed: " << output << "\n";
    return 0;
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
    const ContainerLock lock(container, ctx.progress.cancellation.as_stop_check());
    LoadedContainer loaded = with_file_context(
        "Cannot read", file_path, [&] { return read_checked_container(container, ctx); });
    const std::string extension = stored_extension(loaded.record);
    Bytes payload = std::move(loaded.data);
    int result = 0;
    try {
        result = with_file_context("Cannot unseal", file_path, [&] {
            return unseal_payload(file_path, payload, extension, password, memo, ctx);
        });
    } catch (...) {
        report_repaired_damage(ctx.sink.err, file_path, loaded, false);
        throw;
    }
    report_repaired_damage(ctx.sink.err, file_path, loaded, result == 0);
    return result;
}

}  // namespace quorb

/*
 * Loads a container's payload, splits off its chain section, rebuilds the history from it and
 * prints one line with the verdict.
 */
#include "container/png_encoder.hpp"
#include "sealing/history_chain.hpp"
#include "sealing/operations.hpp"
#include "sealing/payload.hpp"
#include "support/error.hpp"
#include "support/paths.hpp"
#include "support/utf8.hpp"

namespace quorb {

void cli_verify_chain(const std::string& file_path, const OperationContext& ctx) {
    const LoadedContainer loaded =
        load_binary_from_png(path_from_utf8(file_path), ctx.sink.out, ctx.progress);
    const auto parts = split_payload(loaded.data);
    if (!parts) throw Error("ブロックチェーン情報が見つかりません。");
    const Blockchain chain = Blockchain::from_json(decode_utf8_strict(parts->chain_section));
    // A history that does not hold together is printed and the call returns normally, whereas a
    // missing section throws.
    ctx.sink.out << (chain.is_chain_valid() ? "ブロックチェーンは整合しています。"
                                            : " ブロックチェーンにエラーがあります")
                 << "\n";
}

}  // namespace quorb

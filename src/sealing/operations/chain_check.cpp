/*
 * Reads a container's history, rebuilds the chain from it and prints whether it holds together.
 * Notes on damage and repairs go to the error stream before the verdict goes to the output stream.
 */
#include "sealing/history/history_chain.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/operations/operations.hpp"
#include "sealing/operations/receipt_keeping.hpp"
#include "sealing/operations/repair_notice.hpp"
#include "support/error.hpp"
#include "support/failure_context.hpp"
#include "support/paths.hpp"
#include "support/utf8.hpp"

namespace quorb {

bool cli_verify_chain(const std::string& file_path, const OperationContext& ctx) {
    const ChainRead read = with_file_context("Cannot read", file_path, [&] {
        try {
            return load_chain_section(path_from_utf8(file_path), ctx.sink.out, ctx.progress);
        } catch (const Error&) {
            // Where damage beyond repair lies, before the reading's own error.
            if (const auto health = health_after_failure(path_from_utf8(file_path), ctx.progress)) {
                report_container_health(ctx.sink.err, file_path, *health);
            }
            // The health report is only an addition; the reading's own error still goes on to the
            // caller.
            throw;
        }
    });
    report_repaired_damage(ctx.sink.err, file_path, read.container, false);
    report_container_health(ctx.sink.err, file_path, read.health);
    if (read.container.record_recovered) report_recovered_record(ctx.sink.err, file_path, false);
    const Blockchain chain =
        Blockchain::from_json(decode_utf8_strict(read.chain.required_section()));
    // A broken chain is an ordinary result, returned as false, whereas a history that cannot be
    // read or decoded leaves by exception before any verdict is printed.
    const bool valid = chain.is_chain_valid();
    ctx.sink.out << (valid ? "ブロックチェーンは整合しています。"
                           : " ブロックチェーンにエラーがあります")
                 << "\n";
    keep_receipt_after_check(ctx, file_path, chain, valid);
    return valid;
}

}  // namespace quorb

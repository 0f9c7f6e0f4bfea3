/*
 * Checks a container's history against the receipts under ctx.state_folder and prints a warning
 * where they disagree. Both keep functions reduce a Blockchain to the facts read and the facts to
 * keep, then share one helper; the listing's function only compares.
 */
#include "sealing/operations/receipt_keeping.hpp"

#include "sealing/history/receipt_store.hpp"

namespace quorb {
namespace {

// `read` is what gets compared, `kept` what is to be remembered. A mismatch is only reported, so
// the operation goes on.
void check_and_keep_in_context(const OperationContext& ctx, const std::string& container,
                               const HistoryFacts& read, const HistoryFacts& kept) {
    if (ctx.state_folder.empty()) return;
    const std::int64_t now = ctx.clock().utc_micros / 1000000;
    const ReceiptFinding finding = check_and_keep(ctx.state_folder, read, kept, now);
    if (!is_warning(finding)) return;
    const std::string words = finding_words(finding, ReceiptSource::this_pc);
    ctx.sink.out << "Warning: " << words << "\n";
    if (ctx.notice) ctx.notice({NoticeKind::receipt_mismatch, container, words});
}

}  // namespace

void keep_receipt_after_write(const OperationContext& ctx, const std::string& container,
                              const Blockchain& written) {
    if (ctx.state_folder.empty()) return;
    HistoryFacts kept = history_facts(written);
    HistoryFacts read = kept;
    // Records are only appended: what was read is what was written, less its last.
    if (!read.hashes.empty()) read.hashes.pop_back();
    // A first record leaves no hash here, so the identity goes too: there was no history to read
    // before that write. With three hashes written, two stay.
    if (read.hashes.empty()) read.identity.clear();
    check_and_keep_in_context(ctx, container, read, kept);
}

void warn_from_receipts(const OperationContext& ctx, const HistoryFacts& read, std::ostream& out) {
    const ReceiptFinding finding = check_with_store(ctx.state_folder, read);
    if (is_warning(finding)) {
        out << "Warning: " << finding_words(finding, ReceiptSource::this_pc) << "\n";
    }
}

void keep_receipt_after_check(const OperationContext& ctx, const std::string& container,
                              const Blockchain& chain, bool valid) {
    if (ctx.state_folder.empty()) return;
    const HistoryFacts read = history_facts(chain);
    // Nothing was appended, so a valid chain is compared and kept as it stands.
    check_and_keep_in_context(ctx, container, read, valid ? read : HistoryFacts{});
}

}  // namespace quorb

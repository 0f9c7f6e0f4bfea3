#pragma once
// What the operations do with receipts: check the history they read against what this
// PC saw of it, say so when it falls short, and remember what they leave behind.
#include <ostream>

#include "sealing/history/history_chain.hpp"
#include "sealing/history/history_receipts.hpp"
#include "sealing/operations/operation_context.hpp"

namespace quorb {

// After a seal or unseal wrote `written` (the history read plus the one new record) to
// `container` (UTF-8). A warning also goes to ctx.notice.
void keep_receipt_after_write(const OperationContext& ctx, const std::string& container,
                              const Blockchain& written);

// After a read that keeps no receipt (the listing): the warning line on `out`, if any.
void warn_from_receipts(const OperationContext& ctx, const HistoryFacts& read, std::ostream& out);

// After the chain check read `chain`; a broken chain is checked but not remembered.
void keep_receipt_after_check(const OperationContext& ctx, const std::string& container,
                              const Blockchain& chain, bool valid);

}  // namespace quorb

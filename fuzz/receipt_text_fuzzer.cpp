// A receipt pasted into the viewer: any text is either refused with an error or read
// as a receipt whose own text form reads back as the same receipt; checking a history
// against it never fails.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sealing/history/history_receipts.hpp"
#include "support/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorb;
    Receipt first;
    try {
        first = parse_receipt_text(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Error&) {
        return 0;
    }
    const std::string text = receipt_text(first);
    const Receipt again = parse_receipt_text(text);  // throws, and so fails, when unreadable
    if (receipt_text(again) != text || again.records != first.records) __builtin_trap();
    const HistoryFacts facts{std::string(64, 'a'), {std::string(64, 'b'), std::string(64, 'c')}};
    (void)finding_words(check_history(facts, {first}), ReceiptSource::pasted);
    return 0;
}

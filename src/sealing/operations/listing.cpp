#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

#include "sealing/history/history_bounds.hpp"
#include "sealing/history/history_listing.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/history/timestamp.hpp"
#include "sealing/operations/operations.hpp"
#include "sealing/operations/receipt_keeping.hpp"
#include "support/error.hpp"
#include "support/failure_context.hpp"
#include "support/json_text.hpp"
#include "support/paths.hpp"
#include "support/safe_text.hpp"
#include "support/utf8.hpp"

namespace quorb {
namespace {

// Every record's time, read before any is compared, so one bad record fails the listing.
std::vector<Timestamp> record_times(const Json& history) {
    if (!history.is_array()) throw Error("the history is not a JSON array");
    std::vector<Timestamp> times;
    times.reserve(history.size());
    for (std::size_t i = 0; i < history.size(); ++i) {
        const std::string record = "record " + std::to_string(i + 1);
        const Json& element = history[i];
        if (!element.is_object()) throw Error(record + " is not a JSON object");
        if (!element.contains("timestamp")) throw Error(record + " has no \"timestamp\"");
        const Json& value = element["timestamp"];
        if (!value.is_string()) throw Error("the timestamp of " + record + " is not text");
        const std::string& text = value.get_ref<const std::string&>();
        const auto time = parse_timestamp(text, TimestampSyntax::Listing);
        if (!time)
            throw Error("the timestamp of " + record + " does not parse: '" + printable_text(text) +
                        "'");
        times.push_back(*time);
    }
    return times;
}

}  // namespace

Json sort_history_by_time(Json history) {
    const std::vector<Timestamp> times = record_times(history);
    std::vector<std::size_t> order(times.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    Json sorted = Json::array();
    for (const std::size_t i : order) sorted.push_back(std::move(history[i]));
    return sorted;
}

Json sorted_history_from_chain_section(ByteView chain_section) {
    return sort_history_by_time(
        parse_history_json(trim_unicode(decode_utf8_dropping_invalid(chain_section))));
}

int tallyglass(const std::string& file_path, const OperationContext& ctx) {
    try {
        Json sorted;
        HistoryFacts facts;
        {  // the section is let go before the listing prints
            const ChainRead read =
                load_chain_section(path_from_utf8(file_path), ctx.sink.out, ctx.progress);
            const std::optional<ByteView> section = read.chain.section();
            if (!section) {
                ctx.sink.err << NO_HISTORY_TEXT << "\n";
                return 1;
            }
            Json stored = parse_history_json(trim_unicode(decode_utf8_dropping_invalid(*section)));
            if (!ctx.state_folder.empty()) facts = history_facts_from_json(stored);
            sorted = sort_history_by_time(std::move(stored));
        }
        ctx.sink.out << to_display_json(sorted) << "\n";
        // On the error stream, so that the listing stays JSON alone.
        warn_from_receipts(ctx, facts, ctx.sink.err);
        return 0;
    } catch (const Error& e) {
        ctx.sink.err << "tallyglass error: " << printable_text(e.what(), LineFeeds::kept) << "\n";
        return 1;
    } catch (const std::exception& e) {
        ctx.sink.err << "tallyglass error: "
                     << printable_text(
                            file_failure_text("Cannot list", file_path, failure_reason(e)))
                     << "\n";
        return 1;
    }
}

}  // namespace quorb

/*
 * Builds the table's rows from parsed records and judges the chain from its text. The two are tied
 * by position: each row keeps its record's place in the chain through the sort, and a break is
 * named by such a place, so the broken record can be found among the sorted rows.
 */
#include "viewer/history_rows.hpp"

#include <algorithm>
#include <exception>

#include "sealing/history/history_chain.hpp"
#include "viewer/history_display.hpp"

namespace quorb {
namespace {

std::string text_member(const Json& record, const char* name) {
    const auto it = record.find(name);
    if (it == record.end() || it->is_null()) return {};
    // A value that is not a text is shown as its JSON, so the number 5 reads as 5.
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

std::vector<HistoryRow> history_rows(const Json& stored_records) {
    std::vector<HistoryRow> rows;
    std::vector<Timestamp> keys;
    rows.reserve(stored_records.size());
    keys.reserve(stored_records.size());
    for (std::size_t i = 0; i < stored_records.size(); ++i) {
        const Json& record = stored_records[i];
        const auto stamp = record.find("timestamp");
        const Json stamp_value = stamp != record.end() ? *stamp : Json("");
        const Timestamp key = parse_timestamp(stamp_value);
        HistoryRow row;
        row.stored_index = i;
        // The earliest instant stands for a time that did not parse. Leaving utc_micros unset
        // makes the table fall back to the stored text.
        if (key.utc_micros != earliest_timestamp().utc_micros) row.utc_micros = key.utc_micros;
        row.timestamp_text = text_member(record, "timestamp");
        row.user = text_member(record, "user");
        row.operation = text_member(record, "operation_type");
        row.memo = text_member(record, "memo");
        row.hash = text_member(record, "hash");
        rows.push_back(std::move(row));
        keys.push_back(key);
    }
    // Positions are sorted instead of rows, so `keys` stays aligned with `rows`. Keys 30, 10, 10
    // give the order 1, 2, 0: equal times keep their chain order.
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<HistoryRow> sorted;
    sorted.reserve(rows.size());
    for (const std::size_t i : order) sorted.push_back(std::move(rows[i]));
    return sorted;
}

ChainVerdict check_chain(std::string_view chain_text) {
    Blockchain chain;
    try {
        chain = Blockchain::from_json(chain_text);
    } catch (const std::exception&) {
        return {ChainVerdict::State::unreadable, 0};
    }
    if (const std::optional<ChainBreak> broken = chain.first_break()) {
        return {ChainVerdict::State::broken, broken->index};
    }
    return {ChainVerdict::State::intact, 0};
}

}  // namespace quorb

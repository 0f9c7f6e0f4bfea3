/*
 * Loads one container and derives what the viewer shows of it. load_history_display drives the
 * rest: it reads the chain section, parses it into an array of records, takes rows, facts,
 * receipts and the verdict from that, and last builds the JSON text from the records sorted by
 * time. Reading and parsing failures come back as a title and message in the result, while a
 * cancelled load leaves as an exception.
 */
#include "viewer/history_display.hpp"

#include <algorithm>
#include <exception>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sealing/history/history_bounds.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/history/receipt_store.hpp"
#include "support/error.hpp"
#include "support/paths.hpp"
#include "support/utf8.hpp"

namespace quorb {
namespace {

bool is_array_of_objects(const Json& value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_object(); });
}

}  // namespace

Timestamp parse_timestamp(const Json& value) {
    if (!value.is_string()) return earliest_timestamp();
    // The viewer's syntax also drops the colon of a "+hh:mm" offset first.
    return parse_timestamp(value.get_ref<const std::string&>(), TimestampSyntax::Viewer)
        .value_or(earliest_timestamp());
}

namespace {

Json history_records_of(ByteView chain_section) {
    // Invalid bytes are dropped so that the records may still be shown; the chain verdict is taken
    // separately, from a strict decoding of the same section.
    Json records = parse_history_json(trim_unicode(decode_utf8_dropping_invalid(chain_section)));
    if (!is_array_of_objects(records)) {
        throw Error("ブロックチェーン情報がJSONオブジェクトの配列ではありません。");
    }
    return records;
}

}  // namespace

Json sort_records_by_time(Json records) {
    struct Keyed {
        Timestamp key;
        Json record;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(records.size());
    for (Json& record : records) {
        const auto found = record.find("timestamp");
        // The key has to be read before the move below, because `found` points into the record
        // that is moved away.
        const Timestamp key = parse_timestamp(found != record.end() ? *found : Json(""));
        keyed.push_back({key, std::move(record)});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    Json sorted = Json::array();
    for (Keyed& k : keyed) sorted.push_back(std::move(k.record));
    return sorted;
}

std::string history_display_text(const Json& record, Json sorted_records) {
    Json display = Json::object();
    display["png_metadata"] = record;
    display["blockchain"] = std::move(sorted_records);
    return to_display_json(display);
}

HistoryLoad load_history_display(std::string_view path_text, const Progress& progress,
                                 const std::filesystem::path& receipts_folder) {
    const std::string path = trim_unicode(path_text);
    if (path.empty())
        return {
            std::nullopt, {}, {}, std::nullopt, false, "エラー", "PNGファイルを選択してください。"};
    try {
        std::ostream discard(nullptr);  // the codec's digest warning is not shown here
        const ChainRead read = load_chain_section(path_from_utf8(path), discard, progress);
        const std::optional<ByteView> section = read.chain.section();
        if (!section) {
            // The container itself was read, so its health and the recovered-record flag are still
            // reported along with the message.
            return {std::nullopt,
                    {},
                    {},
                    read.health,
                    read.container.record_recovered,
                    "エラー",
                    std::string(NO_HISTORY_TEXT)};
        }
        Json records = history_records_of(*section);
        HistoryLoad load;
        load.health = read.health;
        load.record_missing = read.container.record_recovered;
        // Rows, facts and receipts are taken while `records` is still in chain order, which gives
        // each row its stored_index; the display text further down moves the records away.
        load.rows = history_rows(records);
        load.facts = history_facts_from_json(records);
        load.receipts = check_with_store(receipts_folder, load.facts);
        // A failed strict decoding costs only the verdict: the rows and the text are still shown.
        try {
            load.verdict = check_chain(decode_utf8_strict(*section));
        } catch (const std::exception&) {
            load.verdict = {ChainVerdict::State::unreadable, 0};  // not valid UTF-8
        }
        load.display_text = history_display_text(read.container.record.stored(),
                                                 sort_records_by_time(std::move(records)));
        return load;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        // Starts afresh, so nothing gathered before the failure stands beside the error. The
        // verdict keeps its default, intact, and says nothing here: a missing display_text is what
        // marks a failed load.
        HistoryLoad failed{std::nullopt, {}, {}, std::nullopt, false, "読み込みエラー", e.what()};
        failed.health = health_after_failure(path_from_utf8(path), progress);
        return failed;
    }
}

}  // namespace quorb

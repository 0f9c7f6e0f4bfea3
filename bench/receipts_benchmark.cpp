// The receipt store after many operations, and what its check adds to a history read:
// receipts_benchmark [runs] (default 41 reads per figure, the median shown).
//
// Store: 10,000 operations as check_and_keep sees them, in two mixes: 1,000 containers
// used ten times each (each operation adds a record), and 10,000 files sealed once each;
// then a store at its limit. For each: the file's size and the time one operation's
// keeping takes (reading, checking, writing the store anew with its sync).
// Check: Tallyglass's history read (load_history_display) of containers of 10 and 1,000
// records, without receipts (the baseline, in the same run) and with each store.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "codec_support/whole_container.hpp"
#include "codec_support/whole_payload.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/history/history_receipts.hpp"
#include "sealing/history/receipt_store.hpp"
#include "support/file_io.hpp"
#include "support/sha256.hpp"
#include "viewer/history_display.hpp"

namespace fs = std::filesystem;
using namespace quorb;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

HistoryFacts made_up_history(const std::string& name, std::size_t records) {
    HistoryFacts facts{sha256_hex(as_bytes(name)), {}};
    for (std::size_t i = 0; i < records; ++i) {
        facts.hashes.push_back(sha256_hex(as_bytes(name + "/" + std::to_string(i))));
    }
    return facts;
}

struct StoreFigures {
    std::uintmax_t bytes = 0;
    double ms_per_operation = 0;
};

// `containers` histories, `uses` operations each, round robin: every operation reads
// the history as it was and keeps it with one record more.
StoreFigures run_operations(const fs::path& folder, std::size_t containers, std::size_t uses) {
    fs::remove_all(folder);
    const auto start = Clock::now();
    std::int64_t now = 1'799'000'000;
    for (std::size_t use = 0; use < uses; ++use) {
        for (std::size_t c = 0; c < containers; ++c) {
            const std::string name = "container " + std::to_string(c);
            const HistoryFacts read = use == 0 ? HistoryFacts{} : made_up_history(name, use);
            check_and_keep(folder, read, made_up_history(name, use + 1), now += 60);
        }
    }
    const double total = ms_since(start);
    return {fs::file_size(folder / RECEIPT_STORE_FILE_NAME), total / double(containers * uses)};
}

// `operations` more operations on new files, on the store as it is.
StoreFigures keep_more(const fs::path& folder, std::size_t operations) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < operations; ++i) {
        check_and_keep(folder, {}, made_up_history("more " + std::to_string(i), 1),
                       1'800'000'000 + static_cast<std::int64_t>(i));
    }
    const double total = ms_since(start);
    return {fs::file_size(folder / RECEIPT_STORE_FILE_NAME), total / double(operations)};
}

fs::path container_with(const fs::path& folder, std::size_t records) {
    Blockchain chain;
    for (std::size_t i = 0; i < records; ++i) {
        Timestamp at;
        at.utc_micros = (1'799'000'000LL + static_cast<std::int64_t>(i)) * 1'000'000;
        chain.add_block(Block::made_at(at, "f", chain.last_hash(), i % 2 ? "Decrypt" : "Encrypt",
                                       "f", "user", "memo " + std::to_string(i)));
    }
    const fs::path png = folder / ("history_" + std::to_string(records) + ".png");
    save_binary_as_png(assemble_payload(Bytes(44, 0), chain.to_json()), png, "txt");
    return png;
}

double median_read_ms(const fs::path& png, const fs::path& receipts, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const HistoryLoad load = load_history_display(png.string(), {}, receipts);
        times.push_back(ms_since(start));
        if (!load.display_text)
            std::fprintf(stderr, "load failed: %s\n", load.error_message.c_str());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
    const fs::path base = fs::temp_directory_path() / "quorb_receipts_benchmark";
    fs::remove_all(base);
    fs::create_directories(base);

    std::printf("Receipt store after 10,000 operations\n");
    const fs::path reused = base / "reused";
    const StoreFigures r = run_operations(reused, 1000, 10);
    std::printf("  1,000 containers x 10 operations: %8ju bytes, %.3f ms per operation\n", r.bytes,
                r.ms_per_operation);
    const fs::path fresh = base / "fresh";
    const StoreFigures f = run_operations(fresh, 10000, 1);
    std::printf("  10,000 files sealed once:          %8ju bytes, %.3f ms per operation\n", f.bytes,
                f.ms_per_operation);
    // Filled to its limit directly: the operations that fill it would take minutes.
    const fs::path full = base / "full";
    std::vector<Receipt> many;
    for (std::size_t i = 0; i < MAX_RECEIPTS; ++i) {
        const HistoryFacts h = made_up_history("full " + std::to_string(i / 4), i % 4 + 1);
        many.push_back(
            receipt_of(h, 1'799'000'000 + static_cast<std::int64_t>(i), STORED_HASH_DIGITS));
    }
    fs::create_directories(full);
    write_file_atomic(full / RECEIPT_STORE_FILE_NAME, as_bytes(receipt_store_text(many)));
    const StoreFigures l = keep_more(full, 100);
    std::printf("  at its limit (%zu receipts):     %8ju bytes, %.3f ms per operation\n",
                load_receipts(full).size(), l.bytes, l.ms_per_operation);

    std::printf("\nHistory read in Tallyglass (median of %d), against the read without receipts\n",
                runs);
    for (const std::size_t records : {std::size_t{10}, std::size_t{1000}}) {
        const fs::path png = container_with(base, records);
        // The shown history is one each store knows, so the check finds it and compares.
        const HistoryFacts facts = load_history_display(png.string()).facts;
        for (const fs::path& folder : {reused, fresh, full}) {
            check_and_keep(folder, {}, facts, 1'800'000'000);
        }
        const double plain = median_read_ms(png, {}, runs);
        std::printf("  %5zu records: without %.3f ms", records, plain);
        for (const auto& [name, folder] :
             {std::pair{"reused store", reused}, std::pair{"fresh store", fresh},
              std::pair{"full store", full}}) {
            const double with = median_read_ms(png, folder, runs);
            std::printf(", %s %+.3f ms", name, with - plain);
        }
        std::printf("\n");
    }
    fs::remove_all(base);
    return 0;
}

#include "sealing/history/receipt_store.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "support/bytes.hpp"
#include "support/file_io.hpp"
#include "support/platform/locks.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

constexpr std::string_view kHeader = "QUORB receipts 1";
constexpr const char* kLockFileName = "receipts.lock";
// A full store is about 1.3 MB; a much larger file is not ours and is not read.
constexpr std::uintmax_t kLargestStore = 8u << 20;

bool is_hex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

template <typename Number>
bool read_number(std::string_view text, Number& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// "<identity> <records> <newest> <seen seconds>"; nullopt for anything else.
std::optional<Receipt> parse_line(std::string_view line) {
    std::string_view fields[4];
    for (std::string_view& field : fields) {
        const std::size_t blank = line.find(' ');
        field = line.substr(0, blank);
        line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    }
    Receipt r;
    if (!line.empty() || !is_hex(fields[0]) || !is_hex(fields[2]) ||
        !read_number(fields[1], r.records) || r.records == 0 ||
        !read_number(fields[3], r.seen_utc_seconds)) {
        return std::nullopt;
    }
    r.identity = std::string(fields[0]);
    r.newest = std::string(fields[2]);
    return r;
}

fs::path store_file(const fs::path& folder) {
    return folder / RECEIPT_STORE_FILE_NAME;
}

// Holds the store's lock file while a receipt is added, so that two programs (or two
// tasks) adding at once do not lose one another's. Waits a little, then gives up.
class StoreLock {
  public:
    explicit StoreLock(const fs::path& folder) : file_(folder / kLockFileName) {
        if (!file_.is_open()) return;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const LockAttempt result = file_.try_lock();
            if (result != LockAttempt::busy) {
                held_ = result == LockAttempt::taken || result == LockAttempt::unsupported;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    bool held() const { return held_; }

  private:
    LockFile file_;
    bool held_ = false;
};

}  // namespace

std::vector<Receipt> load_receipts(const fs::path& folder, const std::string& identity) {
    std::vector<Receipt> receipts;
    try {
        const fs::path file = store_file(folder);
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(file, ec);
        if (ec || size > kLargestStore) return receipts;
        const Bytes bytes = read_file(file);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::size_t at = 0;
        bool first = true;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(at, end - at);
            at = end + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (first) {
                if (line != kHeader) return receipts;  // not a store this version can read
                first = false;
                continue;
            }
            // Most lines are other histories': only the identity is looked at for those.
            if (!identity.empty() && !hash_matches(line.substr(0, line.find(' ')), identity)) {
                continue;
            }
            if (auto receipt = parse_line(line)) receipts.push_back(std::move(*receipt));
        }
    } catch (const std::exception&) {
        // An unreadable store is an empty one.
    }
    return receipts;
}

ReceiptFinding check_with_store(const fs::path& folder, const HistoryFacts& facts) {
    if (folder.empty() || facts.identity.empty()) return {};
    return check_history(facts, load_receipts(folder, facts.identity));
}

std::string receipt_store_text(std::vector<Receipt> receipts) {
    // Per history, its longest receipts; each history's latest sight decides its age.
    std::map<std::string, std::vector<Receipt>> by_history;
    for (Receipt& r : receipts) by_history[r.identity].push_back(std::move(r));
    struct History {
        std::int64_t latest = 0;
        std::vector<Receipt> receipts;
    };
    std::vector<History> histories;
    for (auto& [identity, list] : by_history) {
        std::sort(list.begin(), list.end(),
                  [](const Receipt& a, const Receipt& b) { return a.records > b.records; });
        if (list.size() > MAX_RECEIPTS_PER_HISTORY) list.resize(MAX_RECEIPTS_PER_HISTORY);
        History h;
        for (const Receipt& r : list) h.latest = std::max(h.latest, r.seen_utc_seconds);
        h.receipts = std::move(list);
        histories.push_back(std::move(h));
    }
    std::sort(histories.begin(), histories.end(),
              [](const History& a, const History& b) { return a.latest > b.latest; });
    std::size_t total = 0;
    std::vector<Receipt> kept;
    for (History& h : histories) {
        if (total + h.receipts.size() > MAX_RECEIPTS) break;
        total += h.receipts.size();
        for (Receipt& r : h.receipts) kept.push_back(std::move(r));
    }
    std::sort(kept.begin(), kept.end(), [](const Receipt& a, const Receipt& b) {
        return a.seen_utc_seconds < b.seen_utc_seconds;
    });
    std::string text(kHeader);
    text += '\n';
    for (const Receipt& r : kept) {
        text += r.identity + ' ' + std::to_string(r.records) + ' ' + r.newest + ' ' +
                std::to_string(r.seen_utc_seconds) + '\n';
    }
    return text;
}

ReceiptFinding check_and_keep(const fs::path& folder, const HistoryFacts& read,
                              const HistoryFacts& kept, std::int64_t now_utc_seconds) {
    ReceiptFinding finding;
    if (folder.empty()) return finding;
    try {
        std::error_code ec;
        fs::create_directories(folder, ec);
        const StoreLock lock(folder);
        std::vector<Receipt> all = load_receipts(folder);
        if (!read.identity.empty()) finding = check_history(read, all);
        // A history that lacks what was seen is not what this PC vouches for: the
        // receipts stay as they were, so that the next look warns again.
        if (is_warning(finding) || kept.identity.empty() || !lock.held()) return finding;
        const Receipt now = receipt_of(kept, now_utc_seconds, STORED_HASH_DIGITS);
        // A record hash of another form than ours (only a hand-made history has one) could
        // not be told apart later: such a history is not vouched for.
        if (now.newest.size() < STORED_HASH_DIGITS || !is_hex(now.newest)) return finding;
        const auto same = std::find_if(all.begin(), all.end(), [&](const Receipt& r) {
            return r.identity == now.identity && r.records == now.records && r.newest == now.newest;
        });
        if (same != all.end()) {
            same->seen_utc_seconds = std::max(same->seen_utc_seconds, now.seen_utc_seconds);
        } else {
            all.push_back(now);
        }
        write_file_atomic(store_file(folder), as_bytes(receipt_store_text(std::move(all))), {},
                          NewFileAccess::owner_only);
    } catch (const std::exception&) {
        // Receipts are a help, never a reason for an operation to fail.
    }
    return finding;
}

}  // namespace quorb

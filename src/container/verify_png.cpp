#include "container/verify_png.hpp"

#include <exception>
#include <future>
#include <string>

#include "container/compressed_stream.hpp"
#include "container/png_encoder.hpp"
#include "container/record_member.hpp"
#include "support/error.hpp"
#include "support/failure_context.hpp"
#include "support/safe_text.hpp"
#include "support/sha256.hpp"

namespace quorb {
namespace {

void report_digest(std::ostream& out, const std::string& stored, const std::string& actual,
                   const char* what, const char* key) {
    if (stored.empty()) {
        out << "[WARNING] " << key << " not found.\n";
    } else if (stored == actual) {
        out << "[OK] " << what << " SHA256 matches.\n";
    } else {
        out << "[ERROR] " << what << " SHA256 mismatch!\n";
        out << "Stored : " << printable_text(stored) << '\n';
        out << "Actual : " << actual << '\n';
    }
}

}  // namespace

bool verify_png_container(const std::filesystem::path& png_path, std::ostream& out,
                          LoadedContainer* full_read, const Progress& progress) {
    try {
        LoadedContainer full = load_binary_from_png(png_path, out, progress);
        out << "=== VERIFY RESULT ===\n";
        // The payload digest runs on a second core during the second reading; its line
        // still comes first, also when the second reading fails.
        auto payload_digest =
            std::async(std::launch::async, [&full] { return sha256_hex(full.data); });
        Bytes compressed;
        std::exception_ptr second_read_failure;
        try {
            // The second reading repeats the first's repair of a damaged file.
            compressed = load_compressed_stream_from_png(png_path, progress);
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            second_read_failure = std::current_exception();
        }
        report_digest(out, record_member_text(full.record, "original_sha256"), payload_digest.get(),
                      "Payload", "original_sha256");
        if (second_read_failure) std::rethrow_exception(second_read_failure);
        report_digest(out, record_member_text(full.record, "compressed_sha256"),
                      sha256_hex(compressed), "Compressed", "compressed_sha256");
        out << "Verification completed.\n";
        if (full_read) *full_read = std::move(full);
        return true;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        out << "[FATAL] Verification failed: " << failure_reason(e) << '\n';
        return false;
    }
}

}  // namespace quorb

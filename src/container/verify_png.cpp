#include "container/verify_png.hpp"

#include <exception>
#include <string>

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

// Hashes the payload as it passes and hands it on, unless the next sink takes the
// payload's digest itself. It runs on the reading's decompression thread, beside the
// stages that read and correct the next buffers.
class DigestingSink : public PayloadSink {
  public:
    explicit DigestingSink(PayloadSink& next) : next_(next) {}
    void write(ByteView bytes) override {
        if (!next_.digests_payload()) hash_.update(bytes);
        next_.write(bytes);
    }
    void restart() override {
        (void)hash_.hex();  // starts the hash over
        next_.restart();
    }
    ReuseTrail* compressed_trail() override { return next_.compressed_trail(); }
    std::string digest() { return next_.digests_payload() ? next_.payload_sha256() : hash_.hex(); }

  private:
    Sha256 hash_;
    PayloadSink& next_;
};

}  // namespace

// One reading gives both digests: the payload's as it leaves the decompressor, the
// compressed stream's as it enters it.
bool verify_png_container(const std::filesystem::path& png_path, std::ostream& out,
                          PayloadSink& next, StreamedContainer* result, const Progress& progress,
                          ParityCheck check, const ContainerRecord* looked) {
    try {
        DigestingSink sink(next);
        StreamedContainer read = stream_binary_from_png(png_path, sink, out, progress, check,
                                                        MissingRecord::refuse, looked);
        out << "=== VERIFY RESULT ===\n";
        report_digest(out, read.record.original_sha256(), sink.digest(), "Payload",
                      "original_sha256");
        report_digest(out, read.record.compressed_sha256(), read.compressed_sha256, "Compressed",
                      "compressed_sha256");
        out << "Verification completed.\n";
        if (result) *result = std::move(read);
        return true;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        // The sink's own output failing says nothing about the container: the caller
        // stops with that error rather than read the container again.
        if (is_local_output_failure(e)) throw;
        out << "[FATAL] Verification failed: " << printable_text(failure_reason(e)) << '\n';
        return false;
    }
}

}  // namespace quorb

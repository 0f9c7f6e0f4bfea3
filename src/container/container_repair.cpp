/*
 * Repairs a container in two readings. A survey measures the damage and decides whether a repair
 * is possible; a second walk then corrects the codewords and hands each batch to RepairProof,
 * which hashes and decompresses the data, and to RowLayer, which lays the same bytes, parity
 * included, into a new PNG. The new file replaces the old one only at the final commit, once the
 * damage counts, the digests and the file's stamp agree, so an exception before that leaves the
 * original in place.
 */
#include "container/container_repair.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "container/container_format.hpp"
#include "container/container_layout.hpp"
#include "container/container_record.hpp"
#include "container/parity/reed_solomon.hpp"
#include "container/png/png_stored_writer.hpp"
#include "container/xz/xz_stream_decoder.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/paths.hpp"
#include "support/sha256.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Rows laid out and written a batch at a time.
constexpr std::size_t kRowBatchBytes = std::size_t{1} << 20;

std::string failure(const fs::path& path, const std::string& reason) {
    return file_failure_text("Cannot repair", path_to_utf8(path), reason);
}

// The repaired protected bytes laid into rows, fill bytes after them, to the PNG writer.
class RowLayer {
  public:
    // The buffer holds whole rows, at least one even when a row exceeds the batch size. Width 1000
    // gives a stride of 3000 and 349 rows, 1,047,000 bytes. The width must not be zero, and the
    // writer must outlive this object.
    RowLayer(StoredPngWriter& png, ImageSize size)
        : png_(png), stride_(std::size_t{size.width} * 3), rows_left_(size.height) {
        const std::size_t rows = std::max<std::size_t>(1, kRowBatchBytes / stride_);
        buffer_.resize(rows * stride_);
    }
    // Batches need not end on a row boundary: what does not fill the buffer waits in filled_ for
    // the next put() or for finish().
    void put(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const std::size_t n = std::min(bytes.size(), buffer_.size() - filled_);
            std::memcpy(buffer_.data() + filled_, bytes.data(), n);
            filled_ += n;
            bytes = bytes.subspan(n);
            if (filled_ == buffer_.size()) flush(filled_ / stride_);
        }
    }
    // The fill after the protected bytes: zero to the image's end.
    void finish() {
        // Clears bytes of an earlier batch that still lie behind filled_. With 400 rows of 3000
        // bytes and 1,048,500 bytes put, 349 rows are already written and 1,500 bytes wait; the
        // loop writes 51 rows, the first one half data, the rest zero.
        std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(filled_), buffer_.end(), 0);
        while (rows_left_ > 0) {
            const std::size_t rows = std::min<std::size_t>(rows_left_, buffer_.size() / stride_);
            flush(rows);
            std::fill(buffer_.begin(), buffer_.end(), 0);
        }
    }

  private:
    void flush(std::size_t rows) {
        // Checked before the subtraction, because rows_left_ is unsigned and would wrap.
        if (rows > rows_left_) throw Error("The repaired bytes do not fit the image");
        png_.write_rows(buffer_.data(), static_cast<std::uint32_t>(rows));
        rows_left_ -= rows;
        filled_ = 0;
    }

    StoredPngWriter& png_;
    std::size_t stride_;
    std::size_t rows_left_;
    Bytes buffer_;
    std::size_t filled_ = 0;
};

// The proof of the repaired bytes: the compressed stream's digest, and the payload's
// after decompression, whose own CRC64 check must hold.
class RepairProof {
  public:
    // The decompressed output is capped by a limit derived from the record's protected length,
    // which throws here if the record has none.
    RepairProof(const ContainerRecord& record, const fs::path& path)
        : xz_(output_limit(max_data_length(rs::data_length(record.protected_length())))),
          path_(path) {}

    // Batches must arrive in file order, since both the digest and the decoder carry state from
    // one to the next. Only the n data bytes left after dropping parity are hashed.
    void take(std::span<const std::uint8_t> codewords) {
        data_.resize(codewords.size());
        const std::size_t n =
            rs::drop_parity_into(codewords.data(), codewords.size(), data_.data());
        ByteView in(data_.data(), n);
        compressed_.update(in);
        decode(in, false);
    }

    // Call once, after the last take(): the empty final input lets the decoder finish, and only
    // then is the payload digest complete. A digest the record lacks is skipped.
    void check(const ContainerRecord& record) {
        ByteView none;
        decode(none, true);
        const std::string& compressed = record.compressed_sha256();
        const std::string& original = record.original_sha256();
        if ((!compressed.empty() && compressed != compressed_.hex()) ||
            (!original.empty() && original != payload_.hex())) {
            throw Error(failure(path_,
                                "the repaired data do not match the digests of the "
                                "container's record"));
        }
    }

  private:
    void decode(ByteView in, bool last) {
        try {
            // Runs at least once, so the final call with no input still reaches the decoder.
            // Before that it repeats until the input is used up; on the last call, until the
            // stream ends.
            do {
                const ByteView out = xz_.decode(in, last);
                payload_.update(out);
            } while (!xz_.ended() && (last || !in.empty()));
        } catch (const Error& e) {
            throw Error(
                failure(path_, std::string("the repaired data do not decompress: ") + e.what()));
        }
    }

    XzStreamDecoder xz_;
    Bytes data_;
    Sha256 compressed_;
    Sha256 payload_;
    fs::path path_;
};

}  // namespace

RepairOutcome repair_container(const fs::path& png_path, const Progress& progress) {
    // Taken before the survey, so that a change at any point up to the commit shows in the
    // comparison at the end.
    const std::optional<FileStamp> stamp = file_stamp(png_path);
    RepairOutcome outcome;
    outcome.found = survey_container_health(png_path, progress);
    const ContainerHealth& found = outcome.found;
    if (found.record_missing) {
        throw Error(failure(png_path,
                            "it has no metadata record; unsealing it writes the "
                            "container again with one"));
    }
    if (!found.parity) {
        throw Error(failure(png_path,
                            "it carries no error-correction data (an older "
                            "container version)"));
    }
    if (!found.damaged()) return outcome;
    if (!found.repairable()) throw Error(failure(png_path, "it has " + health_text(found)));

    std::optional<SurveySource> source;
    // The second reading must take the same route as the survey, or its counts could not be
    // compared with the survey's.
    if (found.image_rebuilt) {
        source = salvaged_source(png_path);
        if (!source) throw Error(failure(png_path, "it changed while it was being repaired"));
    } else {
        source = normal_source(png_path);
    }
    const ImageSize size = image_size_for(source->record.protected_length());
    // The record's own text is preferred to JSON written out anew, which could differ in spacing
    // or form.
    const std::string text = source->record_text.value_or(to_record_line(source->record.stored()));

    AtomicFileWriter writer(png_path);
    StoredPngWriter png(writer.file(), png_path, size.width, size.height, PNG_METADATA_KEY, text);
    RowLayer rows(png, size);
    RepairProof proof(source->record, png_path);
    ContainerHealth again = intact_health(source->record);
    walk_codewords(
        *source->pixels, source->length, again,
        [&](std::span<const std::uint8_t> batch) {
            proof.take(batch);
            rows.put(batch);
        },
        progress);
    source->pixels->finish();
    source->pixels.reset();  // closes the file: Windows renames nothing over an open file
    // If the survey repaired 3 codewords and this walk 2, the two readings saw different bytes,
    // and the proof would not concern the file surveyed.
    if (again.beyond_repair > 0 || again.repaired != found.repaired) {
        throw Error(failure(png_path, "it changed while it was being repaired"));
    }
    proof.check(source->record);
    rows.finish();
    png.finish();
    if (file_stamp(png_path) != stamp) {
        throw Error(failure(png_path, "it changed while it was being repaired"));
    }
    writer.commit();
    outcome.written = true;
    return outcome;
}

}  // namespace quorb

/*
 * Writes an xz stream of one block, deciding for each 64 KiB piece whether to store or compress
 * it. XzStreamWriter gathers input into pieces and tracks which of them hold bytes not marked
 * random; Chunked picks each piece's kind, builds the LZMA2 data and closes the stream with check,
 * index and footer. Those closing parts need only running counts and a CRC, which is why an
 * XzCheckpoint is enough to go on from in mid-stream.
 */
#include "container/xz/xz_stream_writer.hpp"

#include <isa-l/crc64.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "container/xz/lzma_stream.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

constexpr std::size_t kPiece = kXzPieceBytes;
// Output is handed on in buffers of about this size.
constexpr std::size_t kOutputBatch = 1u << 20;
// LZMA2 control bytes of an uncompressed chunk. 0x01 also resets the dictionary, which the first
// chunk of the data must do; 0x02 leaves it as it is.
constexpr std::uint8_t kStoredWithReset = 0x01;
constexpr std::uint8_t kStored = 0x02;
// Random bytes measure about 7.997 bits per byte over 64 KiB; text and most
// structured data stay far below.
constexpr double kIncompressibleBits = 7.9;

// filters[0] points at this object's own options, so a chain must be used where it was built: a
// copy would still point into the first one. LZMA_VLI_UNKNOWN ends the list for liblzma.
struct FilterChain {
    lzma_options_lzma options{};
    std::array<lzma_filter, 2> filters{};
    FilterChain() {
        if (lzma_lzma_preset(&options, 6)) throw Error("Invalid or unsupported options");
        filters[0] = {LZMA_FILTER_LZMA2, &options};
        filters[1] = {LZMA_VLI_UNKNOWN, nullptr};
    }
};

}  // namespace

// The empty input is the exception: its stream has no block, so no pieces.
bool xz_writes_in_pieces(std::uint64_t input_bytes) {
    return input_bytes > 0;
}

// Spreads neighbouring bytes over four tables, so that a run of equal bytes does not wait on one
// counter. The tables are summed when read, so it does not matter how the calls cut a piece.
void PieceHistogram::add(ByteView bytes) {
    std::size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        ++counts_[0][bytes[i]];
        ++counts_[1][bytes[i + 1]];
        ++counts_[2][bytes[i + 2]];
        ++counts_[3][bytes[i + 3]];
    }
    for (; i < bytes.size(); ++i) ++counts_[0][bytes[i]];
    size_ += bytes.size();
}

bool PieceHistogram::looks_incompressible() const {
    // So few bytes fill 256 counters too unevenly to judge by. A short last piece is therefore
    // compressed unless it is marked random.
    if (size_ < 4096) return false;
    const double total = static_cast<double>(size_);
    double bits = 0;
    for (int b = 0; b < 256; ++b) {
        const std::uint32_t c = counts_[0][b] + counts_[1][b] + counts_[2][b] + counts_[3][b];
        // Shannon entropy: each of the c occurrences costs -log2(c / total) bits. All 256 values
        // equally often give 8 bits per byte, which is stored; 128 values equally often give 7,
        // which is compressed.
        if (c) bits -= c * std::log2(c / total);
    }
    return bits / total >= kIncompressibleBits;
}

void PieceHistogram::clear() {
    counts_ = {};
    size_ = 0;
}

bool looks_incompressible(ByteView piece) {
    PieceHistogram histogram;
    histogram.add(piece);
    return histogram.looks_incompressible();
}

std::uint64_t XzCheckpoint::input_bytes() const {
    return pieces * kPiece;
}

namespace {

using OneBlockIndex = std::unique_ptr<lzma_index, void (*)(lzma_index*)>;

// The index of a stream of one block.
OneBlockIndex one_block_index(std::uint64_t unpadded_size, std::uint64_t uncompressed_size) {
    // lzma_index_end() also wants an allocator, so a lambda serves as the deleter; null means the
    // default one.
    OneBlockIndex index(lzma_index_init(nullptr),
                        [](lzma_index* i) { lzma_index_end(i, nullptr); });
    if (!index) throw_lzma_error(LZMA_MEM_ERROR);
    const lzma_ret ret = lzma_index_append(index.get(), nullptr, unpadded_size, uncompressed_size);
    if (ret != LZMA_OK) throw_lzma_error(ret);
    return index;
}

// The stream of the empty input: its header, an empty index and its footer.
Bytes xz_empty_stream() {
    lzma_stream_flags flags{};
    flags.version = 0;
    flags.check = LZMA_CHECK_CRC64;
    OneBlockIndex index(lzma_index_init(nullptr),
                        [](lzma_index* i) { lzma_index_end(i, nullptr); });
    if (!index) throw_lzma_error(LZMA_MEM_ERROR);
    const std::size_t index_size = lzma_index_size(index.get());
    // The footer is as long as the header: 12 + 8 + 12 = 32 bytes with the empty index.
    Bytes stream(2 * LZMA_STREAM_HEADER_SIZE + index_size);
    lzma_ret ret = lzma_stream_header_encode(&flags, stream.data());
    if (ret != LZMA_OK) throw_lzma_error(ret);
    std::size_t index_pos = 0;
    ret = lzma_index_buffer_encode(index.get(), stream.data() + LZMA_STREAM_HEADER_SIZE, &index_pos,
                                   index_size);
    if (ret != LZMA_OK) throw_lzma_error(ret);
    // The footer carries the index's size, by which a reader finds the index from the end; the
    // header has no such field.
    flags.backward_size = index_size;
    ret = lzma_stream_footer_encode(&flags, stream.data() + LZMA_STREAM_HEADER_SIZE + index_size);
    if (ret != LZMA_OK) throw_lzma_error(ret);
    return stream;
}

}  // namespace

Bytes xz_large_stream_start() {
    FilterChain chain;
    lzma_stream_flags flags{};
    flags.version = 0;
    flags.check = LZMA_CHECK_CRC64;
    Bytes start(LZMA_STREAM_HEADER_SIZE);
    lzma_ret ret = lzma_stream_header_encode(&flags, start.data());
    if (ret != LZMA_OK) throw_lzma_error(ret);
    lzma_block block{};
    block.version = 0;
    block.check = LZMA_CHECK_CRC64;
    block.filters = chain.filters.data();
    // Unknown sizes stay out of the block header, so these bytes are the same for every input and
    // can be written before any data is seen.
    block.compressed_size = LZMA_VLI_UNKNOWN;
    block.uncompressed_size = LZMA_VLI_UNKNOWN;
    // This also sets block.header_size, which the resize and the encoding below depend on.
    if ((ret = lzma_block_header_size(&block)) != LZMA_OK) throw_lzma_error(ret);
    start.resize(LZMA_STREAM_HEADER_SIZE + block.header_size);
    if ((ret = lzma_block_header_encode(&block, start.data() + LZMA_STREAM_HEADER_SIZE)) !=
        LZMA_OK) {
        throw_lzma_error(ret);
    }
    return start;
}

// Does the sums of Chunked::finish() without any data. For 100000 bytes: 2 pieces, and 100000 + 6
// + 1 = 100007 bytes of LZMA2 data. The index then accounts for the block's padding, itself, the
// header and the footer.
std::uint64_t xz_stored_stream_length(std::uint64_t input_bytes) {
    const std::uint64_t pieces = (input_bytes + kXzPieceBytes - 1) / kXzPieceBytes;
    const std::uint64_t block_header = xz_large_stream_start().size() - LZMA_STREAM_HEADER_SIZE;
    // Each piece behind its 3-byte header, then the end of the LZMA2 data.
    const std::uint64_t lzma2_bytes = input_bytes + 3 * pieces + 1;
    const std::uint64_t unpadded = block_header + lzma2_bytes + lzma_check_size(LZMA_CHECK_CRC64);
    return lzma_index_stream_size(one_block_index(unpadded, input_bytes).get());
}

// LZMA2 holds the size less one, high byte first: 65536 gives FF FF, 1000 gives 03 E7. The size
// must be from 1 to 65536 to fit.
std::array<std::uint8_t, 3> xz_stored_piece_header(std::uint64_t index, std::size_t size) {
    return {index == 0 ? kStoredWithReset : kStored, static_cast<std::uint8_t>((size - 1) >> 8),
            static_cast<std::uint8_t>(size - 1)};
}

// The one-block stream, fed piece by piece. A run of pieces of one
// kind ends where a piece of the other kind begins: stored pieces become chunks one by
// one, a compressible run goes through one raw encoder whose closing end marker is
// dropped (exactly one 0x00 ends the block's LZMA2 data).
class XzStreamWriter::Chunked {
  public:
    Chunked(const ByteSink& out, PieceKinds* kinds, bool replay)
        : out_(out), kinds_(kinds), replay_(replay) {
        // stage_encoded() flushes once a batch is full, so staged bytes pass that mark by no more
        // than one encoder buffer and a few small fields.
        staged_.reserve(kOutputBatch + kPiece + 16);
        const Bytes start = xz_large_stream_start();
        std::memcpy(grow(start.size()), start.data(), start.size());
        block_header_size_ = start.size() - LZMA_STREAM_HEADER_SIZE;
    }

    Chunked(const ByteSink& out, PieceKinds* kinds, bool replay, const XzCheckpoint& from)
        : out_(out), kinds_(kinds), replay_(replay) {
        staged_.reserve(kOutputBatch + kPiece + 16);
        // The headers are already in the stream before the checkpoint, so they are not staged
        // again, but the block header's size still counts in the index.
        block_header_size_ = xz_large_stream_start().size() - LZMA_STREAM_HEADER_SIZE;
        lzma2_bytes_ = from.lzma2_bytes;
        data_bytes_ = from.input_bytes();
        pieces_ = from.pieces;
        crc_ = from.crc64;
    }

    std::uint64_t pieces() const { return pieces_; }

    // `measure`: the piece holds bytes not marked random, so its kind is measured.
    void piece(ByteView piece, bool measure) {
        const bool stored = kind_of(piece, measure);
        // The open run still holds output that belongs before this piece, so it has to be closed
        // before the piece's header is staged.
        if (encoder_ && stored) close_compressed_run();
        if (stored) {
            const auto header = xz_stored_piece_header(pieces_, piece.size());
            std::memcpy(grow(header.size()), header.data(), header.size());
            lzma2_bytes_ += 3 + piece.size();
            // A stored piece goes on as it is, without a copy.
            flush();
            out_(piece);
        } else {
            compress(piece);
        }
        // The check covers the uncompressed input, whichever way the piece was written.
        crc_ = crc64_ecma_refl(crc_, piece.data(), piece.size());
        data_bytes_ += piece.size();
        // Counted last: until here pieces_ is this piece's own number, used for its kind and its
        // header.
        ++pieces_;
    }

    void finish() {
        // pieces_ includes those before a checkpoint, so a writer that went on from one still
        // closes its block when no new input came.
        if (pieces_ == 0) {
            // Nothing was handed on yet: the empty input's stream has no block at all.
            staged_.clear();
            out_(xz_empty_stream());
            return;
        }
        if (encoder_) close_compressed_run();
        *grow(1) = 0x00;  // end of the LZMA2 data
        lzma2_bytes_ += 1;
        const std::uint64_t unpadded =
            block_header_size_ + lzma2_bytes_ + lzma_check_size(LZMA_CHECK_CRC64);
        // Header and check sizes are multiples of 4, so the LZMA2 data decides: 100007 bytes leave
        // 3 over and need 1 zero byte. The padding is not part of the size the index records.
        const std::size_t padding = (4 - unpadded % 4) % 4;
        std::memset(grow(padding), 0, padding);
        std::uint8_t* check = grow(8);
        // The xz format wants the CRC64 lowest byte first, whatever the machine's byte order.
        for (int i = 0; i < 8; ++i) check[i] = static_cast<std::uint8_t>(crc_ >> (8 * i));

        const OneBlockIndex index = one_block_index(unpadded, data_bytes_);
        lzma_ret ret = LZMA_OK;
        const std::size_t index_size = lzma_index_size(index.get());
        std::size_t index_pos = 0;
        if ((ret = lzma_index_buffer_encode(index.get(), grow(index_size), &index_pos,
                                            index_size)) != LZMA_OK) {
            throw_lzma_error(ret);
        }
        lzma_stream_flags flags{};
        flags.version = 0;
        flags.check = LZMA_CHECK_CRC64;
        flags.backward_size = index_size;
        if ((ret = lzma_stream_footer_encode(&flags, grow(LZMA_STREAM_HEADER_SIZE))) != LZMA_OK) {
            throw_lzma_error(ret);
        }
        flush();
    }

  private:
    // On a replay the recorded kind counts and the bytes are not looked at, so both passes give
    // the same stream. Otherwise the kind is decided here and recorded if a list was given.
    bool kind_of(ByteView piece, bool measure) {
        if (kinds_ && replay_) {
            if (pieces_ >= kinds_->stored.size()) {
                throw Error("Internal error: the data changed between the writer's two passes");
            }
            return kinds_->stored[pieces_];
        }
        const bool stored = !measure || looks_incompressible(piece);
        if (kinds_) kinds_->stored.push_back(stored);
        return stored;
    }

    // The pointer returned holds only until the next grow() or flush(), so each field is filled
    // before the next one is asked for.
    std::uint8_t* grow(std::size_t extra) {
        const std::size_t used = staged_.size();
        staged_.resize(used + extra);
        return staged_.data() + used;
    }

    void flush() {
        if (staged_.empty()) return;
        // The sink sees a view of staged_, which is cleared right after, so it must take the bytes
        // before it returns.
        out_(staged_);
        staged_.clear();
    }

    // Runs the encoder and stages what it gives, always holding back its last byte:
    // the end marker that closes the run must not reach the stream.
    void run_encoder(lzma_action action) {
        std::array<std::uint8_t, 1u << 16> buffer;
        for (;;) {
            encoder_->strm.next_out = buffer.data();
            encoder_->strm.avail_out = buffer.size();
            const lzma_ret ret = lzma_code(&encoder_->strm, action);
            if (ret != LZMA_OK && ret != LZMA_STREAM_END) throw_lzma_error(ret);
            const std::size_t produced = buffer.size() - encoder_->strm.avail_out;
            if (produced > 0) {
                // More output shows that the byte held was not the last, so it goes out first. If
                // the encoder gives 5 bytes and then 1, the first turn stages 4 and holds the
                // fifth; the second stages the fifth and holds the sixth.
                if (held_) stage_encoded(ByteView(&held_byte_, 1));
                stage_encoded(ByteView(buffer.data(), produced - 1));
                held_byte_ = buffer[produced - 1];
                held_ = true;
            }
            if (ret == LZMA_STREAM_END) return;
            // A full output buffer may mean that more is waiting, so a run ends only when the
            // input is used up and room is left. With LZMA_FINISH the loop goes on to
            // LZMA_STREAM_END.
            if (action == LZMA_RUN && encoder_->strm.avail_in == 0 &&
                encoder_->strm.avail_out > 0) {
                return;
            }
        }
    }

    void stage_encoded(ByteView bytes) {
        std::memcpy(grow(bytes.size()), bytes.data(), bytes.size());
        // Counted when staged, not when encoded, so the end marker held back never enters the
        // block's size.
        lzma2_bytes_ += bytes.size();
        if (staged_.size() >= kOutputBatch) flush();
    }

    void compress(ByteView piece) {
        if (!encoder_) {
            // A fresh encoder: its first chunk resets the dictionary and sets the properties.
            encoder_ = std::make_unique<LzmaStream>();
            const lzma_ret ret = lzma_raw_encoder(&encoder_->strm, chain_.filters.data());
            if (ret != LZMA_OK) throw_lzma_error(ret);
            held_ = false;
        }
        encoder_->strm.next_in = piece.data();
        encoder_->strm.avail_in = piece.size();
        // The encoder stays open after this, so neighbouring compressible pieces share a
        // dictionary, and part of this piece's output may appear only with later ones or at the
        // close.
        run_encoder(LZMA_RUN);
    }

    void close_compressed_run() {
        encoder_->strm.next_in = nullptr;
        encoder_->strm.avail_in = 0;
        run_encoder(LZMA_FINISH);
        // The last byte of a finished raw LZMA2 stream is its 0x00 end marker. Dropping it lets
        // the next chunk carry on the same LZMA2 data; any other byte here would be lost data.
        if (!held_ || held_byte_ != 0x00) throw Error("Internal error in the xz library");
        held_ = false;
        encoder_.reset();
    }

    // Refers to the XzStreamWriter's own out_, which must outlive this object.
    const ByteSink& out_;
    // Null when no record is kept; otherwise filled on a first pass and read on a replay.
    PieceKinds* kinds_;
    bool replay_;
    FilterChain chain_;
    std::size_t block_header_size_ = 0;
    Bytes staged_;
    std::unique_ptr<LzmaStream> encoder_;  // set while a compressible run is open
    // Means something only while held_ is set.
    std::uint8_t held_byte_ = 0;
    bool held_ = false;
    std::uint64_t lzma2_bytes_ = 0;  // LZMA2 data after the block header so far
    std::uint64_t data_bytes_ = 0;
    std::uint64_t pieces_ = 0;
    std::uint64_t crc_ = 0;
};

XzStreamWriter::XzStreamWriter(ByteSink out, PieceKinds* kinds, bool replay)
    : out_(std::move(out)), kinds_(kinds), replay_(replay) {
    // A replay needs the list as the first pass left it, so only a recording writer empties it.
    if (kinds_ && !replay_) kinds_->stored.clear();
    chunked_ = std::make_unique<Chunked>(out_, kinds_, replay_);
    pending_.reserve(kPiece);
}

XzStreamWriter::XzStreamWriter(ByteSink out, PieceKinds* kinds, bool replay,
                               const XzCheckpoint& from)
    : out_(std::move(out)), kinds_(kinds), replay_(replay) {
    // The pieces before a checkpoint are all stored ones. Entering them keeps each later kind at
    // the index of its piece's number.
    if (kinds_ && !replay_) kinds_->stored.resize(from.pieces, true);
    chunked_ = std::make_unique<Chunked>(out_, kinds_, replay_, from);
    // Piece numbers are counted from the start of the whole input, so the byte count has to start
    // there too.
    bytes_in_ = from.input_bytes();
    pending_.reserve(kPiece);
}

XzStreamWriter::~XzStreamWriter() = default;

void XzStreamWriter::write(ByteView data, bool random) {
    // Noted before any piece is handed on, as must_measure() is asked about these very pieces
    // below.
    if (!random && !data.empty()) note_unmarked(bytes_in_, data.size());
    bytes_in_ += data.size();
    const auto piece = [this](ByteView bytes) {
        chunked_->piece(bytes, must_measure(chunked_->pieces()));
    };
    if (!pending_.empty()) {
        // Input left from earlier calls comes first: it is filled up to a whole piece, or the call
        // ends with it still short.
        const std::size_t take = std::min(kPiece - pending_.size(), data.size());
        pending_.insert(pending_.end(), data.begin(),
                        data.begin() + static_cast<std::ptrdiff_t>(take));
        data = data.subspan(take);
        if (pending_.size() < kPiece) return;
        piece(pending_);
        pending_.clear();
    }
    // Whole pieces go on straight from the caller's bytes, without a copy into pending_.
    while (data.size() >= kPiece) {
        piece(data.first(kPiece));
        data = data.subspan(kPiece);
    }
    // Less than a piece is left, so pending_ never holds a whole one between calls.
    pending_.assign(data.begin(), data.end());
}

// Records which pieces the unmarked bytes touch, both ends included: 100 bytes from 65500 touch
// pieces 0 and 1. `size` must not be 0, or the last piece would be worked out from the byte before
// `from`.
void XzStreamWriter::note_unmarked(std::uint64_t from, std::size_t size) {
    const std::uint64_t first = from / kPiece;
    const std::uint64_t last = (from + size - 1) / kPiece;
    // Calls come in input order, so only the latest range can overlap or adjoin the new one;
    // merging keeps the list short.
    if (!measured_.empty() && measured_.back().second + 1 >= first) {
        measured_.back().second = std::max(measured_.back().second, last);
    } else {
        measured_.emplace_back(first, last);
    }
}

// Drops the ranges that end before `piece`, so it must be asked in rising order. One unmarked byte
// is enough to have the whole piece measured.
bool XzStreamWriter::must_measure(std::uint64_t piece) {
    while (!measured_.empty() && measured_.front().second < piece) measured_.pop_front();
    return !measured_.empty() && measured_.front().first <= piece;
}

void XzStreamWriter::finish() {
    // Only this last piece may be shorter than 64 KiB. It must go before Chunked::finish(), which
    // ends the LZMA2 data.
    if (!pending_.empty()) chunked_->piece(pending_, must_measure(chunked_->pieces()));
    pending_.clear();
    chunked_->finish();
}

}  // namespace quorb

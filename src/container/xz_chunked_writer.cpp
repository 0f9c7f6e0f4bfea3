/*
 * Builds a whole xz stream in memory, front to back: stream header, block header, LZMA2 chunks,
 * padding, CRC64, index and footer. The input is cut into 64 KiB pieces, and
 * looks_incompressible() sorts them into runs that go either to append_stored() or to
 * append_compressed(). Both add chunks to the same LZMA2 data, which gets a single end marker
 * after the last run. The CRC is carried from run to run over the uncompressed bytes, and the
 * sizes gathered on the way go into the index and the footer.
 */
#include "container/xz_chunked_writer.hpp"

#include <isa-l/crc64.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "container/lzma_stream.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

constexpr std::size_t kChunk = 1u << 16;  // the largest LZMA2 uncompressed chunk
constexpr std::uint8_t kStoredWithReset = 0x01;
constexpr std::uint8_t kStored = 0x02;
// Random bytes measure about 7.997 bits per byte over 64 KiB; text and most
// structured data stay far below.
constexpr double kIncompressibleBits = 7.9;

// Room for `extra` more bytes at the end of `out`; returns where they start.
std::uint8_t* append(Bytes& out, std::size_t extra) {
    const std::size_t used = out.size();
    // Half of the used size is reserved on top, so that many small appends do not copy the buffer
    // each time. Growth can move the buffer: a pointer from an earlier call is not valid after the
    // next one.
    if (out.capacity() < used + extra) out.reserve(used + extra + used / 2);
    out.resize(used + extra);
    return out.data() + used;
}

struct FilterChain {
    lzma_options_lzma options{};
    std::array<lzma_filter, 2> filters{};
    FilterChain() {
        // lzma_lzma_preset() returns true on failure, unlike the calls that return an lzma_ret.
        if (lzma_lzma_preset(&options, 6)) throw Error("Invalid or unsupported options");
        // The filter points into this same object, so a copied or moved FilterChain would still
        // refer to the options of the old one.
        filters[0] = {LZMA_FILTER_LZMA2, &options};
        filters[1] = {LZMA_VLI_UNKNOWN, nullptr};
    }
};

// Compresses one region with a fresh raw LZMA2 encoder, whose first chunk resets the
// dictionary and sets the properties; its closing end marker is dropped.
void append_compressed(ByteView region, FilterChain& chain, Bytes& out) {
    LzmaStream stream;
    lzma_ret ret = lzma_raw_encoder(&stream.strm, chain.filters.data());
    if (ret != LZMA_OK) throw_lzma_error(ret);
    const std::size_t start = out.size();
    // Room for data that hardly shrinks: a region of 65536 bytes gets 65536 + 64 + 1024 = 66624.
    // The loop below grows it if that is not enough.
    std::uint8_t* free_space = append(out, region.size() + region.size() / 1024 + 1024);
    stream.strm.next_in = region.data();
    stream.strm.avail_in = region.size();
    stream.strm.next_out = free_space;
    stream.strm.avail_out = out.size() - (free_space - out.data());
    for (;;) {
        ret = lzma_code(&stream.strm, LZMA_FINISH);
        if (ret == LZMA_STREAM_END) break;
        if (ret != LZMA_OK) throw_lzma_error(ret);
        if (stream.strm.avail_out == 0) {
            // With avail_out at 0 the output fills `out` to its end, so the new space follows on
            // without a gap. next_out must be set again because append() may have moved the
            // buffer.
            const std::size_t used = out.size();
            append(out, used - start + (1u << 20));
            stream.strm.next_out = out.data() + used;
            stream.strm.avail_out = out.size() - used;
        }
    }
    out.resize(out.size() - stream.strm.avail_out);
    // The raw encoder ends its output with a 0x00 marker. Left in place, it would end the LZMA2
    // data before the next run.
    if (out.size() == start || out.back() != 0x00) throw Error("Internal error in the xz library");
    out.pop_back();
}

// The chunk header holds the size less one, high byte first, so a piece must have 1 to 65536
// bytes; a full one gives 0xff 0xff. The very first chunk of the block has to reset the
// dictionary.
void append_stored(ByteView piece, bool first_chunk, Bytes& out) {
    std::uint8_t* p = append(out, 3 + piece.size());
    p[0] = first_chunk ? kStoredWithReset : kStored;
    p[1] = static_cast<std::uint8_t>((piece.size() - 1) >> 8);
    p[2] = static_cast<std::uint8_t>(piece.size() - 1);
    std::memcpy(p + 3, piece.data(), piece.size());
}

}  // namespace

bool looks_incompressible(ByteView piece) {
    // A short tail, or an empty piece, counts as compressible and goes to the encoder.
    if (piece.size() < 4096) return false;
    // Four tables keep consecutive equal bytes from stalling on one counter.
    std::array<std::array<std::uint32_t, 256>, 4> counts{};
    std::size_t i = 0;
    for (; i + 4 <= piece.size(); i += 4) {
        ++counts[0][piece[i]];
        ++counts[1][piece[i + 1]];
        ++counts[2][piece[i + 2]];
        ++counts[3][piece[i + 3]];
    }
    for (; i < piece.size(); ++i) ++counts[0][piece[i]];
    const double total = static_cast<double>(piece.size());
    double bits = 0;
    for (int b = 0; b < 256; ++b) {
        const std::uint32_t c = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
        // Sums the Shannon entropy in bits over the piece. Values that do not occur are skipped,
        // as log2(0) is not finite. With all 256 values equally frequent the result is 8 bits per
        // byte, with only 128 of them it is 7 and the piece is compressed.
        if (c) bits -= c * std::log2(c / total);
    }
    return bits / total >= kIncompressibleBits;
}

void xz_compress_chunked(ByteView data, Bytes& out) {
    FilterChain chain;
    lzma_stream_flags flags{};
    flags.version = 0;
    flags.check = LZMA_CHECK_CRC64;
    lzma_ret ret = lzma_stream_header_encode(&flags, append(out, LZMA_STREAM_HEADER_SIZE));
    if (ret != LZMA_OK) throw_lzma_error(ret);

    lzma_block block{};
    block.version = 0;
    block.check = LZMA_CHECK_CRC64;
    block.filters = chain.filters.data();
    // The block header is written before the data, when neither size is known yet; the index
    // records them at the end.
    block.compressed_size = LZMA_VLI_UNKNOWN;
    block.uncompressed_size = LZMA_VLI_UNKNOWN;
    if ((ret = lzma_block_header_size(&block)) != LZMA_OK) throw_lzma_error(ret);
    if ((ret = lzma_block_header_encode(&block, append(out, block.header_size))) != LZMA_OK) {
        throw_lzma_error(ret);
    }

    const std::size_t data_start = out.size();
    std::uint64_t crc = 0;
    std::size_t pos = 0;
    while (pos < data.size()) {
        // A run of pieces of one kind: stored ones one by one, compressible ones together.
        const bool stored =
            looks_incompressible(data.subspan(pos, std::min(kChunk, data.size() - pos)));
        // Takes the first piece unconditionally, then adds pieces while their kind stays the same.
        // For 200000 random bytes the first run ends at 196608, three stored pieces; the remaining
        // 3392 bytes are below the 4096 limit and form a compressed run.
        std::size_t end = pos;
        do {
            end += std::min(kChunk, data.size() - end);
        } while (end < data.size() && looks_incompressible(data.subspan(
                                          end, std::min(kChunk, data.size() - end))) == stored);
        const ByteView run = data.subspan(pos, end - pos);
        if (stored) {
            for (std::size_t p = 0; p < run.size(); p += kChunk) {
                const ByteView piece = run.subspan(p, std::min(kChunk, run.size() - p));
                append_stored(piece, pos + p == 0, out);
                crc = crc64_ecma_refl(crc, piece.data(), piece.size());
            }
        } else {
            append_compressed(run, chain, out);
            crc = crc64_ecma_refl(crc, run.data(), run.size());
        }
        pos = end;
    }
    *append(out, 1) = 0x00;  // end of the LZMA2 data

    // Counts the block header, the LZMA2 data with its end marker, and the check, but not the
    // padding; the index wants the size in this form.
    const std::size_t unpadded =
        block.header_size + (out.size() - data_start) + lzma_check_size(LZMA_CHECK_CRC64);
    // The outer % 4 turns a padding of 4 into 0. Header and check are multiples of 4, so the data
    // alone decides: two full stored pieces and the marker make 131079 bytes and need one zero
    // byte.
    std::memset(append(out, (4 - unpadded % 4) % 4), 0, (4 - unpadded % 4) % 4);
    std::uint8_t* check = append(out, 8);
    // The xz format stores the CRC64 low byte first, whatever the machine's byte order.
    for (int i = 0; i < 8; ++i) check[i] = static_cast<std::uint8_t>(crc >> (8 * i));

    std::unique_ptr<lzma_index, void (*)(lzma_index*)> index(
        lzma_index_init(nullptr), [](lzma_index* i) { lzma_index_end(i, nullptr); });
    if (!index) throw_lzma_error(LZMA_MEM_ERROR);
    if ((ret = lzma_index_append(index.get(), nullptr, unpadded, data.size())) != LZMA_OK) {
        throw_lzma_error(ret);
    }
    const std::size_t index_size = lzma_index_size(index.get());
    std::size_t index_pos = 0;
    if ((ret = lzma_index_buffer_encode(index.get(), append(out, index_size), &index_pos,
                                        index_size)) != LZMA_OK) {
        throw_lzma_error(ret);
    }
    // The footer carries the index size so that a reader can find the index from the stream's end.
    flags.backward_size = index_size;
    if ((ret = lzma_stream_footer_encode(&flags, append(out, LZMA_STREAM_HEADER_SIZE))) !=
        LZMA_OK) {
        throw_lzma_error(ret);
    }
}

}  // namespace quorb

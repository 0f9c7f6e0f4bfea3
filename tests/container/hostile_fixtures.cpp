#include "hostile_fixtures.hpp"
#include "codec_support/whole_parity.hpp"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "container/container_format.hpp"
#include "container/container_layout.hpp"
#include "support/sha256.hpp"

namespace quorb::test {
namespace {

void check(lzma_ret ret, const char* what) {
    if (ret != LZMA_OK) throw std::runtime_error(std::string("liblzma failed: ") + what);
}

// The one block of a stream made from `data` alone: its bytes and its index entry.
struct EncodedBlock {
    Bytes bytes;  // block header, data, padding and check
    // Without the block's padding, the form in which lzma_index_append wants it.
    lzma_vli unpadded_size = 0;
    lzma_vli uncompressed_size = 0;
};

// liblzma encodes a complete one-block stream here, and the block is cut out of it. The sizes come
// from that stream's own index, found by way of its footer, so the block header needs no parsing.
EncodedBlock encode_block(ByteView data) {
    Bytes stream(lzma_stream_buffer_bound(data.size()));
    std::size_t size = 0;
    check(lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(),
                                  stream.data(), &size, stream.size()),
          "encode");
    lzma_stream_flags footer;
    check(lzma_stream_footer_decode(&footer, stream.data() + size - LZMA_STREAM_HEADER_SIZE),
          "footer");
    lzma_index* index = nullptr;
    std::uint64_t memlimit = UINT64_MAX;
    std::size_t pos = 0;
    // A stream ends with its index and then the footer, and backward_size is the index's length,
    // so stepping back over both gives the index's first byte.
    const std::uint8_t* index_start =
        stream.data() + size - LZMA_STREAM_HEADER_SIZE - footer.backward_size;
    check(lzma_index_buffer_decode(&index, &memlimit, nullptr, index_start, &pos,
                                   footer.backward_size),
          "index");
    lzma_index_iter it;
    lzma_index_iter_init(&it, index);
    // true means the index holds no block: the encoder always writes one.
    if (lzma_index_iter_next(&it, LZMA_INDEX_ITER_BLOCK)) throw std::runtime_error("no block");
    EncodedBlock block;
    const auto* first = stream.data() + LZMA_STREAM_HEADER_SIZE;
    // total_size counts the padding to a multiple of four and unpadded_size does not: a block of
    // 61 unpadded bytes takes 64 in the stream. Copying fewer would misalign the block that
    // follows.
    block.bytes.assign(first, first + it.block.total_size);
    block.unpadded_size = it.block.unpadded_size;
    block.uncompressed_size = it.block.uncompressed_size;
    lzma_index_end(index, nullptr);
    return block;
}

}  // namespace

// Each entry is encoded once and its bytes are copied `count` times, so a stream that unpacks to a
// very large size is cheap to make. Every copy gets its own index record, which keeps the stream
// valid.
Bytes xz_stream_of_blocks(const std::vector<RepeatedBlock>& blocks) {
    lzma_stream_flags flags{};
    flags.version = 0;
    // Must be the check that encode_block uses, because the stream header announces one kind for
    // all blocks.
    flags.check = LZMA_CHECK_CRC64;
    Bytes out(LZMA_STREAM_HEADER_SIZE);
    check(lzma_stream_header_encode(&flags, out.data()), "header");
    lzma_index* index = lzma_index_init(nullptr);
    for (const RepeatedBlock& repeated : blocks) {
        // Empty data has to be skipped: liblzma writes no block for it, and encode_block would
        // throw.
        if (repeated.count == 0 || repeated.data.empty()) continue;
        const EncodedBlock block = encode_block(repeated.data);
        for (std::size_t i = 0; i < repeated.count; ++i) {
            out.insert(out.end(), block.bytes.begin(), block.bytes.end());
            check(lzma_index_append(index, nullptr, block.unpadded_size, block.uncompressed_size),
                  "index entry");
        }
    }
    const std::size_t index_at = out.size();
    out.resize(index_at + lzma_index_size(index));
    std::size_t pos = index_at;
    check(lzma_index_buffer_encode(index, out.data(), &pos, out.size()), "index");
    // The footer repeats the index's size, so it is set before the footer is encoded and read
    // before the index is freed.
    flags.backward_size = lzma_index_size(index);
    lzma_index_end(index, nullptr);
    out.resize(out.size() + LZMA_STREAM_HEADER_SIZE);
    check(lzma_stream_footer_encode(&flags, out.data() + out.size() - LZMA_STREAM_HEADER_SIZE),
          "footer");
    return out;
}

// Gives 24 bytes, a header directly followed by a footer, with no index between them whatever the
// footer claims. liblzma encodes only a claim that is a multiple of four from 4 to 2^34; another
// value makes check throw.
Bytes xz_header_and_lying_footer(std::uint64_t claimed_index) {
    lzma_stream_flags flags{};
    flags.version = 0;
    flags.check = LZMA_CHECK_CRC64;
    flags.backward_size = claimed_index;
    Bytes out(2 * LZMA_STREAM_HEADER_SIZE);
    check(lzma_stream_header_encode(&flags, out.data()), "header");
    check(lzma_stream_footer_encode(&flags, out.data() + LZMA_STREAM_HEADER_SIZE), "footer");
    return out;
}

void write_stream_container(const std::filesystem::path& png, ByteView stream,
                            const std::string& encoder, const std::function<void(Json&)>& edit,
                            std::vector<TextChunk> extra_texts) {
    // Versions 1 and 2 carry the stream itself, version 3 its codewords.
    Bytes pixels =
        encoder == "Halvaren PNG v3" ? add_ecc(stream) : Bytes(stream.begin(), stream.end());
    const ImageSize size = image_size_for(pixels.size());
    Json record = Json::object();
    record["compressed_length"] = stream.size();
    // Taken before the pixels are padded, so it is the length of the content and not of the image.
    record["protected_length"] = pixels.size();
    record["text_metadata"] = "txt";
    record["encoder"] = encoder;
    record["width"] = size.width;
    record["height"] = size.height;
    record["ecc_bytes"] = ECC_BYTES;
    record["original_sha256"] = "";
    record["compressed_sha256"] = sha256_hex(stream);
    // Runs after the true values are set, so a test can falsify or remove any of them. The image
    // itself keeps to `size` and `pixels`, which the edit does not reach.
    if (edit) edit(record);
    pixels.resize(std::size_t{size.width} * size.height * 3, 0);
    // The record goes in front of the extra texts, so it is the first in the list given to
    // write_png.
    extra_texts.insert(extra_texts.begin(),
                       {std::string(PNG_METADATA_KEY), to_record_line(record)});
    write_png(png, pixels, size.width, size.height, PngKind::Rgb, extra_texts);
}

namespace {

// Most significant byte first, as PNG stores its integers: 258 becomes 00 00 01 02.
void append_be32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length field counts the data alone, while the CRC covers type and data, hence `typed`. A
// 13-byte IHDR has length 13, a CRC over 17 bytes, and adds 25 bytes to the file.
void append_chunk(Bytes& out, const char* type, ByteView data) {
    append_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typed = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    append_be32(out, static_cast<std::uint32_t>(
                         crc32(0, out.data() + typed, static_cast<uInt>(out.size() - typed))));
}

}  // namespace

// The header carries the given values unchecked, while the image data is 64 zero bytes, deflated,
// whatever size is claimed. An empty `record_line` leaves out the text chunk.
void write_png_claiming_size(const std::filesystem::path& png, std::uint32_t width,
                             std::uint32_t height, int bit_depth, int colour_type,
                             const std::string& record_line) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    append_be32(header, width);
    append_be32(header, height);
    header.insert(header.end(), {static_cast<std::uint8_t>(bit_depth),
                                 static_cast<std::uint8_t>(colour_type), 0, 0, 0});
    append_chunk(file, "IHDR", header);
    if (!record_line.empty()) {
        // The NUL that ends the keyword is added as a char; as a string literal it would add
        // nothing.
        const std::string text = std::string(PNG_METADATA_KEY) + '\0' + record_line;
        append_chunk(file, "tEXt", as_bytes(text));
    }
    const Bytes zeros(64, 0);
    Bytes deflated(compressBound(zeros.size()));
    // Holds the buffer's capacity going in and the compressed length coming out.
    uLongf deflated_size = deflated.size();
    compress(deflated.data(), &deflated_size, zeros.data(), zeros.size());
    append_chunk(file, "IDAT", ByteView(deflated.data(), deflated_size));
    append_chunk(file, "IEND", {});
    std::ofstream(png, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
}

namespace {

// Bytes of raw image data (each row led by its filter byte) of an 8-bit RGB image, in
// Adam7's seven passes when `interlaced`.
std::uint64_t raw_image_bytes(std::uint64_t width, std::uint64_t height, bool interlaced) {
    if (!interlaced) return (width * 3 + 1) * height;
    struct Pass {
        std::uint64_t x0, dx, y0, dy;
    };
    static constexpr Pass passes[] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                      {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const Pass& p : passes) {
        // Rounds up, since a started step still holds a pixel: width 5 in the second pass gives (5
        // - 4 + 7) / 8 = 1 column. The comparison keeps the unsigned subtraction from wrapping
        // when the image ends before the pass begins.
        const std::uint64_t columns = width > p.x0 ? (width - p.x0 + p.dx - 1) / p.dx : 0;
        const std::uint64_t rows = height > p.y0 ? (height - p.y0 + p.dy - 1) / p.dy : 0;
        // A pass without columns has no rows either, so no filter bytes are counted for it. A 5 by
        // 5 image comes to 86 bytes interlaced, 11 rows over the passes, against 80 otherwise.
        if (columns > 0) total += (columns * 3 + 1) * rows;
    }
    return total;
}

}  // namespace

// Unlike write_png_claiming_size, the image data here has the full length that the header implies.
// Filter type 0 and black pixels are both zero bytes, so the raw data is one run of zeros.
void write_black_png(const std::filesystem::path& png, std::uint32_t width, std::uint32_t height,
                     bool interlaced, const std::string& record_line) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    append_be32(header, width);
    append_be32(header, height);
    // Eight bits and colour type 2 (RGB) match the three bytes per pixel that raw_image_bytes
    // counts.
    header.insert(header.end(), {8, 2, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    append_chunk(file, "IHDR", header);
    if (!record_line.empty()) {
        const std::string text = std::string(PNG_METADATA_KEY) + '\0' + record_line;
        append_chunk(file, "tEXt", as_bytes(text));
    }
    // Deflated a piece at a time: the raw data may be far larger than the test's memory.
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const Bytes zeros(1u << 20, 0);
    Bytes out(1u << 20);
    Bytes idat;
    // Ends only when deflate reports the stream's end. For 1,500,000 raw bytes the pieces are
    // 1,048,576 and 451,424; the second brings `left` to 0 and so is passed with Z_FINISH.
    for (std::uint64_t left = raw_image_bytes(width, height, interlaced);;) {
        const auto piece = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
        left -= piece;
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = piece;
        int ret = Z_OK;
        // A full output buffer may mean that deflate has more to give, so it is called again until
        // room is left over. Moving on earlier would replace input not yet consumed.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            ret = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            idat.insert(idat.end(), out.data(), z.next_out);
        } while (z.avail_out == 0);
        if (ret == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    append_chunk(file, "IDAT", idat);
    append_chunk(file, "IEND", {});
    std::ofstream(png, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
}

// A file that cannot be opened gives empty Bytes, not an exception.
Bytes file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quorb::test

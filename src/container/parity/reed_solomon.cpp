/*
 * Encodes and decodes Reed-Solomon codewords of up to 223 data bytes and 32 parity bytes.
 * Full-length codewords go through ISA-L matrix products, up to 512 at a time: their bytes are
 * transposed into one vector per position, multiplied, and the result is read back per codeword.
 * Short ones take the scalar paths, piece_parity() and syndromes_zero(). When decoding, libfec is
 * called only for a codeword whose syndromes are not all zero. The tables are built on first use
 * and shared by all threads, while the scratch memory lies in a Workspace that calls running at
 * once must not share.
 */
#include "container/parity/reed_solomon.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <isa-l/erasure_code.h>
extern "C" {
#include <fec.h>
}

#include "container/parity/byte_transpose.hpp"
#include "container/parity/gf256.hpp"
#include "support/error.hpp"

namespace quorb::rs {
namespace {

// Also the stride between columns and between product rows in Workspace::Buffers, so a smaller
// last batch still uses the same pointers.
constexpr std::size_t kBatch = 512;  // codewords per matrix product
constexpr const char* kUncorrectable = "ECCで復元できないほど破損しています";

// g(x) = (x - a^0)...(x - a^31); generator[k] is the coefficient of x^(31 - k),
// the leading 1 left out.
constexpr std::array<std::uint8_t, kParityBytes> make_generator() {
    std::array<std::uint8_t, kParityBytes + 1> g{};  // g[i]: coefficient of x^i
    g[0] = 1;
    for (unsigned root = 0; root < kParityBytes; ++root) {
        const std::uint8_t a = gf256::pow_alpha(root);
        // Multiplies g by (x - a) in place, subtraction being XOR in this field. Going from the
        // top down keeps g[i - 1] at its old value until it is used. After root 0, g is x + 1;
        // root 1 has a = 2 and makes it x^2 + 3x + 2.
        for (std::size_t i = root + 1; i > 0; --i) g[i] = g[i - 1] ^ gf256::mul(g[i], a);
        g[0] = gf256::mul(g[0], a);
    }
    std::array<std::uint8_t, kParityBytes> out{};
    // Reversed so that entry 0 is the coefficient of x^31, matching the shift register in
    // piece_parity(), whose byte 0 is the highest.
    for (std::size_t k = 0; k < kParityBytes; ++k) out[k] = g[kParityBytes - 1 - k];
    return out;
}

// feedback_table[f][k] = f * generator[k]: one row per feedback byte of the LFSR.
struct FeedbackTable {
    std::array<std::array<std::uint8_t, kParityBytes>, 256> rows;
};

const FeedbackTable& feedback_table() {
    // A local static is initialised once even if several threads arrive together, and is only read
    // afterwards.
    static const FeedbackTable table = [] {
        FeedbackTable t{};
        constexpr auto generator = make_generator();
        for (unsigned f = 0; f < 256; ++f) {
            for (std::size_t k = 0; k < kParityBytes; ++k) {
                t.rows[f][k] = gf256::mul(static_cast<std::uint8_t>(f), generator[k]);
            }
        }
        return t;
    }();
    return table;
}

// Expanded ISA-L tables of the two linear maps: data -> parity (32 x 223) and
// codeword -> syndromes (32 x 255).
struct MatrixTables {
    std::vector<unsigned char> parity;
    std::vector<unsigned char> syndromes;
};

// Never written after construction; non-const only because ISA-L takes plain pointers.
MatrixTables& matrix_tables() {
    static MatrixTables tables = [] {
        MatrixTables t;
        std::vector<unsigned char> a(kParityBytes * kDataBytes);
        std::array<std::uint8_t, kDataBytes> unit{};
        std::array<std::uint8_t, kParityBytes> parity{};
        for (std::size_t j = 0; j < kDataBytes; ++j) {
            unit.fill(0);
            // Parity is linear in the data, so the parity of a piece with a single 1 at position j
            // is column j of the matrix. Taking it from piece_parity() keeps both encoding paths
            // in agreement.
            unit[j] = 1;
            piece_parity(ByteView(unit.data(), unit.size()), parity.data());
            for (std::size_t r = 0; r < kParityBytes; ++r) a[r * kDataBytes + j] = parity[r];
        }
        // ISA-L expands each matrix coefficient to 32 bytes; that 32 is not the parity count,
        // although the two are equal.
        t.parity.resize(32 * kDataBytes * kParityBytes);
        ec_init_tables(kDataBytes, kParityBytes, a.data(), t.parity.data());

        std::vector<unsigned char> s(kParityBytes * kCodewordBytes);
        for (std::size_t i = 0; i < kParityBytes; ++i) {
            for (std::size_t j = 0; j < kCodewordBytes; ++j) {
                // Byte j of a full codeword is the coefficient of x^(254 - j), so row i evaluates
                // the codeword at a^i, a root of the generator. An intact codeword gives 0 in all
                // 32 rows.
                s[i * kCodewordBytes + j] = gf256::pow_alpha(i * (kCodewordBytes - 1 - j));
            }
        }
        t.syndromes.resize(32 * kCodewordBytes * kParityBytes);
        ec_init_tables(kCodewordBytes, kParityBytes, s.data(), t.syndromes.data());
        return t;
    }();
    return tables;
}

// Evaluates the block at a^0..a^31 by Horner's rule. It works for shortened blocks as they are,
// since leading zeros that are not stored would leave each sum at 0.
bool syndromes_zero(const std::uint8_t* block, std::size_t n) {
    std::array<std::uint8_t, kParityBytes> s{};
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < kParityBytes; ++i) {
            s[i] = gf256::mul(s[i], gf256::pow_alpha(i)) ^ block[j];
        }
    }
    return std::all_of(s.begin(), s.end(), [](std::uint8_t v) { return v == 0; });
}

// Owns one libfec decoder; copying is deleted because two owners would free the same codec. The
// field polynomial, first root 0 and root step 1 must match gf256 and make_generator(), or intact
// codewords would look damaged. `pad` is the number of leading zeros not stored: 155 for a block
// of 100 bytes.
struct FecHandle {
    void* codec = nullptr;
    explicit FecHandle(int pad) : codec(init_rs_char(8, 0x11D, 0, 1, kParityBytes, pad)) {
        if (!codec) throw Error("Reed-Solomon decoder could not be initialised");
    }
    ~FecHandle() { free_rs_char(codec); }
    FecHandle(const FecHandle&) = delete;
    FecHandle& operator=(const FecHandle&) = delete;
};

[[noreturn]] void throw_uncorrectable(std::size_t block_index) {
    // The inner error, with the block number, is thrown first so that it travels nested inside the
    // general message.
    try {
        throw Error("Reed-Solomon block " + std::to_string(block_index) +
                    " has more errors than the code corrects");
    } catch (...) {
        std::throw_with_nested(Error(kUncorrectable));
    }
}

// Corrects one damaged block of n bytes in place with libfec. Each call owns its
// decoder handle, so calls from several threads never share one.
void correct_block(std::uint8_t* block, std::size_t n, std::size_t block_index,
                   std::unique_ptr<FecHandle>& handle) {
    // A block this short holds no data byte, and its pad would leave no room for one.
    if (n <= kParityBytes) throw_uncorrectable(block_index);
    // The pad is fixed when the handle is made, so a handle may be reused only for blocks of the
    // same length.
    if (!handle) handle = std::make_unique<FecHandle>(static_cast<int>(kCodewordBytes - n));
    // No erasure positions are passed, so the 32 parity bytes can correct up to 16 wrong bytes at
    // unknown places.
    const int corrected = decode_rs_char(handle->codec, block, nullptr, 0);
    // The decoder drops corrections it locates in the unstored leading zeros of a
    // shortened block; checking the result catches those and any other slip.
    if (corrected < 0 || !syndromes_zero(block, n)) throw_uncorrectable(block_index);
}

}  // namespace

// The column layout, the product rows and which blocks of a batch are damaged.
struct Workspace::Buffers {
    Bytes columns = Bytes(kCodewordBytes * kBatch);
    Bytes products = Bytes(kParityBytes * kBatch);
    Bytes damaged = Bytes(kBatch);
    Bytes parity;  // encode_into()'s parity, before it is interleaved
    std::array<unsigned char*, kCodewordBytes> column_ptrs{};
    std::array<unsigned char*, kParityBytes> product_ptrs{};
    // The pointers lead into columns and products, so those two must keep their size; parity is
    // free to grow.
    Buffers() {
        for (std::size_t j = 0; j < kCodewordBytes; ++j)
            column_ptrs[j] = columns.data() + j * kBatch;
        for (std::size_t r = 0; r < kParityBytes; ++r)
            product_ptrs[r] = products.data() + r * kBatch;
    }
};

Workspace::Workspace() : buffers_(std::make_unique<Buffers>()) {}
// Defined here, where Buffers is a complete type, as destroying the unique_ptr to it requires.
Workspace::~Workspace() = default;

std::size_t protected_length(std::size_t data_length) {
    return data_length + parity_length(data_length);
}

// Inverse of protected_length(): 300 data bytes take 364 protected ones, and 364 gives one full
// codeword and 109 bytes over, so 223 + 77 = 300. A remainder of 32 bytes or fewer adds no data.
std::size_t data_length(std::size_t length) {
    const std::size_t full = length / kCodewordBytes;
    const std::size_t rest = length % kCodewordBytes;
    return full * kDataBytes + (rest > kParityBytes ? rest - kParityBytes : 0);
}

// Divides the piece, followed by 32 zeros, by the generator and leaves the remainder in the
// register. A piece shorter than 223 bytes gets the parity it would have with zeros in front,
// because leading zeros leave the register at 0.
void piece_parity(ByteView piece, std::uint8_t* parity) {
    const auto& table = feedback_table();
    std::array<std::uint8_t, kParityBytes + 1> reg{};  // one spare byte takes the shift
    for (std::uint8_t byte : piece) {
        const std::uint8_t feedback = byte ^ reg[0];
        // Moves in the spare byte, which stays 0 because the loop below stops before it.
        std::memmove(reg.data(), reg.data() + 1, kParityBytes);
        for (std::size_t k = 0; k < kParityBytes; ++k) reg[k] ^= table.rows[feedback][k];
    }
    std::memcpy(parity, reg.data(), kParityBytes);
}

// Writes only parity, 32 bytes for each piece in order; src is left alone. Full pieces use the
// matrix and a shorter last one the shift register.
void compute_parity(const std::uint8_t* src, std::size_t length, std::uint8_t* parity,
                    Workspace* workspace) {
    const std::size_t full = length / kDataBytes;
    const std::size_t rest = length % kDataBytes;
    if (full > 0) {
        auto& tables = matrix_tables();
        // Allocated only when the caller passes no workspace, and then once per call, so repeated
        // callers do better to pass one.
        std::optional<Workspace> own;
        Workspace::Buffers& ws = (workspace ? *workspace : own.emplace()).buffers();
        for (std::size_t first = 0; first < full; first += kBatch) {
            const std::size_t count = std::min(kBatch, full - first);
            transpose_bytes(src + first * kDataBytes, kDataBytes, ws.columns.data(), kBatch, count,
                            kDataBytes);
            ec_encode_data(static_cast<int>(count), kDataBytes, kParityBytes, tables.parity.data(),
                           ws.column_ptrs.data(), ws.product_ptrs.data());
            // The product has one row per parity position and one column per piece; transposing it
            // puts each piece's 32 bytes together.
            transpose_bytes(ws.products.data(), kBatch, parity + first * kParityBytes, kParityBytes,
                            kParityBytes, count);
        }
    }
    if (rest > 0) {
        piece_parity(ByteView(src + full * kDataBytes, rest), parity + full * kParityBytes);
    }
}

void interleave_parity(const std::uint8_t* src, std::size_t length, const std::uint8_t* parity,
                       std::uint8_t* dst) {
    // From the last codeword to the first: a piece only moves up, so none is
    // overwritten before it has moved, and dst may equal src.
    for (std::size_t piece = parity_length(length) / kParityBytes; piece-- > 0;) {
        // For 300 bytes, piece 1 moves its 77 bytes from 223 to 255 first, which frees 223..254
        // for the parity of piece 0.
        const std::size_t n = std::min(kDataBytes, length - piece * kDataBytes);
        std::uint8_t* out = dst + piece * kCodewordBytes;
        std::memmove(out, src + piece * kDataBytes, n);
        std::memcpy(out + n, parity + piece * kParityBytes, kParityBytes);
    }
}

void encode_into(const std::uint8_t* src, std::size_t length, std::uint8_t* dst,
                 Workspace* workspace) {
    std::optional<Workspace> own;
    Workspace& ws = workspace ? *workspace : own.emplace();
    Bytes& parity = ws.buffers().parity;
    // Parity is finished in the workspace before dst is touched, so dst may be src if it has room
    // for the protected length.
    parity.resize(parity_length(length));
    compute_parity(src, length, parity.data(), &ws);
    interleave_parity(src, length, parity.data(), dst);
}

// A started piece costs a full 32 bytes of parity, and no data costs none.
std::size_t parity_length(std::size_t data_length) {
    return kParityBytes * ((data_length + kDataBytes - 1) / kDataBytes);
}

// Throws at the first codeword, in stream order, that cannot be corrected; dst then already holds
// the data of those before it, and *corrected_blocks is not set. The count is of codewords, not of
// bytes.
std::size_t decode_into(const std::uint8_t* src, std::size_t length, std::uint8_t* dst,
                        std::size_t* corrected_blocks, std::size_t first_block,
                        Workspace* workspace) {
    std::size_t corrected = 0;
    const std::size_t full = length / kCodewordBytes;
    const std::size_t rest = length % kCodewordBytes;
    // Made at the first damaged full codeword and kept for the rest of the call.
    std::unique_ptr<FecHandle> full_decoder;
    std::array<std::uint8_t, kCodewordBytes> scratch{};

    if (full > 0) {
        auto& tables = matrix_tables();
        std::optional<Workspace> own;
        Workspace::Buffers& ws = (workspace ? *workspace : own.emplace()).buffers();
        Bytes& damaged = ws.damaged;
        for (std::size_t first = 0; first < full; first += kBatch) {
            const std::size_t count = std::min(kBatch, full - first);
            const std::uint8_t* blocks = src + first * kCodewordBytes;
            transpose_bytes(blocks, kCodewordBytes, ws.columns.data(), kBatch, count,
                            kCodewordBytes);
            ec_encode_data(static_cast<int>(count), kCodewordBytes, kParityBytes,
                           tables.syndromes.data(), ws.column_ptrs.data(), ws.product_ptrs.data());
            std::fill_n(damaged.begin(), count, 0);
            for (std::size_t r = 0; r < kParityBytes; ++r) {
                const std::uint8_t* row = ws.products.data() + r * kBatch;
                // Any nonzero syndrome of codeword b leaves damaged[b] nonzero.
                for (std::size_t b = 0; b < count; ++b) damaged[b] |= row[b];
            }
            // Blocks move down to their data position in order; a block's source
            // lies at or above every position written before it, so dst may be src.
            for (std::size_t b = 0; b < count; ++b) {
                const std::uint8_t* block = blocks + b * kCodewordBytes;
                std::uint8_t* out = dst + (first + b) * kDataBytes;
                if (damaged[b]) {
                    // Corrected in a copy because the decoder works in place on all 255 bytes,
                    // while src is const and out has room for only 223.
                    std::memcpy(scratch.data(), block, kCodewordBytes);
                    correct_block(scratch.data(), kCodewordBytes, first_block + first + b,
                                  full_decoder);
                    std::memcpy(out, scratch.data(), kDataBytes);
                    ++corrected;
                } else if (out + kDataBytes <= block || block + kDataBytes <= out) {
                    // Apart (always when dst is not src): a copy of known size, which
                    // the compiler lays out inline rather than as a call per block.
                    std::memcpy(out, block, kDataBytes);
                } else if (out != block) {
                    std::memmove(out, block, kDataBytes);
                }
            }
        }
    }
    if (rest > 0) {
        const std::uint8_t* block = src + full * kCodewordBytes;
        std::uint8_t* out = dst + full * kDataBytes;
        std::memcpy(scratch.data(), block, rest);
        // With 32 bytes or fewer only zeros pass this check; anything else makes correct_block()
        // throw.
        if (!syndromes_zero(scratch.data(), rest)) {
            // Needs a decoder of its own, as the pad differs from that of full codewords.
            std::unique_ptr<FecHandle> short_decoder;
            correct_block(scratch.data(), rest, first_block + full, short_decoder);
            ++corrected;
        }
        if (rest > kParityBytes) std::memmove(out, scratch.data(), rest - kParityBytes);
    }
    if (corrected_blocks) *corrected_blocks = corrected;
    return data_length(length);
}

// Returns the number of bytes corrected, 0 for an intact codeword, or nullopt if the length is out
// of range or the damage too great. The block changes only on success, since the decoder works on
// a copy.
std::optional<std::size_t> correct_codeword(std::uint8_t* block, std::size_t length) {
    if (length <= kParityBytes || length > kCodewordBytes) return std::nullopt;
    if (syndromes_zero(block, length)) return 0;
    std::array<std::uint8_t, kCodewordBytes> scratch{};
    std::memcpy(scratch.data(), block, length);
    FecHandle handle(static_cast<int>(kCodewordBytes - length));
    // Zero corrections count as failure too, because the syndromes were just found nonzero.
    const int corrected = decode_rs_char(handle.codec, scratch.data(), nullptr, 0);
    // As in correct_block(): a correction the decoder placed in the unstored zeros is none.
    if (corrected <= 0 || !syndromes_zero(scratch.data(), length)) return std::nullopt;
    std::memcpy(block, scratch.data(), length);
    return static_cast<std::size_t>(corrected);
}

// Gives the same length and layout as decode_into() without looking at the parity. It copies with
// memcpy, so dst must not overlap src here.
std::size_t drop_parity_into(const std::uint8_t* src, std::size_t length, std::uint8_t* dst) {
    const std::size_t full = length / kCodewordBytes;
    for (std::size_t b = 0; b < full; ++b) {
        std::memcpy(dst + b * kDataBytes, src + b * kCodewordBytes, kDataBytes);
    }
    const std::size_t rest = length % kCodewordBytes;
    if (rest > kParityBytes) {
        std::memcpy(dst + full * kDataBytes, src + full * kCodewordBytes, rest - kParityBytes);
    }
    return data_length(length);
}

}  // namespace quorb::rs

// Damaged containers: bytes overwritten anywhere behind the metadata chunk (chunk
// headers, CRCs, the zlib header, stored block headers, row filter bytes, pixel bytes,
// Adler-32, IEND) are repaired by the parity, and damage beyond its reach is an error,
// never wrong data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec_support/whole_container.hpp"
#include "container/container_format.hpp"
#include "container/png/png_reader.hpp"
#include "container/verify_png.hpp"
#include "fixtures/png_fixtures.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

std::uint32_t be32(const Bytes& f, std::size_t at) {
    return (std::uint32_t{f[at]} << 24) | (std::uint32_t{f[at + 1]} << 16) |
           (std::uint32_t{f[at + 2]} << 8) | f[at + 3];
}

// Where the structure of a container written by save_binary_as_png lies in its file.
struct Layout {
    std::size_t image_start = 0;         // first byte after the metadata chunk
    std::vector<std::size_t> idat;       // offsets of the IDAT chunk headers
    std::size_t iend = 0;                // offset of the IEND chunk
    std::vector<std::size_t> block;      // file offsets of the stored block headers
    std::vector<std::size_t> filter;     // file offsets of the row filter bytes
    std::vector<std::size_t> zlib_end;   // file offsets of the zlib header and Adler-32 bytes
    std::vector<std::size_t> structure;  // every byte above and every chunk header byte, sorted
};

Layout layout_of(const Bytes& f) {
    Layout layout;
    std::vector<std::size_t> stream_at;  // file offset of each zlib stream byte
    const std::uint32_t width = be32(f, 16);
    for (std::size_t pos = 8; pos + 12 <= f.size();) {
        const std::size_t length = be32(f, pos);
        const std::string type(reinterpret_cast<const char*>(&f[pos + 4]), 4);
        if (type == "tEXt" || type == "iTXt") layout.image_start = pos + 12 + length;
        if (type == "IDAT") {
            layout.idat.push_back(pos);
            for (std::size_t i = 0; i < length; ++i) stream_at.push_back(pos + 8 + i);
        }
        if (type == "IEND") layout.iend = pos;
        pos += 12 + length;
    }
    const std::size_t row_bytes = std::size_t{width} * 3 + 1;
    std::size_t raw = 0;
    // Stored blocks as our writer makes them; another writer's blocks end the walk.
    for (std::size_t at = 2; at + 9 <= stream_at.size();) {
        layout.block.push_back(stream_at[at]);
        const std::size_t length = f[stream_at[at + 1]] | (f[stream_at[at + 2]] << 8);
        if (at + 5 + length > stream_at.size()) break;
        for (std::size_t i = 0; i < length; ++i, ++raw) {
            if (raw % row_bytes == 0) layout.filter.push_back(stream_at[at + 5 + i]);
        }
        at += 5 + length;
    }
    for (std::size_t i :
         {std::size_t{0}, std::size_t{1}, stream_at.size() - 4, stream_at.size() - 1}) {
        layout.zlib_end.push_back(stream_at[i]);
    }
    auto& s = layout.structure;
    for (std::size_t chunk : layout.idat) {
        for (std::size_t i = 0; i < 8; ++i) s.push_back(chunk + i);  // length and type
        s.push_back(chunk - 4);                                      // CRC of the chunk before it
    }
    for (std::size_t i = 0; i < 12; ++i) s.push_back(layout.iend - 4 + i);
    for (std::size_t block : layout.block) {
        for (std::size_t i = 0; i < 5; ++i) s.push_back(block + i);
    }
    s.insert(s.end(), layout.filter.begin(), layout.filter.end());
    for (std::size_t i = 0; i < 2; ++i) s.push_back(layout.zlib_end[i]);
    for (std::size_t i = 0; i < 4; ++i) s.push_back(layout.zlib_end[2] + i);
    std::sort(s.begin(), s.end());
    return layout;
}

enum class Outcome { Exact, Refused, Wrong };

// Reads the damaged container through the container check and its full read, the way
// the unseal does, or (`check` false) through the full read alone. Refused: the
// reading failed; `fatal` receives the report or the error.
Outcome read_back(const fs::path& path, const Bytes& original, std::string* fatal = nullptr,
                  bool check = true) {
    if (!check) {
        try {
            std::ostringstream out;
            const LoadedContainer loaded = load_binary_from_png(path, out);
            return loaded.data == original && out.str().empty() ? Outcome::Exact : Outcome::Wrong;
        } catch (const Error& e) {
            if (fatal) *fatal = e.what();
            return Outcome::Refused;
        }
    }
    std::ostringstream report;
    LoadedContainer loaded;
    if (!verify_png_container(path, report, &loaded)) {
        if (fatal) *fatal = report.str();
        return Outcome::Refused;
    }
    const bool clean = report.str().find("[ERROR]") == std::string::npos &&
                       report.str().find("Warning") == std::string::npos;
    return loaded.data == original && clean ? Outcome::Exact : Outcome::Wrong;
}

class DamageRepair : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        original_ = new Bytes(test::random_bytes(1 << 20, 20261216));
        save_binary_as_png(*original_, *dir_ / "sealed.png", "bin");
        sealed_ = new Bytes(read_file(*dir_ / "sealed.png"));
        layout_ = new Layout(layout_of(*sealed_));
    }
    static void TearDownTestSuite() {
        delete layout_;
        delete sealed_;
        delete original_;
        delete dir_;
    }

    fs::path write_damaged(const Bytes& file) const {
        const fs::path path = *dir_ / "damaged.png";
        write_file_atomic(path, file);
        return path;
    }

    // One byte overwritten at a random place in every `spacing` bytes behind the
    // metadata chunk. Returns the outcome of reading it back.
    // `structural_hits` counts the overwritten header, CRC and filter bytes.
    Outcome random_trial(std::mt19937_64& rng, std::size_t spacing, std::string* fatal,
                         int* structural_hits, bool check) const {
        Bytes file = *sealed_;
        for (std::size_t start = layout_->image_start; start < file.size(); start += spacing) {
            const std::size_t span = std::min(spacing, file.size() - start);
            const std::size_t at = start + rng() % span;
            const auto value = static_cast<std::uint8_t>(rng());
            if (structural_hits && file[at] != value &&
                std::binary_search(layout_->structure.begin(), layout_->structure.end(), at)) {
                ++*structural_hits;
            }
            file[at] = value;
        }
        return read_back(write_damaged(file), *original_, fatal, check);
    }

    static test::TempDir* dir_;
    static Bytes* original_;
    static Bytes* sealed_;
    static Layout* layout_;
};

test::TempDir* DamageRepair::dir_ = nullptr;
Bytes* DamageRepair::original_ = nullptr;
Bytes* DamageRepair::sealed_ = nullptr;
Layout* DamageRepair::layout_ = nullptr;

TEST_F(DamageRepair, TheFixtureHasTheWritersLayout) {
    // Several IDAT chunks and stored blocks, so boundaries of both are exercised.
    EXPECT_GE(layout_->idat.size(), 2u);
    EXPECT_GT(layout_->block.size(), 20u);
    EXPECT_EQ(layout_->filter.size(), be32(*sealed_, 20));
    EXPECT_EQ(layout_->idat.front(), layout_->image_start);
}

TEST_F(DamageRepair, EachStructuralByteIsRepaired) {
    const Layout& l = *layout_;
    struct Case {
        std::string what;
        std::size_t offset;
    };
    std::vector<Case> cases;
    for (std::size_t chunk : {l.idat.front(), l.idat.back(), l.iend}) {
        for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 6u, 7u}) {
            cases.push_back({"chunk header at " + std::to_string(chunk), chunk + i});
        }
    }
    cases.push_back({"CRC of the first IDAT", l.idat[1] - 2});
    for (std::size_t at : l.zlib_end) cases.push_back({"zlib header or Adler-32", at});
    for (std::size_t block : {l.block.front(), l.block[l.block.size() / 2], l.block.back()}) {
        for (std::size_t i = 0; i < 5; ++i) {
            cases.push_back({"block header at " + std::to_string(block), block + i});
        }
    }
    // The block header that straddles or follows the first IDAT boundary.
    for (std::size_t block : l.block) {
        if (block > l.idat[1]) {
            for (std::size_t i = 0; i < 5; ++i)
                cases.push_back({"block after IDAT boundary", block + i});
            break;
        }
    }
    for (std::size_t row : {std::size_t{0}, l.filter.size() / 2, l.filter.size() - 1}) {
        cases.push_back({"filter byte of row " + std::to_string(row), l.filter[row]});
    }

    for (const Case& c : cases) {
        for (std::uint8_t value : {0x00, 0x01, 0x02, 0x04, 0x10, 0x7f, 0xff}) {
            Bytes file = *sealed_;
            if (file[c.offset] == value) continue;
            file[c.offset] = value;
            std::string fatal;
            EXPECT_EQ(read_back(write_damaged(file), *original_, &fatal), Outcome::Exact)
                << c.what << " (file offset " << c.offset << ") set to " << int{value} << ": "
                << fatal;
        }
    }
}

TEST_F(DamageRepair, OneHeaderOfEveryKindDamagedAtOnceWithPixelBytes) {
    const Layout& l = *layout_;
    Bytes file = *sealed_;
    std::mt19937_64 rng(7);
    for (std::size_t at :
         {l.idat[0] + 2, l.idat[1] + 5, l.iend + 4, l.zlib_end[1], l.zlib_end[3]}) {
        file[at] ^= 0x5a;
    }
    for (std::size_t i = 0; i < l.block.size(); ++i) file[l.block[i] + 1 + i % 4] ^= 0x21;
    for (std::size_t i = 0; i < l.filter.size(); i += 3) file[l.filter[i]] = 1 + i % 4;
    for (std::size_t at = l.image_start + 100; at < file.size(); at += 997) file[at] ^= 0xff;
    std::string fatal;
    EXPECT_EQ(read_back(write_damaged(file), *original_, &fatal), Outcome::Exact) << fatal;
}

TEST_F(DamageRepair, CompressedImageDataKeepsTheImageReadersError) {
    // Another writer's deflate blocks: no stored layout to rebuild from.
    const fs::path path = *dir_ / "compressed.png";
    test::write_png(path, Bytes(300 * 100 * 3, 0), 300, 100, test::PngKind::Rgb,
                    {{"Halvaren", R"({"protected_length": 90000, "encoder": "Halvaren PNG v3"})"}});
    Bytes file = read_file(path);
    const Layout layout = layout_of(file);
    ASSERT_FALSE(layout.idat.empty());
    file[layout.idat.front() + 7] = 'x';  // IDAx: an unknown critical chunk
    write_file_atomic(path, file);
    std::string image_error;
    try {
        read_png_rgb(path, "Halvaren");
    } catch (const Error& e) {
        image_error = e.what();
    }
    ASSERT_FALSE(image_error.empty());
    std::ostringstream out;
    EXPECT_THROW(
        {
            try {
                load_binary_from_png(path, out);
            } catch (const Error& e) {
                EXPECT_EQ(e.what(), image_error);
                throw;
            }
        },
        Error);
}

TEST_F(DamageRepair, OneRandomBytePer4KiBIsAlwaysRepaired) {
    std::mt19937_64 rng(4096);
    int exact = 0;
    int structural_hits = 0;
    for (int trial = 0; trial < 100; ++trial) {
        std::string fatal;
        const Outcome outcome = random_trial(rng, 4096, &fatal, &structural_hits, true);
        EXPECT_EQ(outcome, Outcome::Exact) << "trial " << trial << ": " << fatal;
        exact += outcome == Outcome::Exact;
    }
    std::printf("[ recovery ] 1 byte per 4096 B: %d of 100 exact (%d header or filter bytes hit)\n",
                exact, structural_hits);
}

// Through the full read alone: the check's second reading is covered above.
TEST_F(DamageRepair, DenserDamageIsRepairedOrRefusedNeverWrong) {
    // 1 in 8 bytes puts about 32 wrong bytes in every codeword: beyond the parity.
    for (std::size_t spacing : {1024u, 512u, 8u}) {
        std::mt19937_64 rng(spacing);
        int exact = 0;
        int refused = 0;
        int structural_hits = 0;
        const int trials = spacing >= 512 ? 100 : 2;
        for (int trial = 0; trial < trials; ++trial) {
            std::string fatal;
            const Outcome outcome = random_trial(rng, spacing, &fatal, &structural_hits, false);
            ASSERT_NE(outcome, Outcome::Wrong) << spacing << " trial " << trial;
            exact += outcome == Outcome::Exact;
            if (outcome == Outcome::Refused) {
                ++refused;
                const bool known =
                    fatal.find("ECCで復元できないほど破損しています") != std::string::npos ||
                    fatal.find("Corrupt input data") != std::string::npos ||
                    fatal.find("Compressed data ended") != std::string::npos;
                EXPECT_TRUE(known) << fatal;
            }
        }
        if (spacing == 8) EXPECT_EQ(refused, trials);
        std::printf(
            "[ recovery ] 1 byte per %zu B: %d of %d exact, %d refused (%d header or filter "
            "bytes hit)\n",
            spacing, exact, trials, refused, structural_hits);
    }
}

}  // namespace
}  // namespace quorb

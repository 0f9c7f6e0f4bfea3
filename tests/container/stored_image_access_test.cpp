// Reads of the writer's images where their bytes lie: from the start, the middle and
// the end, in any order, must give the pixels written.
#include "container/png/stored_image_access.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "common/temp_folder.hpp"
#include "container/png/png_stored_writer.hpp"
#include "support/file_io.hpp"
#include "support/platform/files.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 1200;
constexpr std::uint32_t kHeight = 900;  // 3.2 MB of pixels: the end lies far from the start
constexpr std::size_t kStride = std::size_t{kWidth} * 3;

std::vector<std::uint8_t> random_pixels() {
    std::mt19937 random(17);
    std::vector<std::uint8_t> pixels(kStride * kHeight);
    for (auto& byte : pixels) byte = static_cast<std::uint8_t>(random());
    return pixels;
}

void write_image(const fs::path& path, const std::vector<std::uint8_t>& pixels) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(quorb::open_file(path, "wb"), std::fclose);
    ASSERT_TRUE(file);
    quorb::StoredPngWriter writer(file.get(), path, kWidth, kHeight, "key", "{}");
    for (std::uint32_t y = 0; y < kHeight; y += 50) writer.write_rows(&pixels[y * kStride], 50);
    writer.finish();
}

// Each range in turn, on one access: what earlier reads mapped must not mislead later ones.
void expect_ranges_read(const fs::path& path, const std::vector<std::uint8_t>& pixels) {
    const auto image = quorb::StoredImageAccess::open(path);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width(), kWidth);
    EXPECT_EQ(image->height(), kHeight);
    const std::size_t size = pixels.size();
    const std::pair<std::size_t, std::size_t> ranges[] = {
        {size - 1, 1}, {size - 70'000, 70'000}, {size / 2, 100'000},    {size - 5, 5},
        {0, 10},       {kStride - 3, 6},        {1'500'000, 3 * 65536}, {0, size},
    };
    for (const auto& [from, length] : ranges) {
        SCOPED_TRACE(std::to_string(from) + " + " + std::to_string(length));
        std::vector<std::uint8_t> out(length);
        ASSERT_TRUE(image->read_pixels(from, out));
        EXPECT_TRUE(std::equal(out.begin(), out.end(), pixels.begin() + from));
    }
    std::vector<std::uint8_t> past(2);
    EXPECT_FALSE(image->read_pixels(size - 1, past));
}

TEST(StoredImageAccess, ReadsEveryRangeWhereItLies) {
    const quorb::test::TempDir folder;
    const std::vector<std::uint8_t> pixels = random_pixels();
    write_image(folder / "random.png", pixels);
    expect_ranges_read(folder / "random.png", pixels);
}

TEST(StoredImageAccess, PixelsThatReadAsBlockHeadersDoNotMisleadIt) {
    const quorb::test::TempDir folder;
    std::vector<std::uint8_t> pixels = random_pixels();
    // Near the end, a few places, then whole rows, that read as stored-block headers.
    const std::uint8_t fake[5] = {0x00, 0x34, 0x12, 0xcb, 0xed};
    for (std::size_t at = pixels.size() - 40'000; at < pixels.size() - 39'000; at += 97) {
        std::copy(std::begin(fake), std::end(fake), pixels.begin() + at);
    }
    for (std::size_t at = pixels.size() - 20 * kStride; at + 5 <= pixels.size() - 10 * kStride;
         at += 5) {
        std::copy(std::begin(fake), std::end(fake), pixels.begin() + at);
    }
    write_image(folder / "fake.png", pixels);
    expect_ranges_read(folder / "fake.png", pixels);
}

// The image's IDAT data cut again into chunks of `lengths` (the last as long as what is
// left), each with a dummy CRC (nothing here checks them).
void rechunk(const fs::path& path, const std::vector<std::size_t>& lengths) {
    const quorb::Bytes file = quorb::read_file(path);
    const auto be32 = [&](std::size_t at) {
        return std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
               std::size_t{file[at + 2]} << 8 | std::size_t{file[at + 3]};
    };
    quorb::Bytes head(file.begin(), file.begin() + 8), data;
    for (std::size_t pos = 8; pos < file.size();) {
        const std::size_t length = be32(pos);
        const auto chunk = file.begin() + static_cast<std::ptrdiff_t>(pos);
        if (std::equal(chunk + 4, chunk + 8, "IDAT")) {
            data.insert(data.end(), chunk + 8, chunk + 8 + static_cast<std::ptrdiff_t>(length));
        } else if (!std::equal(chunk + 4, chunk + 8, "IEND")) {
            head.insert(head.end(), chunk, chunk + 12 + static_cast<std::ptrdiff_t>(length));
        }
        pos += 12 + length;
    }
    quorb::Bytes out = head;
    const auto put_chunk = [&](const char* type, const std::uint8_t* bytes, std::size_t length) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(length >> shift));
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), bytes, bytes + length);
        out.insert(out.end(), 4, 0);
    };
    std::size_t done = 0;
    for (std::size_t i = 0; done < data.size(); ++i) {
        const std::size_t length =
            std::min(i < lengths.size() ? lengths[i] : data.size(), data.size() - done);
        put_chunk("IDAT", data.data() + done, length);
        done += length;
    }
    put_chunk("IEND", nullptr, 0);
    quorb::write_file_atomic(path, out);
}

TEST(StoredImageAccess, ChunksOfOtherLengthsAreWalked) {
    const quorb::test::TempDir folder;
    const std::vector<std::uint8_t> pixels = random_pixels();
    write_image(folder / "chunks.png", pixels);
    rechunk(folder / "chunks.png", {300'000, 1 << 20, 77, 1 << 20});
    expect_ranges_read(folder / "chunks.png", pixels);
}

TEST(StoredImageAccess, AChunkHeaderOutOfPlaceFailsTheReadsThatReachIt) {
    const quorb::test::TempDir folder;
    const std::vector<std::uint8_t> pixels = random_pixels();
    write_image(folder / "moved.png", pixels);
    // The first and last chunks where the first's length puts them, a middle one not:
    // the second is one byte shorter and the third one byte longer.
    rechunk(folder / "moved.png", {1 << 20, (1 << 20) - 1, (1 << 20) + 1});
    const auto image = quorb::StoredImageAccess::open(folder / "moved.png");
    ASSERT_TRUE(image.has_value());
    std::vector<std::uint8_t> out(1000);
    ASSERT_TRUE(image->read_pixels(0, out));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), pixels.begin()));
    EXPECT_FALSE(image->read_pixels((1 << 20) + 500'000, out));
}

}  // namespace

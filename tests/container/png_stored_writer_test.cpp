// The image writer must give the very bytes libpng gives at level 0 with filter None:
// every container written before stays the container the same input writes now.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/temp_folder.hpp"
#include "container/png/png_stored_writer.hpp"
#include "container/png/png_writer.hpp"
#include "support/platform/files.hpp"

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::vector<std::uint8_t> contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::vector<std::uint8_t> bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
}

// Writes the same rows both ways, `batch` rows per call, and returns whether the files match.
testing::AssertionResult same_bytes(std::uint32_t width, std::uint32_t height,
                                    std::uint32_t batch = 7) {
    std::mt19937 random(width * 7919u + height);
    std::vector<std::uint8_t> pixels(std::size_t{width} * 3 * height);
    for (auto& byte : pixels) byte = static_cast<std::uint8_t>(random());
    const std::string text = R"({"width": )" + std::to_string(width) + "}";
    const std::size_t stride = std::size_t{width} * 3;

    // In a folder of the test's own: Windows makes tmpfile()'s names in the drive's root,
    // and test processes running side by side can clash there.
    const quorb::test::TempDir folder;
    File expected(quorb::open_file(folder / "expected.png", "w+b"), std::fclose);
    File actual(quorb::open_file(folder / "actual.png", "w+b"), std::fclose);
    if (!expected || !actual) return testing::AssertionFailure() << "no files to write";
    {
        quorb::PngRowWriter reference(expected.get(), "expected.png", width, height, "key", text);
        quorb::StoredPngWriter writer(actual.get(), "actual.png", width, height, "key", text);
        for (std::uint32_t y = 0; y < height; y += batch) {
            const std::uint32_t count = std::min(batch, height - y);
            reference.write_rows(pixels.data() + y * stride, count);
            writer.write_rows(pixels.data() + y * stride, count);
        }
        reference.finish();
        writer.finish();
    }
    const auto want = contents(expected.get());
    const auto got = contents(actual.get());
    if (want == got) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
    return testing::AssertionFailure()
           << width << " x " << height << ": " << got.size() << " bytes instead of " << want.size()
           << ", first difference at " << at;
}

TEST(StoredPngWriter, GivesLibpngsBytes) {
    // Small images (narrower deflate windows and zlib headers), rows either side of
    // libpng's 32 KiB size rule, one and several IDAT chunks.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {
        {1, 1},      {2, 3},       {10, 10},   {37, 5},    {60, 60},   {100, 50},
        {128, 42},   {200, 100},   {5461, 3},  {10922, 2}, {10923, 2}, {11000, 40},
        {350, 1000}, {1024, 1030}, {1, 40000}, {2000, 600}};
    for (const auto& [width, height] : sizes) EXPECT_TRUE(same_bytes(width, height));
}

TEST(StoredPngWriter, StreamsEndingAtAChunkBoundaryGiveLibpngsBytes) {
    // Sizes found by search: the zlib stream ends exactly at the first chunk's end, and
    // one or two bytes of its Adler-32 trailer spill into a chunk of their own.
    for (const auto& [width, height] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {116498, 3}, {29124, 12}, {31772, 11}}) {
        EXPECT_TRUE(same_bytes(width, height));
        EXPECT_TRUE(same_bytes(width, height, 1));
    }
}

}  // namespace

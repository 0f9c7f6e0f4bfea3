// The image writer: a failed call fails every later one, and a single pass writes what
// two passes write or says that it could not.
#include "container/container_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "common/failure_of.hpp"
#include "png_fixtures.hpp"
#include "support/file_io.hpp"
#include "support/platform/files.hpp"
#include "support/sha256.hpp"

namespace {

using quorb::Bytes;
using quorb::ByteView;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

quorb::ContainerPlan plan_for(const Bytes& payload) {
    quorb::ContainerDigests digests;
    digests.write(payload);
    return digests.finish();
}

using quorb::test::failure_of;

TEST(ContainerImageWriter, EveryCallAfterAFailureReportsTheFirst) {
    const quorb::test::TempDir dir;
    const Bytes planned = quorb::test::random_bytes(3 << 20, 1);
    const quorb::ContainerPlan plan = plan_for(planned);
    struct Case {
        const char* name;
        std::filesystem::path file;
        Bytes payload;  // what is written in place of the planned payload
    };
    const Case cases[] = {
        {"payload other than the planned one", dir / "other.png",
         quorb::test::random_bytes(5 << 20, 2)},
        {"file that takes no bytes", "/dev/full", planned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!std::filesystem::exists(c.file.parent_path())) continue;
        const std::unique_ptr<std::FILE, FileCloser> file(quorb::open_file(c.file, "wb"));
        ASSERT_TRUE(file);
        quorb::ContainerImageWriter image(file.get(), c.file, plan, "bin", {});
        const std::string first = failure_of([&] {
            for (std::size_t pos = 0; pos < c.payload.size(); pos += 1 << 20) {
                image.write(ByteView(c.payload).subspan(pos, 1 << 20));
            }
            image.finish();
        });
        ASSERT_NE(first, "no failure");
        EXPECT_EQ(failure_of([&] { image.write(ByteView(planned).first(1 << 20)); }), first);
        EXPECT_EQ(failure_of([&] { image.finish(); }), first);
    }
}

// Written as one pass over the payload, its image laid out for a guess of the stream's
// length: the same file as two passes write when the guess gives the image's real width
// (and a record of the same length), else no image but the plan the first pass makes.
TEST(ContainerImageWriter, ASinglePassWritesWhatTwoPassesWriteOrGivesUp) {
    const quorb::test::TempDir dir;
    // A ciphertext-like part, then text that compresses: both kinds of piece.
    Bytes payload = quorb::test::random_bytes(3 << 20, 3);
    const std::size_t part_end = payload.size() - 1000;
    for (int i = 0; i < 20000; ++i) payload.push_back(static_cast<std::uint8_t>('a' + i % 7));
    const quorb::ContainerPlan plan = plan_for(payload);
    {
        const std::unique_ptr<std::FILE, FileCloser> file(quorb::open_file(dir / "two.png", "wb"));
        ASSERT_TRUE(file);
        quorb::ContainerImageWriter image(file.get(), dir / "two.png", plan, "bin", {});
        image.write(payload);
        image.finish();
    }
    const std::string two_passes = quorb::test::file_sha256(dir / "two.png");
    const auto single_pass = [&](const std::filesystem::path& path, std::uint64_t guess) {
        quorb::ContainerPlan expected;
        expected.payload_length = payload.size();
        expected.compressed_length = guess;
        expected.original_sha256 = expected.compressed_sha256 = std::string(64, '0');
        const std::unique_ptr<std::FILE, FileCloser> file(quorb::open_file(path, "wb"));
        EXPECT_TRUE(file);
        quorb::ContainerImageWriter image(file.get(), path, quorb::SinglePass{expected}, "bin", {});
        image.write(ByteView(payload).first(part_end), true);
        EXPECT_EQ(image.part_hash_so_far().hex(),
                  quorb::sha256_hex(ByteView(payload).first(part_end)));
        image.write(ByteView(payload).subspan(part_end));
        return image.finish_single_pass();
    };

    const std::uint32_t width = quorb::container_layout(plan).size.width;
    const std::uint64_t a_width = std::uint64_t{width} * 3 * 255 / 223;  // compressed bytes
    struct Case {
        const char* name;
        std::uint64_t guess;  // of the compressed stream's length
        bool complete;
    };
    const Case cases[] = {
        {"right", plan.compressed_length, true},
        {"a little long, the same width", plan.compressed_length + 40, true},
        {"a little short, the same width", plan.compressed_length - 40, true},
        {"a wider image", plan.compressed_length + 3 * a_width, false},
        {"a narrower image", plan.compressed_length - 3 * a_width, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(quorb::container_layout_for(c.guess).size.width == width, c.complete);
        const auto path = dir / "one.png";
        const quorb::SinglePassResult result = single_pass(path, c.guess);
        EXPECT_EQ(result.complete, c.complete);
        EXPECT_EQ(result.plan.payload_length, plan.payload_length);
        EXPECT_EQ(result.plan.compressed_length, plan.compressed_length);
        EXPECT_EQ(result.plan.original_sha256, plan.original_sha256);
        EXPECT_EQ(result.plan.compressed_sha256, plan.compressed_sha256);
        EXPECT_EQ(result.plan.kinds.stored, plan.kinds.stored);
        if (c.complete) EXPECT_EQ(quorb::test::file_sha256(path), two_passes);
    }
}

}  // namespace

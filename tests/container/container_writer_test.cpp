// The image writer: a failed call fails every later one, and a single pass writes what
// two passes write or says that it could not.
#include "container/container_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "common/failure_of.hpp"
#include "container/container_format.hpp"
#include "container/container_reader.hpp"
#include "container/stream_reuse.hpp"
#include "container/xz/xz_stream_writer.hpp"
#include "fixtures/png_fixtures.hpp"
#include "support/error.hpp"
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

// An image begun while another container is read, from that container's pixels as far as
// the reading allows, then finished from where the two streams part: the file the full
// writing gives, when the guessed layout is the real one; no image when it is not; and a
// failure when it took more than the two streams share.
TEST(ContainerImageWriter, AnImageStartedAheadWritesWhatTheFullWritingWrites) {
    const quorb::test::TempDir dir;
    const Bytes shared = quorb::test::random_bytes(3 << 20, 5);
    const auto payload_with = [&](std::size_t tail) {
        Bytes payload = shared;
        for (std::size_t i = 0; i < tail; ++i)
            payload.push_back(static_cast<std::uint8_t>('a' + i % 5));
        return payload;
    };
    const Bytes old_payload = payload_with(3000);
    const Bytes new_payload = payload_with(9000);
    const auto write_whole = [](const std::filesystem::path& path, const Bytes& payload) {
        const std::unique_ptr<std::FILE, FileCloser> file(quorb::open_file(path, "wb"));
        ASSERT_TRUE(file);
        quorb::ContainerImageWriter image(file.get(), path, plan_for(payload), "bin", {});
        image.write(payload);
        image.finish();
    };
    write_whole(dir / "old.png", old_payload);
    write_whole(dir / "full.png", new_payload);
    const quorb::ContainerPlan plan = plan_for(new_payload);
    const quorb::Json record = quorb::read_png_metadata(dir / "old.png");

    // The old container's stream, as a reading meets it, raises the bound piece by piece.
    Bytes stream;
    quorb::XzStreamWriter xz([&](ByteView b) { stream.insert(stream.end(), b.begin(), b.end()); });
    xz.write(old_payload);
    xz.finish();

    struct Case {
        const char* name;
        std::uint64_t guess;  // of the compressed stream's length
        bool overshoot;       // the bound is raised past the point where the streams part
        const char* outcome;
    };
    const std::uint64_t a_width =
        std::uint64_t{quorb::container_layout(plan).size.width} * 3 * 255 / 223;
    for (const Case& c :
         {Case{"the same layout", plan.compressed_length + 300, false, "complete"},
          Case{"a wider image", plan.compressed_length + 3 * a_width, false, "incomplete"},
          Case{"taken too far", plan.compressed_length, true, "failed"}}) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "ahead.png";
        const std::unique_ptr<std::FILE, FileCloser> file(quorb::open_file(path, "wb"));
        ASSERT_TRUE(file);
        const std::unique_ptr<quorb::PixelSource> pixels =
            quorb::open_container_pixels(dir / "old.png", record);
        quorb::ContainerPlan expected;
        expected.compressed_length = c.guess;
        expected.original_sha256 = expected.compressed_sha256 = std::string(64, '0');
        const quorb::ImageStartAhead start{expected, *pixels};
        quorb::ContainerImageWriter image(file.get(), path, start, "bin", {});

        quorb::ReuseTrail trail;
        trail.on_point([&](std::uint64_t stream_bytes) { image.shared_up_to(stream_bytes); });
        quorb::Sha256 digest;
        for (std::size_t pos = 0; pos < stream.size(); pos += 100000) {
            trail.observe(
                ByteView(stream).subspan(pos, std::min<std::size_t>(100000, stream.size() - pos)),
                digest);
        }
        // The last piece the two payloads share whole.
        const std::deque<quorb::ReusePoint> points = trail.points();
        const auto from = std::find_if(
            points.rbegin(), points.rend(),
            [&](const quorb::ReusePoint& at) { return at.payload_bytes() <= shared.size(); });
        ASSERT_NE(from, points.rend());
        const quorb::ReusePoint settled = c.overshoot ? points.front() : *from;
        const std::string outcome = [&]() -> std::string {
            try {
                image.go_on_from(settled, plan.kinds);
                image.write(ByteView(new_payload).subspan(settled.payload_bytes()));
                return image.finish_going_on(plan) ? "complete" : "incomplete";
            } catch (const quorb::Error&) {
                return "failed";
            }
        }();
        EXPECT_EQ(outcome, c.outcome);
        if (outcome == "complete") {
            EXPECT_EQ(quorb::test::file_sha256(path), quorb::test::file_sha256(dir / "full.png"));
        }
    }
}

}  // namespace

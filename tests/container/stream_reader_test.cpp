// The streamed read: the sink gets exactly what was sealed, front to back, also for
// containers larger than every buffer of the stream, damaged ones included.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "codec_support/whole_container.hpp"
#include "container/container_format.hpp"
#include "container/container_look.hpp"
#include "container/container_reader.hpp"
#include "container/parity/reed_solomon.hpp"
#include "container/png/png_chunk_bytes.hpp"
#include "fixtures/png_fixtures.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Larger than every buffer of the stream (about 1 MiB each) and than a progress step.
constexpr std::size_t kLarge = std::size_t{40} << 20;

struct RecordingSink : PayloadSink {
    Bytes bytes;
    std::size_t writes = 0;
    std::size_t restarts = 0;
    void write(ByteView b) override {
        bytes.insert(bytes.end(), b.begin(), b.end());
        ++writes;
    }
    void restart() override {
        bytes.clear();
        ++restarts;
    }
};

class StreamReader : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        large_ = new Bytes(test::random_bytes(kLarge, 77));
        save_binary_as_png(*large_, *dir_ / "large.png", "bin");
    }
    static void TearDownTestSuite() {
        delete large_;
        delete dir_;
    }
    static test::TempDir* dir_;
    static Bytes* large_;
};

test::TempDir* StreamReader::dir_ = nullptr;
Bytes* StreamReader::large_ = nullptr;

TEST_F(StreamReader, DeliversExactlyWhatWasSealed) {
    const std::size_t mib = std::size_t{1} << 20;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{222}, std::size_t{223},
                             mib - 1, mib + 1, kLarge}) {
        const Bytes data = size == kLarge ? *large_ : test::random_bytes(size, 5);
        const fs::path png = *dir_ / (size == kLarge ? "large.png" : "c.png");
        if (size != kLarge) save_binary_as_png(data, png, "bin");
        RecordingSink sink;
        std::ostringstream out;
        const StreamedContainer read = stream_binary_from_png(png, sink, out);
        EXPECT_EQ(sink.bytes, data) << size;
        EXPECT_EQ(read.data_length, size);
        EXPECT_EQ(read.compressed_sha256,
                  read.record.stored()["compressed_sha256"].get<std::string>());
        EXPECT_EQ(read.corrected_blocks, 0u);
        EXPECT_EQ(out.str(), "");
        if (size == kLarge) EXPECT_GT(sink.writes, 8u);
    }
}

TEST_F(StreamReader, RepairsDamageSpreadOverTheWholeContainer) {
    Bytes file = read_file(*dir_ / "large.png");
    // One byte in every 4 KiB behind the record: pixels, and now and then a row filter
    // byte, a stored block header or a chunk header.
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    const std::size_t image = text.find("IDAT");
    ASSERT_NE(image, std::string_view::npos);
    for (std::size_t at = image + 4096; at < file.size(); at += 4096) file[at] ^= 0x5a;
    write_file_atomic(*dir_ / "damaged.png", file);

    // The parity's batches split over one and over three threads repair alike.
    std::size_t corrected_by_one = 0;
    for (const std::size_t workers : {1, 3}) {
        RecordingSink sink;
        std::ostringstream out;
        Progress progress;
        progress.workers = workers;
        const StreamedContainer read =
            stream_binary_from_png(*dir_ / "damaged.png", sink, out, progress);
        EXPECT_TRUE(sink.bytes == *large_) << workers;
        EXPECT_GT(read.corrected_blocks, 0u);
        if (workers == 1) corrected_by_one = read.corrected_blocks;
        EXPECT_EQ(read.corrected_blocks, corrected_by_one) << workers;
        EXPECT_EQ(out.str(), "");
    }
}

TEST_F(StreamReader, StopsWhenCancelledBetweenBuffers) {
    std::atomic<bool> stop{false};
    Progress progress;
    progress.cancellation = Cancellation(stop);
    progress.report = [&](const ProgressReport& r) {
        if (r.done > 0) stop = true;
    };
    RecordingSink sink;
    std::ostringstream out;
    EXPECT_THROW(stream_binary_from_png(*dir_ / "large.png", sink, out, progress), Cancelled);
    EXPECT_LT(sink.bytes.size(), large_->size());
}

// Fails its `fail_at`th write with `failure`; asks for a stop at that write instead
// when given `stop`.
struct FailingSink : RecordingSink {
    std::size_t fail_at = 1;
    std::exception_ptr failure;
    std::atomic<bool>* stop = nullptr;
    void write(ByteView b) override {
        if (writes + 1 == fail_at) {
            if (stop) *stop = true;
            if (failure) std::rethrow_exception(failure);
        }
        RecordingSink::write(b);
    }
};

// The sink runs beside the image's reading: its own failure reaches the caller as it
// was thrown, stops the reading without a second one, and wins over the end of a
// truncated file a few buffers further on, which the image's reading has often met by
// then.
TEST_F(StreamReader, SinkFailureStopsTheReadingAndReachesTheCaller) {
    const Bytes whole = read_file(*dir_ / "large.png");
    write_file_atomic(*dir_ / "truncated.png", ByteView(whole).first(std::size_t{3} << 20));
    for (const char* name : {"large.png", "truncated.png"}) {
        FailingSink sink;
        sink.failure = std::make_exception_ptr(
            Error("Cannot write 'out': disk full", ErrorKind::local_output));
        std::ostringstream out;
        try {
            stream_binary_from_png(*dir_ / name, sink, out);
            ADD_FAILURE() << name;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot write 'out': disk full") << name;
            EXPECT_EQ(e.kind(), ErrorKind::local_output) << name;
        }
        EXPECT_EQ(sink.writes, sink.fail_at - 1) << name;
        EXPECT_EQ(sink.restarts, 0u) << name;
        EXPECT_EQ(out.str(), "") << name;

        std::atomic<bool> stop{false};
        Progress progress;
        progress.cancellation = Cancellation(stop);
        FailingSink stopping;
        stopping.stop = &stop;
        EXPECT_THROW(stream_binary_from_png(*dir_ / name, stopping, out, progress), Cancelled)
            << name;
        EXPECT_EQ(stopping.restarts, 0u) << name;
        stopping.failure = std::make_exception_ptr(Cancelled());
        stop = false;
        stopping.writes = 0;
        EXPECT_THROW(stream_binary_from_png(*dir_ / name, stopping, out), Cancelled) << name;
    }
}

// Damage beyond repair halfway: the parity fails in one batch while the batch before it
// may still be hashed on the side thread, and the reading goes on to the end of the image
// through both buffers. A ThreadSanitizer build sees the hashing (race_annotations.hpp),
// so this is where a buffer refilled too early shows; a few batches are enough.
TEST(StreamReaderRace, RefusesDamageBeyondRepairHalfway) {
    test::TempDir dir;
    save_binary_as_png(test::random_bytes(std::size_t{4} << 20, 78), dir / "c.png", "bin");
    Bytes file = read_file(dir / "c.png");
    for (std::size_t at = file.size() / 2; at < file.size() / 2 + 4096; ++at) file[at] ^= 0x5a;
    write_file_atomic(dir / "beyond.png", file);

    RecordingSink sink;
    std::ostringstream out;
    try {
        stream_binary_from_png(dir / "beyond.png", sink, out);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "ECCで復元できないほど破損しています");
    }
    EXPECT_EQ(sink.restarts, 1u);  // the salvage reading started over, and failed too
}

// A reading that wants only the payload drops the parity unchecked while the stream's
// digest is the record's and every chunk's CRC-32 holds, and reads again with it checked
// when either does not: damage is counted, and repaired, as a checked reading does.
TEST(StreamReaderByDigest, ChecksTheParityOnlyWhereTheStreamDiffers) {
    test::TempDir dir;
    const Bytes data = test::random_bytes(std::size_t{2} << 20, 79);
    save_binary_as_png(data, dir / "c.png", "bin");
    const Bytes file = read_file(dir / "c.png");
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    // The first row's pixels: behind the chunk's length and type, the zlib header, the
    // stored block's header and the row's filter byte; its first codeword lies whole in it.
    const std::size_t idat = text.find("IDAT");
    const std::size_t first_pixel = idat + 4 + 2 + 5 + 1;
    const std::size_t first_crc = idat + 4 + png_bytes::be32(file.data() + idat - 4);
    struct Case {
        const char* name;
        std::size_t damaged;  // byte of the file, or none
        std::size_t restarts;
        std::size_t corrected;
    };
    constexpr std::size_t kNone = SIZE_MAX;
    // Pixels 0 to 222 are the first codeword's data, 223 to 254 its parity.
    for (const Case& c :
         {Case{"intact", kNone, 0, 0}, Case{"a data byte", first_pixel + 100, 1, 1},
          Case{"a parity byte", first_pixel + 230, 1, 1}, Case{"a chunk's CRC", first_crc, 1, 0}}) {
        Bytes damaged = file;
        if (c.damaged != kNone) damaged[c.damaged] ^= 0x5a;
        write_file_atomic(dir / "d.png", damaged);
        RecordingSink sink;
        std::ostringstream out;
        const StreamedContainer read =
            stream_binary_from_png(dir / "d.png", sink, out, {}, ParityCheck::when_digest_differs);
        EXPECT_TRUE(sink.bytes == data) << c.name;
        EXPECT_EQ(sink.restarts, c.restarts) << c.name;
        EXPECT_EQ(read.corrected_blocks, c.corrected) << c.name;
        EXPECT_EQ(out.str(), "") << c.name;
        // Every codeword checked: the same count.
        RecordingSink checked;
        EXPECT_EQ(stream_binary_from_png(dir / "d.png", checked, out).corrected_blocks, c.corrected)
            << c.name;
    }
}

// The payload's first bytes, read ahead from the first codeword where the stream starts
// with a stored piece; none where a small payload's stream is compressed from its start.
TEST(StoredPayloadStart, IsThePayloadsStartWhereTheStreamStartsStored) {
    test::TempDir dir;
    const Bytes large = test::random_bytes((std::size_t{1} << 20) + 5, 80);
    save_binary_as_png(large, dir / "large.png", "bin");
    const Json record = read_png_metadata(dir / "large.png");
    EXPECT_EQ(stored_payload_start(dir / "large.png", record, 16),
              Bytes(large.begin(), large.begin() + 16));
    EXPECT_EQ(stored_payload_start(dir / "large.png", record, rs::kDataBytes), std::nullopt);

    save_binary_as_png(Bytes(1000, 7), dir / "small.png", "bin");
    EXPECT_EQ(stored_payload_start(dir / "small.png", read_png_metadata(dir / "small.png"), 16),
              std::nullopt);
}

// A look takes the record and the payload's start from one opening of the file, and
// looks again only where the file is no longer the one it looked at.
TEST(ContainerLook, FindsTheRecordAndThePayloadStartAndFollowsAChangedFile) {
    test::TempDir dir;
    const Bytes large = test::random_bytes((std::size_t{1} << 20) + 5, 81);
    save_binary_as_png(large, dir / "c.png", "bin");
    ContainerLook look(dir / "c.png");
    ASSERT_TRUE(look.record());
    EXPECT_EQ(look.record()->stored(), read_png_metadata(dir / "c.png"));
    EXPECT_EQ(look.stored_payload_start(16), Bytes(large.begin(), large.begin() + 16));
    EXPECT_EQ(look.stored_payload_start(rs::kDataBytes), std::nullopt);

    save_binary_as_png(Bytes(1000, 7), dir / "c.png", "txt");
    look.look_again();
    ASSERT_TRUE(look.record());
    EXPECT_EQ(look.record()->extension(), "txt");
    EXPECT_EQ(look.stored_payload_start(16), std::nullopt);

    write_file_atomic(dir / "c.png", Bytes{'n', 'o'});
    look.look_again();
    EXPECT_FALSE(look.record());
}

}  // namespace
}  // namespace quorb

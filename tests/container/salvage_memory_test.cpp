// Peak memory of the damage fallback on a 64 MiB container, measured in a child process
// so that nothing else the suite does counts: the salvage reader holds the file, the
// image data gathered from it and the rebuilt pixels (png_salvage.hpp), and no more.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "codec_support/whole_container.hpp"
#include "common/process_limits.hpp"
#include "container/container_reader.hpp"
#include "fixtures/png_fixtures.hpp"
#include "shadow_memory.hpp"
#include "support/file_io.hpp"

namespace quorb {
namespace {

std::uint64_t peak_rss_bytes() {
    return test::peak_resident_bytes().value_or(0);
}

class CountingSink : public PayloadSink {
  public:
    void write(ByteView bytes) override { bytes_ += bytes.size(); }
    void restart() override { bytes_ = 0; }
    std::uint64_t bytes_ = 0;
};

// Reads `png` (whose first reading fails) and ends the process: 0 when the salvage
// reader gave all `length` bytes within `limit` bytes of memory beyond the peak so far.
[[noreturn]] void read_within(const std::filesystem::path& png, std::uint64_t length,
                              std::uint64_t limit) {
    const std::uint64_t before = peak_rss_bytes();
    CountingSink sink;
    std::ostringstream out;
    const StreamedContainer read = stream_binary_from_png(png, sink, out);
    const std::uint64_t grown = peak_rss_bytes() - before;
    std::fprintf(stderr, "peak grew by %llu MiB\n", static_cast<unsigned long long>(grown >> 20));
    std::_Exit(read.image_rebuilt && sink.bytes_ == length && grown <= limit ? 0 : 1);
}

TEST(SalvageMemory, StaysWithinThreeTimesTheFile) {
#ifdef QUORB_SHADOW_MEMORY
    GTEST_SKIP() << "the sanitizers' shadow memory would count";
#endif
    if (!test::peak_resident_bytes())
        GTEST_SKIP() << "this system does not tell a process's peak memory";
    test::TempDir dir;
    const std::filesystem::path png = dir / "damaged.png";
    const std::size_t length = std::size_t{64} << 20;
    save_binary_as_png(test::random_bytes(length, 11), png, "bin");
    Bytes file = read_file(png);
    // The first row's filter byte, past the record chunk, the IDAT header, the zlib
    // header and the stored block header: libpng refuses the value 7, the salvage
    // reader takes every filter as None.
    std::size_t pos = 8;
    while (std::memcmp(&file[pos + 4], "IDAT", 4) != 0) {
        pos += 12 + ((std::size_t{file[pos]} << 24) | (std::size_t{file[pos + 1]} << 16) |
                     (std::size_t{file[pos + 2]} << 8) | file[pos + 3]);
    }
    file[pos + 8 + 2 + 5] = 7;
    write_file_atomic(png, file);
    const std::uint64_t file_size = file.size();
    file = Bytes();
    EXPECT_EXIT(read_within(png, length, 3 * file_size + (std::uint64_t{40} << 20)),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorb

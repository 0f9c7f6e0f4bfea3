// Throughput of the container codec's stages on random data, each next to a
// baseline measured in the same run. Usage: codec_benchmark [MiB] (default 64).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec_support/whole_container.hpp"
#include "codec_support/whole_parity.hpp"
#include "codec_support/whole_png.hpp"
#include "container/container_format.hpp"
#include "container/container_layout.hpp"
#include "container/parity/parity_encoder.hpp"
#include "container/parity/reed_solomon.hpp"
#include "container/png/png_reader.hpp"
#include "container/png/png_stored_writer.hpp"
#include "container/xz/xz_codec.hpp"
#include "support/file_io.hpp"
#include "support/sha256.hpp"
#include "support/worker_count.hpp"

namespace fs = std::filesystem;
using namespace quorb;

namespace {

// Median wall time of `runs` calls, in seconds.
double time_median(int runs, const std::function<void()>& work) {
    // Each call is timed on its own with a steady clock, so a change of the system time can't
    // distort a run. The results sit in a vector that is sorted at the end, and the middle one is
    // returned: with 3 runs that is index 1, so one slow outlier has no effect. An even count
    // gives the upper of the two middle values. `runs` must be at least 1, since the index is read
    // without a check.
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

void report(const char* name, std::size_t bytes, double seconds) {
    // MB here means 1,000,000 bytes while the input is sized in MiB: 64 MiB are 67,108,864 bytes,
    // so 0.1 s prints as 671.1 MB/s.
    std::printf("%-44s %9.1f MB/s  (%.3f s)\n", name, bytes / seconds / 1e6, seconds);
}

// The plain table-driven LFSR encoder, one piece after the other.
void plain_encode(ByteView data, std::uint8_t* out) {
    // Each piece goes out as its data followed directly by its parity. The last piece may be
    // shorter than kDataBytes and is not padded, so `out` needs room for the data plus
    // kParityBytes for every piece begun.
    for (std::size_t pos = 0; pos < data.size(); pos += rs::kDataBytes) {
        const std::size_t n = std::min(rs::kDataBytes, data.size() - pos);
        std::copy_n(data.data() + pos, n, out);
        rs::piece_parity(data.subspan(pos, n), out + n);
        out += n + rs::kParityBytes;
    }
}

}  // namespace

// The stages build on each other's buffers and files, so their order matters: the encoded bytes
// feed the decoders and the image, and the files written are the ones read back later.
int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::size_t size = mib << 20;
    const int runs = 3;
    // The fixed seed gives the same bytes on every start, which keeps runs comparable.
    std::mt19937_64 random(42);
    Bytes data(size);
    // Filled eight bytes at a time; a whole number of MiB divides by 8, so no tail stays unfilled.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const auto v = random();
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&v), 8, data.data() + i);
    }
    std::printf("codec benchmark on %zu MiB of random bytes, median of %d runs\n", mib, runs);

    // Fresh result buffers cost a page fault per 4 KiB on first touch, so the
    // kernels are also timed writing into buffers that were touched before.
    Bytes protected_bytes;
    report("add_ecc (allocates its result)", size,
           time_median(runs, [&] { protected_bytes = add_ecc(data); }));
    Bytes reused(protected_bytes.size(), 0);
    report("add_ecc kernel into a reused buffer", size,
           time_median(runs, [&] { rs::encode_into(data.data(), data.size(), reused.data()); }));
    report("  baseline: table-driven RS encoder, reused", size,
           time_median(runs, [&] { plain_encode(data, reused.data()); }));
    // By now the baseline has overwritten the kernel's output in `reused`, so this compares
    // plain_encode with add_ecc.
    if (reused != protected_bytes) std::printf("  MISMATCH between the encoders!\n");
    // The writer's parity stage, fed as the image writer feeds it (buffers of its batch
    // size), its batches on one thread, then split over the cores this process may use
    // (QUORB_WORKERS sets another count).
    for (const std::size_t workers : {std::size_t{1}, default_workers()}) {
        std::size_t at = 0;
        ParityEncoder encoder([&](ByteView bytes) { at += bytes.size(); }, workers);
        const std::string name = "parity stage, " + std::to_string(workers) + " thread(s)";
        report(name.c_str(), size, time_median(runs, [&] {
                   // One encoder serves all the runs, so the count starts again each time and ends
                   // as the last run's length.
                   at = 0;
                   // A whole number of pieces, so only the last write can end inside one.
                   constexpr std::size_t kFeed = 4096 * rs::kDataBytes;
                   for (std::size_t pos = 0; pos < size; pos += kFeed) {
                       encoder.write(
                           ByteView(data).subspan(pos, std::min<std::size_t>(kFeed, size - pos)));
                   }
                   encoder.finish();
               }));
        if (at != protected_bytes.size()) std::printf("  MISMATCH from the parity stage!\n");
        // With a single default worker the second pass would repeat the first.
        if (default_workers() == 1) break;
    }
    Bytes recovered;
    report("recover_ecc, intact (allocates its result)", size,
           time_median(runs, [&] { recovered = recover_ecc(protected_bytes); }));
    if (recovered != data) std::printf("  MISMATCH after recover_ecc!\n");
    report("recover_ecc kernel into a reused buffer", size, time_median(runs, [&] {
               // Writes into the buffer that recover_ecc has already sized, after its content was
               // compared with the data.
               rs::decode_into(protected_bytes.data(), protected_bytes.size(), recovered.data());
           }));
    // The hash covers the parity too, but the rate counts data bytes, as for recover_ecc, so the
    // two lines compare directly.
    report("  baseline: SHA-256 of the same bytes", size,
           time_median(runs, [&] { (void)sha256_hex(protected_bytes); }));
    report("  baseline: memcpy into a reused buffer", size,
           time_median(runs, [&] { std::memcpy(reused.data(), data.data(), size); }));

    const ImageSize image = image_size_for(protected_bytes.size());
    // The image can hold more than the protected bytes; the rest stays zero. From here to the
    // plain file read, rates count pixel bytes.
    Bytes pixels(std::size_t{image.width} * image.height * 3, 0);
    std::copy(protected_bytes.begin(), protected_bytes.end(), pixels.begin());
    const fs::path path = fs::temp_directory_path() / "quorb-codec-benchmark.png";
    report("PNG write (stored deflate, filter None)", pixels.size(), time_median(runs, [&] {
               AtomicFileWriter writer(path);
               write_rgb_png(writer.file(), path, pixels.data(), image.width, image.height,
                             "Halvaren", "{}");
               // The commit is part of the measured time.
               writer.commit();
           }));
    report("PNG write, zlib framing + ISA-L checksums", pixels.size(), time_median(runs, [&] {
               AtomicFileWriter writer(path);
               StoredPngWriter png(writer.file(), path, image.width, image.height, "Halvaren",
                                   "{}");
               png.write_rows(pixels.data(), image.height);
               png.finish();
               writer.commit();
           }));
    report("  baseline: plain file write of the pixels", pixels.size(),
           time_median(runs, [&] { write_file_atomic(path.string() + ".raw", pixels); }));
    report("PNG read (to 8-bit RGB)", pixels.size(),
           time_median(runs, [&] { (void)read_png_rgb(path, "Halvaren"); }));
    // Needs the raw file from the write baseline, so that file is removed only afterwards.
    report("  baseline: plain file read", pixels.size(),
           time_median(runs, [&] { (void)read_file(path.string() + ".raw"); }));
    fs::remove(path.string() + ".raw");

    // Replaces the image at `path` with a whole container, which the load below reads. Rates count
    // the original data again.
    report("save_binary_as_png (whole write)", size,
           time_median(runs, [&] { save_binary_as_png(data, path); }));
    std::ostringstream sink;
    report("load_binary_from_png (whole read)", size,
           time_median(runs, [&] { (void)load_binary_from_png(path, sink); }));
    fs::remove(path);
    return 0;
}

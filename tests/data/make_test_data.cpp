// Not a test: writes the containers of tests/data into a folder and prints each one's
// SHA-256. The seal takes fixed salt, nonce and time, so the same libraries write the same
// bytes again; the files are kept all the same, as the readers of later builds must read
// what was written then. Run this only to add a container, and record its digest and
// outcome in containers.txt.
//
//   make_test_data FOLDER
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <span>
#include <sstream>
#include <string>

#include "codec_support/whole_container.hpp"
#include "common/text_bytes.hpp"
#include "container/container_format.hpp"
#include "container/container_layout.hpp"
#include "container/xz/xz_codec.hpp"
#include "fixtures/hostile_containers.hpp"
#include "fixtures/hostile_fixtures.hpp"
#include "fixtures/png_fixtures.hpp"
#include "sealing/operations/operations.hpp"
#include "support/file_io.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"

namespace fs = std::filesystem;
using namespace quorb;

namespace {

// The file every readable container holds, sealed with the password "pw".
constexpr std::string_view kContent = "A container kept as a file.\n";

// The current version, sealed as a user seals a file.
void seal_current(const fs::path& folder) {
    Settings settings;
    settings.delete_original = true;
    settings.overwrite_confirm = false;
    std::ostringstream out, err;
    OperationContext context{settings, "maker", {out, err}, {}};
    std::uint8_t next = 0;
    context.random_bytes = [&](std::span<std::uint8_t> bytes) {
        for (std::uint8_t& b : bytes) b = next++;
    };
    context.clock = [] { return Timestamp{1'767'225'600'000'000, 540}; };  // 2026-01-01 09:00+09:00
    write_file_atomic(folder / "hello.txt", as_bytes(kContent));
    cli_encrypt((folder / "hello.txt").string(), "pw", "", context);
    fs::rename(folder / "hello.png", folder / "v3.png");
}

// The same sealed payload in a container of an older version, whose pixels hold the
// compressed stream itself.
void write_older(const fs::path& folder, const char* name, const char* encoder) {
    std::ostringstream ignored;
    const LoadedContainer current = load_binary_from_png(folder / "v3.png", ignored);
    const Bytes stream = xz_compress(current.data);
    test::write_stream_container(folder / name, stream, encoder, [&](Json& record) {
        record["original_sha256"] = sha256_hex(current.data);
    });
}

// `from` with the pixel bytes at `offsets` of its protected area inverted, the image
// written again around them: damage that the PNG layer cannot see.
void write_damaged(const fs::path& folder, const char* from, const char* name,
                   std::initializer_list<std::size_t> offsets) {
    ProtectedData data = load_protected_data_from_png(folder / from);
    for (const std::size_t at : offsets) data.protected_bytes.at(at) ^= 0xff;
    const ImageSize size = image_size_for(data.protected_bytes.size());
    Bytes pixels = std::move(data.protected_bytes);
    pixels.resize(std::size_t{size.width} * size.height * 3, 0);
    test::write_png(folder / name, pixels, size.width, size.height, test::PngKind::Rgb,
                    {{std::string(PNG_METADATA_KEY), to_record_line(data.record.stored())}});
}

// The hostile containers of the fixtures that take a few hundred bytes, by name.
void write_hostile(const fs::path& folder) {
    const std::pair<const char*, const char*> kept[] = {
        {"tiny stream claiming a 16 GiB index, version 1", "hostile_lying_index_v1.png"},
        {"tiny stream claiming a 16 GiB index, version 2", "hostile_lying_index_v2.png"},
        {"16-bit RGBA image of 1073753408 x 2147460480 pixels", "hostile_huge_image.png"},
        {"two records", "hostile_two_records.png"},
    };
    const auto all = test::hostile_containers();
    for (const auto& [wanted, file] : kept) {
        bool found = false;
        for (const test::HostileContainer& hostile : all) {
            if (hostile.name != wanted) continue;
            hostile.write(folder / file);
            found = true;
        }
        if (!found) throw std::runtime_error(std::string("no hostile container ") + wanted);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_test_data FOLDER\n";
        return 2;
    }
    try {
        const fs::path folder = argv[1];
        fs::create_directories(folder);
        seal_current(folder);
        write_older(folder, "v2.png", "Halvaren PNG v2");
        write_older(folder, "v1.png", "Halvaren PNG");
        // Version 3 corrects a few bytes in a codeword; older versions have nothing to
        // correct them with.
        write_damaged(folder, "v3.png", "v3_damaged.png", {3, 40, 300});
        write_damaged(folder, "v2.png", "v2_damaged.png", {40});
        write_file_atomic(folder / "not_png.png", as_bytes("not a container"));
        write_hostile(folder);
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::cout << entry.path().filename().string() << "  "
                      << sha256_hex(read_file(entry.path())) << "\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "make_test_data: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

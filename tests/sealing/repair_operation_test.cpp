// The password-free repair as the window runs it: under the container's lock, through a
// link to the container it names, saying what it did.
#include <gtest/gtest.h>

#include <sstream>

#include "codec_support/whole_container.hpp"
#include "common/symlinks.hpp"
#include "common/temp_folder.hpp"
#include "container/png/png_reader.hpp"
#include "fixtures/png_fixtures.hpp"
#include "sealing/operations/repair_operation.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// The damage goes into the PNG file, but the repair is handed only the link. The checks then show
// that the name in the message is the one given, while the bytes written are those of the file
// behind it.
TEST(RepairOperation, RepairsThroughALinkAndSaysWhat) {
    const test::TempDir dir("quorb_repair_");
    const fs::path png = dir.path() / "c.png";
    save_binary_as_png(test::random_bytes(20000, 4), png, "pdf");
    const Bytes sealed = read_file(png);
    DecodedPng image = read_png_rgb(png, "Halvaren");
    // Bytes 0, 11, 22, 33 and 44 fall into one codeword, hence "1 codeword" and "5 of 16" below.
    for (std::size_t j = 0; j < 5; ++j) image.rgb[j * 11] ^= 0x21;
    // The record goes back unchanged, so only the pixels differ.
    test::write_png(png, image.rgb, image.width, image.height, test::PngKind::Rgb,
                    {{"Halvaren", *image.text}});
    const fs::path link = dir.path() / "link.png";
    CREATE_SYMLINK_OR_SKIP(png, link);

    const Settings settings;
    std::ostringstream out, err;
    EXPECT_TRUE(repair_container_file(link.string(), {settings, "", {out, err}, {}}));
    EXPECT_EQ(out.str(), "Repaired: '" + link.string() +
                             "': 1 codeword repaired; the worst used 5 of 16 correctable bytes; "
                             "written again with its history unchanged.\n");
    EXPECT_TRUE(fs::is_symlink(link));
    // Byte equality also covers the record and the compression, not just the decoded pixels.
    EXPECT_EQ(read_file(png), sealed);

    out.str("");
    // Run on the file's own path, a second pass finds nothing to do and returns false.
    EXPECT_FALSE(repair_container_file(png.string(), {settings, "", {out, err}, {}}));
    EXPECT_EQ(out.str(), "Nothing to repair: '" + png.string() + "': 90 codewords intact.\n");
}

}  // namespace
}  // namespace quorb

// The error-correction figure of a container read without the password, and containers
// whose metadata record was stripped, read with the record their pixels give.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "codec_support/appending_sink.hpp"
#include "codec_support/whole_container.hpp"
#include "codec_support/whole_parity.hpp"
#include "common/error_kind_of.hpp"
#include "common/text_bytes.hpp"
#include "container/container_format.hpp"
#include "container/container_health.hpp"
#include "container/container_layout.hpp"
#include "container/container_reader.hpp"
#include "container/container_repair.hpp"
#include "container/png/png_reader.hpp"
#include "container/record_recovery.hpp"
#include "container/xz/xz_codec.hpp"
#include "fixtures/png_fixtures.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

using test::PngKind;
using test::TempDir;

// The container's pixels, for a test to change and write again.
struct Pixels {
    Bytes rgb;
    unsigned width = 0, height = 0;
    std::string record;
};

Pixels pixels_of(const fs::path& png) {
    const DecodedPng image = read_png_rgb(png, PNG_METADATA_KEY);
    return {image.rgb, image.width, image.height, image.text.value_or("")};
}

void write_pixels(const fs::path& png, const Pixels& p, bool with_record = true,
                  PngKind kind = PngKind::Rgb) {
    std::vector<test::TextChunk> texts;
    if (with_record) texts.push_back({"Halvaren", p.record});
    test::write_png(png, p.rgb, p.width, p.height, kind, texts);
}

// `errors` wrong bytes in each of `count` codewords, every `stride`-th from `first`.
void damage(Pixels& p, std::size_t first, std::size_t count, std::size_t errors,
            std::size_t stride = 1) {
    for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t j = 0; j < errors; ++j) {
            p.rgb[(first + k * stride) * 255 + j * 13 % 255] ^= 0x5a;
        }
    }
}

struct Read {
    Bytes data;
    StreamedContainer container;
};

Read read_recovering(const fs::path& png) {
    Read read;
    AppendingSink sink(read.data);
    std::ostringstream out;
    read.container = stream_binary_from_png(png, sink, out, {}, ParityCheck::every_codeword,
                                            MissingRecord::recover);
    return read;
}

class ContainerHealthTest : public ::testing::Test {
  protected:
    TempDir dir_;
    const Bytes data_ = test::random_bytes(300000, 7);  // 1,346 codewords
    fs::path sealed() {
        save_binary_as_png(data_, dir_ / "c.png", "pdf");
        return dir_ / "c.png";
    }
};

TEST_F(ContainerHealthTest, FiguresForIntactRepairedAndBeyondRepair) {
    const fs::path png = sealed();
    const ContainerHealth intact = survey_container_health(png);
    EXPECT_EQ(health_text(intact), "1,346 codewords intact");
    EXPECT_FALSE(intact.damaged());
    // The figure of an intact reading needs no survey, and says the same.
    EXPECT_EQ(health_text(intact_health(read_png_metadata(png))), health_text(intact));

    Pixels p = pixels_of(png);
    damage(p, 10, 37, 9, 3);
    damage(p, 400, 1, 16);
    write_pixels(dir_ / "d.png", p);
    const ContainerHealth repaired = survey_container_health(dir_ / "d.png");
    EXPECT_TRUE(repaired.repairable());
    EXPECT_EQ(health_text(repaired),
              "38 codewords repaired; the worst used 16 of 16 correctable bytes");

    damage(p, 700, 2, 17, 100);
    write_pixels(dir_ / "b.png", p);
    const ContainerHealth beyond = survey_container_health(dir_ / "b.png");
    EXPECT_FALSE(beyond.repairable());
    EXPECT_FALSE(beyond.changed_throughout());
    // 339 pixels a row: codeword 701 starts at pixel byte 178,500, in row 176.
    EXPECT_EQ(health_text(beyond),
              "2 codewords damaged beyond repair (codeword 701 of 1,346 at image row 176, "
              "codeword 801 of 1,346 at image row 201); 38 codewords repaired; the worst used "
              "16 of 16 correctable bytes");
    EXPECT_EQ(health_after_failure(dir_ / "b.png")->beyond_repair, 2u);
}

TEST_F(ContainerHealthTest, ReadingsThatCorrectNothingAreNotSurveyed) {
    const fs::path png = sealed();
    StreamedContainer read;
    read.record = read_png_metadata(png);
    // A file gone since the reading cannot be surveyed: the figure comes from the record.
    fs::remove(png);
    EXPECT_EQ(health_text(health_after_reading(png, read)), "1,346 codewords intact");
    Json older = read.record.stored();
    older["encoder"] = "Halvaren PNG v2";
    read.record = older;
    EXPECT_EQ(health_text(health_after_reading(png, read)),
              "no error-correction data (an older container version)");
}

// Lengths where the last codeword is full, holds one data byte, or ends in parity bytes
// that happen to be zero, in every image kind an optimiser may write.
TEST_F(ContainerHealthTest, StrippedRecordIsRecoveredFromThePixels) {
    for (const std::size_t size : {0, 1, 180, 222, 223, 224, 1000, 70000}) {
        const Bytes data = test::random_bytes(size, static_cast<unsigned>(size) + 1);
        const Json written = save_binary_as_png(data, dir_ / "c.png", "pdf");
        for (const PngKind kind : {PngKind::Rgb, PngKind::InterlacedRgb, PngKind::Rgba}) {
            write_pixels(dir_ / "s.png", pixels_of(dir_ / "c.png"), false, kind);
            const Read read = read_recovering(dir_ / "s.png");
            EXPECT_EQ(read.data, data) << size;
            EXPECT_TRUE(read.container.record_recovered);
            EXPECT_EQ(read.container.record.stored()["protected_length"],
                      written["protected_length"]);
            EXPECT_EQ(read.container.record.stored()["compressed_length"],
                      written["compressed_length"]);
            EXPECT_EQ(read.container.record.stored()["text_metadata"], "");
            EXPECT_EQ(read.container.record.stored()["encoder"], "Halvaren PNG v3");
            EXPECT_TRUE(survey_container_health(dir_ / "s.png").record_missing);
        }
        // Only a reader that is asked to recovers: the others say the record is missing.
        std::ostringstream out;
        EXPECT_THROW(
            {
                try {
                    load_binary_from_png(dir_ / "s.png", out);
                } catch (const Error& e) {
                    EXPECT_STREQ(e.what(), "PNGメタデータが見つかりません");
                    throw;
                }
            },
            Error);
    }
}

TEST_F(ContainerHealthTest, StrippedRecordOfAStreamWithoutParity) {
    const Bytes stream = xz_compress(data_);
    const ImageSize size = image_size_for(stream.size());
    Pixels p{Bytes(std::size_t{size.width} * size.height * 3, 0), size.width, size.height, ""};
    std::copy(stream.begin(), stream.end(), p.rgb.begin());
    write_pixels(dir_ / "v2.png", p, false);
    const Read read = read_recovering(dir_ / "v2.png");
    EXPECT_EQ(read.data, data_);
    EXPECT_EQ(read.container.record.stored()["encoder"], "Halvaren PNG v2");
    EXPECT_EQ(read.container.record.stored()["protected_length"], stream.size());
}

TEST_F(ContainerHealthTest, StrippedAndDamagedIsRepaired) {
    Pixels p = pixels_of(sealed());
    damage(p, 3, 5, 10);
    damage(p, 1345, 1, 10);  // the last codeword too
    write_pixels(dir_ / "s.png", p, false);
    EXPECT_EQ(read_recovering(dir_ / "s.png").data, data_);
}

TEST_F(ContainerHealthTest, ImagesThatHoldNoContainerStayRefused) {
    const Bytes noise = test::random_bytes(90 * 90 * 3, 3);
    test::write_png(dir_ / "photo.png", noise, 90, 90, PngKind::Rgb, {});
    EXPECT_EQ(test::error_kind_of([&] { read_recovering(dir_ / "photo.png"); }),
              ErrorKind::not_a_container);

    // A container converted to JPEG, or to JPEG and back: its pixels changed throughout.
    write_file_atomic(dir_ / "c.jpg", to_bytes("\xFF\xD8\xFF\xE0 not more of a JPEG"));
    Pixels p = pixels_of(sealed());
    for (std::size_t i = 0; i < p.rgb.size(); ++i) p.rgb[i] ^= static_cast<std::uint8_t>(i % 7 + 1);
    write_pixels(dir_ / "back.png", p, true);
    write_pixels(dir_ / "stripped.png", p, false);
    for (const char* name : {"c.jpg", "back.png", "stripped.png"}) {
        try {
            read_recovering(dir_ / name);
            ADD_FAILURE() << name << " was read";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("the image was converted to a lossy format "
                                                 "(such as JPEG), which changed its pixels; the "
                                                 "container cannot be recovered"),
                      std::string::npos)
                << name << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace quorb

namespace quorb {
namespace {

TEST_F(ContainerHealthTest, RepairGivesTheContainerAsItWasWritten) {
    const fs::path png = sealed();
    const Bytes original = read_file(png);
    EXPECT_FALSE(repair_container(png).written);

    // Damage in pixels (the file written anew, as a tool would) and in the file's bytes
    // themselves, where the chunk's CRC-32 then differs.
    Pixels p = pixels_of(png);
    damage(p, 10, 37, 9, 3);
    write_pixels(dir_ / "d.png", p);
    Bytes damaged = read_file(dir_ / "d.png");
    const std::size_t idat = as_text(damaged).find("IDAT");
    // The first deflate block is stored: its rows are the file's bytes. libpng picks each
    // row's filter from its content; a changed byte stays one wrong pixel byte where its
    // row is filtered with None (or with Sub, for the row's last byte) and the next row
    // does not predict from it (None or Sub).
    const std::size_t rows = idat + 4 + 2 + 5;
    const std::size_t stride = 1 + std::size_t{3} * p.width;
    const auto own_row_only = [&](std::size_t row) { return damaged.at(rows + row * stride) <= 1; };
    std::size_t row = 0;
    while (!own_row_only(row) || !own_row_only(row + 1)) ++row;
    ASSERT_LT((row + 2) * stride, 8192u) << "within the first IDAT chunk and stored block";
    const std::size_t column = damaged[rows + row * stride] == 0 ? 600 : stride - 2;
    damaged[rows + row * stride + 1 + column] ^= 0x33;
    write_file_atomic(dir_ / "d.png", damaged);
    // The codeword it lies in is one the pixels' damage left intact.
    const std::size_t codeword = (row * (stride - 1) + column) / 255;
    ASSERT_TRUE(codeword < 10 || (codeword - 10) % 3 != 0 || codeword >= 10 + 3 * 37);

    const RepairOutcome outcome = repair_container(dir_ / "d.png");
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(health_text(outcome.found),
              "38 codewords repaired; the worst used 9 of 16 correctable bytes; bytes of the PNG "
              "structure around the pixels were damaged");
    EXPECT_EQ(read_file(dir_ / "d.png"), original);
    EXPECT_FALSE(survey_container_health(dir_ / "d.png").damaged());

    // Only a chunk's CRC-32 changed: the pixels read as they were, the file is still mended.
    Bytes crc_only = original;
    crc_only[as_text(crc_only).find("IEND") - 5] ^= 0x01;  // the last IDAT's CRC
    write_file_atomic(dir_ / "crc.png", crc_only);
    const ContainerHealth crc = survey_container_health(dir_ / "crc.png");
    EXPECT_TRUE(crc.repairable());
    EXPECT_EQ(health_text(crc),
              "1,346 codewords intact; bytes of the PNG structure around the pixels were damaged");
    EXPECT_TRUE(repair_container(dir_ / "crc.png").written);
    EXPECT_EQ(read_file(dir_ / "crc.png"), original);

    // A damaged chunk length stops libpng: the pixels are rebuilt from the file's layout.
    Bytes structure = original;
    structure[as_text(structure).find("IEND") - 1] ^= 0x01;
    write_file_atomic(dir_ / "iend.png", structure);
    EXPECT_TRUE(survey_container_health(dir_ / "iend.png").image_rebuilt);
    EXPECT_TRUE(repair_container(dir_ / "iend.png").written);
    EXPECT_EQ(read_file(dir_ / "iend.png"), original);
}

TEST_F(ContainerHealthTest, RepairLeavesWhatItCannotRepairUntouched) {
    Pixels p = pixels_of(sealed());
    damage(p, 10, 2, 17);
    write_pixels(dir_ / "b.png", p);
    write_pixels(dir_ / "s.png", pixels_of(dir_ / "c.png"), false);
    for (const char* name : {"b.png", "s.png"}) {
        const Bytes before = read_file(dir_ / name);
        try {
            repair_container(dir_ / name);
            ADD_FAILURE() << name << " was repaired";
        } catch (const Error& e) {
            const std::string why = e.what();
            EXPECT_TRUE(why.find("2 codewords damaged beyond repair (codeword 11 of 1,346") !=
                            std::string::npos ||
                        why.find("it has no metadata record") != std::string::npos)
                << why;
        }
        EXPECT_EQ(read_file(dir_ / name), before) << name;
    }
}

}  // namespace
}  // namespace quorb

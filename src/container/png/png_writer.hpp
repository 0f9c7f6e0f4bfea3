#pragma once
// libpng boundary, writing: an 8-bit RGB image with one text chunk, written to a file
// row by row, so that the rows may come from a stream.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

namespace quorb {

// Size of every IDAT chunk the writer makes but the last; the salvage reader relies on it.
inline constexpr std::size_t kIdatChunkBytes = 1u << 20;

// Writes IHDR, one text chunk (tEXt when the UTF-8 text maps to ISO-8859-1, else
// iTXt), IDAT (stored deflate, filter None) and IEND. `path` names the file in errors.
class PngRowWriter {
  public:
    PngRowWriter(std::FILE* file, const std::filesystem::path& path, std::uint32_t width,
                 std::uint32_t height, std::string_view keyword, std::string_view text);
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    // The next `count` rows, held one after another at `rows`.
    void write_rows(const std::uint8_t* rows, std::uint32_t count);
    // Ends the image; call after its last row.
    void finish();

  private:
    class State;
    std::unique_ptr<State> state_;
    std::size_t stride_;
};

}  // namespace quorb

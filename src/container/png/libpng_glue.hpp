#pragma once
// What the PNG reader and writer share at the libpng boundary: error callbacks that
// record the message and jump back, and the file or memory that libpng's I/O reaches.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "container/png/png_chunk_crc.hpp"
#include "support/bytes.hpp"
#include "support/error.hpp"

namespace quorb::libpng {

inline constexpr png_uint_32 kMaxSide = 0x7fffffff;  // the PNG format's own limit

// libpng reports errors through longjmp. Every libpng call is made directly from a
// function that has set the jump buffer and holds no object needing destruction
// between setjmp and the call; after the jump it throws the recorded message.
struct ErrorState {
    std::string message;
    int file_errno = 0;  // set when the file system failed
};

// Callbacks for png_create_*_struct with an ErrorState as the error pointer.
void on_error(png_structp png, png_const_charp message);
void on_warning(png_structp png, png_const_charp message);

// "<action> '<path>': <reason>"; a failure of the file system itself has `file_kind`.
[[noreturn]] void throw_error(const ErrorState& state, const char* action,
                              const std::filesystem::path& path, ErrorKind file_kind);

// What libpng's read and write callbacks reach through the io pointer: a file, or
// (file == nullptr) bytes in memory.
struct FileIo {
    std::FILE* file;
    ErrorState* errors;
    ByteView memory{};
    std::size_t memory_pos = 0;
    PngChunkCrcTally* crc = nullptr;  // told every byte read, when set
};

void read_from(png_structp png, png_bytep data, std::size_t length);
void write_to(png_structp png, png_bytep data, std::size_t length);
void flush_nothing(png_structp png);

}  // namespace quorb::libpng

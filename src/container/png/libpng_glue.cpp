/*
 * Connects libpng's error, read and write callbacks to C files, memory buffers and exceptions. A
 * failing read or write stores errno where there is one and calls png_error; on_error keeps the
 * message and jumps out, after which throw_error can turn the recorded state into an Error.
 */
#include "container/png/libpng_glue.hpp"

#include <cerrno>
#include <cstring>

#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/paths.hpp"

namespace quorb::libpng {

void on_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    if (state->message.empty()) state->message = message ? message : "PNG error";
    // libpng requires that an error handler never return to it.
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}  // operations never print

void throw_error(const ErrorState& state, const char* action, const std::filesystem::path& path,
                 ErrorKind file_kind) {
    // A stored errno takes precedence over libpng's message; a truncated file leaves it 0.
    if (state.file_errno != 0) {
        throw Error(file_error_message(action, path, state.file_errno), file_kind);
    }
    throw Error(file_failure_text(action, path_to_utf8(path), state.message));
}

void read_from(png_structp png, png_bytep data, std::size_t length) {
    auto* source = static_cast<FileIo*>(png_get_io_ptr(png));
    if (!source->file) {
        // Comparing with the bytes left avoids the overflow that memory_pos + length could have.
        if (source->memory.size() - source->memory_pos < length) {
            png_error(png, "PNG file is truncated");
        }
        std::memcpy(data, source->memory.data() + source->memory_pos, length);
        source->memory_pos += length;
    } else if (std::fread(data, 1, length, source->file) != length) {
        if (std::ferror(source->file)) {
            source->errors->file_errno = errno;
            png_error(png, "Read error");
        }
        png_error(png, "PNG file is truncated");
    }
    // Reached only after a full read, since png_error does not return.
    if (source->crc) source->crc->take(data, length);
}

void write_to(png_structp png, png_bytep data, std::size_t length) {
    auto* sink = static_cast<FileIo*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, sink->file) != length) {
        sink->errors->file_errno = errno;
        png_error(png, "Write error");
    }
}

void flush_nothing(png_structp) {}  // the file is flushed when it is committed

}  // namespace quorb::libpng

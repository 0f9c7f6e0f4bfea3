/*
 * Opens one file and hands its bytes out in order into the caller's buffers, throwing an Error
 * with the system's reason when opening or reading fails.
 */
#include "support/file_reader.hpp"

#include <cerrno>
#include <system_error>

#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/platform/files.hpp"

namespace fs = std::filesystem;

namespace quorb {

FileReader::FileReader(const fs::path& path) : path_(path), file_(nullptr, std::fclose) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw Error(file_error_message("Cannot read", path, EISDIR));
    file_.reset(open_file(path, "rb"));
    if (!file_) throw Error(file_error_message("Cannot read", path, errno));
    const auto size = fs::file_size(path, ec);
    // A size that cannot be determined is no error; size_ just stays empty.
    if (!ec) size_ = size;
}

std::size_t FileReader::read(std::span<std::uint8_t> out) {
    const std::size_t got = std::fread(out.data(), 1, out.size(), file_.get());
    // A short count alone is the normal end of the file.
    if (got < out.size() && std::ferror(file_.get())) {
        throw Error(file_error_message("Cannot read", path_, errno));
    }
    return got;
}

}  // namespace quorb

#include "file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

#include "error.hpp"
#include "huge_pages.hpp"
#include "live_temporaries.hpp"
#include "memory_exhaustion.hpp"
#include "paths.hpp"
#include "platform_fs.hpp"

namespace fs = std::filesystem;

namespace quorb {

std::string file_error_message(const char* action, const fs::path& path, int error_number) {
    return std::string(action) + " '" + path_to_utf8(path) +
           "': " + std::generic_category().message(error_number);
}

Bytes read_file(const fs::path& path, std::size_t head_room, std::size_t tail_room,
                const Progress& progress) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw Error(file_error_message("Cannot read", path, EISDIR));
    std::FILE* raw = open_file(path, "rb");
    if (!raw) throw Error(file_error_message("Cannot read", path, errno));
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(raw, std::fclose);

    const auto size = fs::file_size(path, ec);
    Bytes data;
    // A file larger than the memory left is an error naming it, not a bare bad_alloc.
    reporting_memory_exhaustion("Cannot read", path,
                                [&] { data.reserve(head_room + (ec ? 0 : size) + tail_room); });
    prefer_huge_pages(data);
    data.resize(head_room);
    // Read until end of file rather than trusting the size: the file may change.
    // Chunks fill the reserved capacity, so that a file of the expected size is never
    // copied into a larger buffer; one byte read past it tells whether the file grew.
    const std::uint64_t total = ec ? 0 : size;
    for (;;) {
        progress.step(phase::read_file, data.size() - head_room, total);
        const std::size_t old = data.size();
        const std::size_t room = data.capacity() - old;
        if (room == 0) {
            const int c = std::fgetc(file.get());
            if (c == EOF) break;
            data.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        const std::size_t chunk = std::min<std::size_t>(room, kProgressStepBytes);
        data.resize(old + chunk);
        const std::size_t got = std::fread(data.data() + old, 1, chunk, file.get());
        data.resize(old + got);
        if (got < chunk) break;
    }
    if (std::ferror(file.get())) throw Error(file_error_message("Cannot read", path, errno));
    const std::uint64_t read = data.size() - head_room;
    progress.step(phase::read_file, read, read);
    return data;
}

namespace {

// Short, so that it fits wherever the target's own name fits; hidden on POSIX.
fs::path temporary_name_in(const fs::path& folder, unsigned random_number) {
    char name[32];
    std::snprintf(name, sizeof name, ".quorb-%08x.tmp", random_number);
    return folder / name;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const fs::path& target, NewFileAccess access)
    : target_(target), access_(access) {
    std::error_code ec;
    // What is at the name itself counts: a link there is replaced, not followed.
    if (fs::is_directory(fs::symlink_status(target_, ec))) {
        throw Error(file_error_message("Cannot write", target_, EISDIR));
    }
    const fs::path folder = target_.parent_path();
    std::random_device random;
    // Created and registered in one step: an interrupt cannot leave it unregistered.
    const auto create_and_register = [&] {
        file_ = create_private_file(temp_);
        if (file_) temp_ticket_ = remember_temporary_file(temp_);
    };
    for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
        temp_ = temporary_name_in(folder, static_cast<unsigned>(random()));
        with_termination_signals_held(create_and_register);
        if (!file_ && errno != EEXIST) break;
    }
    if (!file_) throw Error(file_error_message("Cannot write", target_, errno));
}

AtomicFileWriter::~AtomicFileWriter() {
    if (file_) std::fclose(file_);
    if (!committed_) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
    forget_temporary_file(temp_ticket_);
}

void AtomicFileWriter::write(ByteView data) {
    if (data.empty()) return;
    if (std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
        throw Error(file_error_message("Cannot write", target_, errno));
    }
}

void AtomicFileWriter::commit() {
    std::error_code ec;
    const auto old_status = fs::symlink_status(target_, ec);
    fs::perms final_permissions = new_file_permissions();
    if (access_ == NewFileAccess::owner_only) {
        final_permissions = fs::perms::owner_read | fs::perms::owner_write;
    } else if (!ec && fs::is_regular_file(old_status)) {
        final_permissions = old_status.permissions();
    }
    const bool flushed = std::fflush(file_) == 0 && sync_file(file_) &&
                         set_file_permissions(file_, final_permissions);
    const int flush_error = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) throw Error(file_error_message("Cannot write", target_, flush_error));

    fs::rename(temp_, target_, ec);
    if (ec) {
        throw Error("Cannot write '" + path_to_utf8(target_) + "': " + ec.message());
    }
    committed_ = true;
}

void AtomicFileWriter::retarget(const fs::path& target) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(target, ec))) {
        throw Error(file_error_message("Cannot write", target, EISDIR));
    }
    target_ = target;
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    FileStamp stamp;
    stamp.size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    stamp.modified = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return stamp;
}

void write_file_atomic(const fs::path& target, ByteView data, const Progress& progress,
                       NewFileAccess access) {
    AtomicFileWriter writer(target, access);
    for (std::size_t done = 0; done < data.size(); done += kProgressStepBytes) {
        progress.step(phase::write_file, done, data.size());
        writer.write(
            data.subspan(done, std::min<std::size_t>(kProgressStepBytes, data.size() - done)));
    }
    progress.step(phase::write_file, data.size(), data.size());
    writer.commit();
}

}  // namespace quorb

/*
 * Loads whole files into one buffer and replaces files by way of a temporary one. Data to be
 * written passes through write(), which also counts it for the pacer, so that device writing
 * starts early. commit() then runs in a fixed order: it waits for the flushes, sets permissions,
 * checks the target and renames. Every failure before the rename throws and leaves the target
 * alone. System failures become an Error that names the file and carries the errno text.
 */
#include "file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "background_flush.hpp"
#include "error.hpp"
#include "huge_pages.hpp"
#include "memory_exhaustion.hpp"
#include "paths.hpp"

namespace fs = std::filesystem;

namespace quorb {

// The error number comes by value, so callers read errno before the path conversion here can
// change it.
std::string file_error_message(const char* action, const fs::path& path, int error_number) {
    return file_failure_text(action, path_to_utf8(path),
                             std::generic_category().message(error_number));
}

Bytes read_file(const fs::path& path, std::size_t head_room, std::size_t tail_room,
                const Progress& progress) {
    std::error_code ec;
    // On some systems a folder opens like a file and fails only at the first read, so it is turned
    // away by name here.
    if (fs::is_directory(path, ec)) {
        throw Error(file_error_message("Cannot read", path, EISDIR), ErrorKind::file_access);
    }
    std::FILE* raw = open_file(path, "rb");
    if (!raw) throw Error(file_error_message("Cannot read", path, errno), ErrorKind::file_access);
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(raw, std::fclose);

    // On failure file_size() gives the largest possible value, so `size` counts only while `ec` is
    // clear. Otherwise nothing is reserved for the content and the loop grows the buffer as it
    // reads.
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
        // The buffer is exactly full. For an unchanged 10-byte file without tail room, the first
        // pass reads 10 bytes and this one meets the end. If the file grew, push_back() enlarges
        // the capacity and the next pass reads in chunks again.
        if (room == 0) {
            const int c = std::fgetc(file.get());
            if (c == EOF) break;
            data.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        const std::size_t chunk = std::min<std::size_t>(room, kProgressStepBytes);
        // Stays within the capacity, so nothing moves, and Bytes leaves the new elements unzeroed.
        // The second resize cuts off what fread() did not fill.
        data.resize(old + chunk);
        const std::size_t got = std::fread(data.data() + old, 1, chunk, file.get());
        data.resize(old + got);
        if (got < chunk) break;
    }
    // A short read means either end of file or an error; only ferror() tells them apart.
    if (std::ferror(file.get())) {
        throw Error(file_error_message("Cannot read", path, errno), ErrorKind::file_access);
    }
    const std::uint64_t read = data.size() - head_room;
    progress.step(phase::read_file, read, read);
    return data;
}

AtomicFileWriter::AtomicFileWriter(const fs::path& target, NewFileAccess access)
    : target_(target), access_(access) {
    std::error_code ec;
    // What is at the name itself counts: a link there is replaced, not followed.
    if (fs::is_directory(fs::symlink_status(target_, ec))) {
        throw Error(file_error_message("Cannot write", target_, EISDIR), ErrorKind::local_output);
    }
    file_ = std::make_unique<PendingFile>(target_.parent_path());
    if (!file_->is_open()) {
        throw Error(file_error_message("Cannot write", target_, errno), ErrorKind::local_output);
    }
}

AtomicFileWriter::~AtomicFileWriter() = default;

// Defined here because the header only declares BackgroundFlush, and unique_ptr needs the whole
// type to destroy it.
WritebackPacer::WritebackPacer() = default;
WritebackPacer::~WritebackPacer() = default;

void WritebackPacer::wrote(std::FILE* file, std::size_t bytes) {
    constexpr std::uint64_t kStep = std::uint64_t{8} << 20;
    constexpr std::uint64_t kFlushStep = std::uint64_t{128} << 20;
    written_ += bytes;
    // With writes of 1 MiB, every eighth call gets past this line, and the call that reaches 128
    // MiB also asks for a flush. Smaller files never create a BackgroundFlush.
    if (written_ - started_ < kStep) return;
    start_writeback(file, started_, 0);
    started_ = written_;
    if (written_ - flushed_ < kFlushStep || !can_start_writeback()) return;
    if (!flush_) flush_ = std::make_unique<BackgroundFlush>(file);
    flush_->request();
    flushed_ = written_;
}

void WritebackPacer::finish(const fs::path& path) {
    if (!flush_) return;
    const int error = flush_->finish();
    if (error != 0) {
        throw Error(file_error_message("Cannot write", path, error), ErrorKind::local_output);
    }
}

// Bytes put into file() directly are not counted by the pacer.
void AtomicFileWriter::write(ByteView data) {
    if (data.empty()) return;
    if (std::fwrite(data.data(), 1, data.size(), file()) != data.size()) {
        throw Error(file_error_message("Cannot write", target_, errno), ErrorKind::local_output);
    }
    writeback_.wrote(file(), data.size());
}

void AtomicFileWriter::commit() {
    writeback_.finish(target_);
    std::error_code ec;
    const auto old_status = fs::symlink_status(target_, ec);
    fs::perms final_permissions = new_file_permissions();
    if (access_ == NewFileAccess::owner_only) {
        final_permissions = fs::perms::owner_read | fs::perms::owner_write;
    } else if (!ec && fs::is_regular_file(old_status)) {
        // Only a regular file passes its permissions on; a link at the target does not, so its
        // replacement gets those of a new file.
        final_permissions = old_status.permissions();
    }
    if (!set_file_permissions(file(), final_permissions)) {
        throw Error(file_error_message("Cannot write", target_, errno), ErrorKind::local_output);
    }
    // As late as can be: another program that does not honour the lock (or one that
    // could not lock) may have replaced the target since it was read.
    if (check_target_ && file_stamp(target_) != expected_) {
        throw Error(changed_meanwhile_text(target_), ErrorKind::target_changed);
    }
    if (!file_->commit(target_)) {
        throw Error(file_error_message("Cannot write", target_, errno), ErrorKind::local_output);
    }
    // The rename has happened, so the kind tells callers that the target already holds the new
    // content.
    if (!file_->late_failure().empty()) {
        throw Error("'" + path_to_utf8(target_) + "' was written, but " + file_->late_failure(),
                    ErrorKind::late_failure);
    }
}

// The flag is separate because nullopt is itself an expectation: commit() then refuses if a
// regular file has appeared.
void AtomicFileWriter::replace_only(const std::optional<FileIdentity>& expected) {
    check_target_ = true;
    expected_ = expected;
}

std::string changed_meanwhile_text(const fs::path& path) {
    return "'" + path_to_utf8(path) + "' was changed by another program meanwhile";
}

// Only the name changes. The temporary file stays in the first target's folder, and an expectation
// set by replace_only() is now compared with what is at the new name.
void AtomicFileWriter::retarget(const fs::path& target) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(target, ec))) {
        throw Error(file_error_message("Cannot write", target, EISDIR), ErrorKind::local_output);
    }
    target_ = target;
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
    return identify_file(path);
}

void write_file_atomic(const fs::path& target, ByteView data, const Progress& progress,
                       NewFileAccess access) {
    AtomicFileWriter writer(target, access);
    // A step that throws on cancellation unwinds `writer` before commit(). Empty data skips the
    // loop and still commits an empty file.
    for (std::size_t done = 0; done < data.size(); done += kProgressStepBytes) {
        progress.step(phase::write_file, done, data.size());
        writer.write(
            data.subspan(done, std::min<std::size_t>(kProgressStepBytes, data.size() - done)));
    }
    progress.step(phase::write_file, data.size(), data.size());
    writer.commit();
}

}  // namespace quorb

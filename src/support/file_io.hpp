#pragma once
// Whole-file reading and crash-safe whole-file writing.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "bytes.hpp"
#include "platform/files.hpp"
#include "progress.hpp"

namespace quorb {

class BackgroundFlush;

// Reads the whole file. The result starts with head_room uninitialised bytes
// (callers that build a larger buffer around the content avoid a copy) and has
// capacity for tail_room more bytes. Throws quorb::Error with the system's reason.
// Reports phase::read_file against the size the file had when opened.
Bytes read_file(const std::filesystem::path& path, std::size_t head_room = 0,
                std::size_t tail_room = 0, const Progress& progress = {});

// Who may read a file that the writer creates.
enum class NewFileAccess {
    usual,       // read and write for everybody, less the umask
    owner_only,  // the owner alone, whatever was at the target before
};

// Starts the device's writing of a file a few MiB behind its writer and, where the
// system takes such requests, has the device flush it every so often (BackgroundFlush), so
// that the sync before the rename finds little left to write: the writing overlaps the
// work instead of following it.
class WritebackPacer {
  public:
    WritebackPacer();
    ~WritebackPacer();
    WritebackPacer(const WritebackPacer&) = delete;
    WritebackPacer& operator=(const WritebackPacer&) = delete;

    void wrote(std::FILE* file, std::size_t bytes);
    // Before the sync: waits for the flushes asked for, and throws quorb::Error naming
    // `path` when a flush failed.
    void finish(const std::filesystem::path& path);

  private:
    std::uint64_t written_ = 0;
    std::uint64_t started_ = 0;  // bytes whose writing was started
    std::uint64_t flushed_ = 0;  // bytes whose flush was asked for
    std::unique_ptr<BackgroundFlush> flush_;
};

// Writes a file through a temporary file in the target's folder that is renamed
// over the target on commit(), so the target is always either the old or the new
// file. The temporary file has no name while it is written where the system allows
// (see PendingFile), so that even a killed process leaves no partial file. It is
// readable by its owner alone until it gets its final permissions just before the
// rename: owner-only for NewFileAccess::owner_only, else those of the regular file it
// replaces, else the usual ones of a new file. A link at the target is replaced
// itself, never written through.
// Without commit() the temporary file is removed; a termination signal removes it too.
class AtomicFileWriter {
  public:
    explicit AtomicFileWriter(const std::filesystem::path& target,
                              NewFileAccess access = NewFileAccess::usual);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    std::FILE* file() { return file_->file(); }
    void write(ByteView data);
    // Renames the file into place. Throws quorb::Error of kind local_output when the
    // target was not replaced, and of kind late_failure ("'<target>' was written, but
    // ...") when it was, but a step after the rename failed.
    void commit();
    // From now on, commit() renames over the target only while it is still `expected`
    // (nullopt: nothing there), as it was when what the new file replaces was read; else
    // it throws quorb::Error of kind target_changed and leaves the target alone.
    void replace_only(const std::optional<FileIdentity>& expected);
    // Gives the file another name in the same folder, as if it had been made for it.
    void retarget(const std::filesystem::path& target);

  private:
    std::filesystem::path target_;
    NewFileAccess access_;
    std::unique_ptr<PendingFile> file_;
    WritebackPacer writeback_;
    bool check_target_ = false;
    std::optional<FileIdentity> expected_;
};

// Which file is at a path and when it last changed: enough to notice that another
// program replaced or rewrote it between two looks, also when it set the
// modification time back.
using FileStamp = FileIdentity;

// nullopt when no regular file is at `path`.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// What a writer's target must still be when it is replaced: the stamp of the file that
// was read (nullopt: nothing was there). See AtomicFileWriter::replace_only().
using ExpectedTarget = std::optional<FileStamp>;

// Reports phase::write_file; a cancelled write leaves the target as it was.
void write_file_atomic(const std::filesystem::path& target, ByteView data,
                       const Progress& progress = {}, NewFileAccess access = NewFileAccess::usual);

// "'<file>' was changed by another program meanwhile": the reason of a target_changed error.
std::string changed_meanwhile_text(const std::filesystem::path& path);

// Error text for a failed file operation, e.g. "Cannot write 'x': Permission denied".
std::string file_error_message(const char* action, const std::filesystem::path& path,
                               int error_number);

}  // namespace quorb

#pragma once
// File calls that differ between Windows and POSIX. Paths may hold any Unicode
// characters; on failure errno is set (Windows errors are mapped to the nearest errno).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

// fopen for reading or writing. Files opened for reading may be renamed over or
// deleted while they are open (Windows: FILE_SHARE_DELETE), as a seal replaces the
// very file it reads when a container is sealed in place.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Moves to an absolute offset, also beyond 2 GiB; false on failure.
bool seek_file(std::FILE* file, std::uint64_t offset);
// Reads exactly `length` bytes at `offset` straight from the system, past the stream's
// buffer, which would fill itself far beyond a few bytes; false with errno set (EIO at
// the file's end). The stream's position is then undefined: seek before reading on.
bool read_file_at(std::FILE* file, void* data, std::size_t length, std::uint64_t offset);

// Pushes written data to the storage device; false on failure with errno set.
bool sync_file(std::FILE* file);

// Asks the system to start writing the file from `offset` on (`length` bytes, 0 for all)
// to the storage device, without waiting for them; the sync before a rename then has
// little left to wait for. Does nothing where the system has no such request; a failure here
// shows at the sync.
void start_writeback(std::FILE* file, std::uint64_t offset, std::uint64_t length);
// Whether start_writeback() does anything here.
bool can_start_writeback();

// Sets the permission bits of an open file; false with errno set on failure. On
// Windows, owner read and write alone become an access list that admits the owner
// only; any other request leaves the inherited access rules.
bool set_file_permissions(std::FILE* file, std::filesystem::perms permissions);

// Whether only the file's owner may open it: no mode bits for group and others; on
// Windows an access list of its own (none inherited) that admits this user alone.
bool only_owner_may_open(const std::filesystem::path& path);

// The permissions a newly created file gets: read and write for everybody, less the
// process's umask.
std::filesystem::perms new_file_permissions();

// Renames `from` over `to` in one step, writing the change through to the disk.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file; safe to call from a signal handler.
void remove_file_in_signal_handler(const std::filesystem::path::value_type* path);

// What tells one file's content apart from another's at the same path: which file it
// is and when its content or attributes last changed. A user can set the modification
// time back, but not the change time nor the file's identity.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// nullopt when no regular file is at `path` (links followed).
std::optional<FileIdentity> identify_file(const std::filesystem::path& path);

// A new file that appears under its final name only once it is complete. While it
// is written it has no name (Linux O_TMPFILE) or is deleted by the system if the
// process ends (Windows: a pending delete until commit), so a killed process leaves
// no partial file; where neither works it is a hidden named file that a termination
// signal removes, and that its writer holds locked while it lives, so that the next
// program writing in that folder finds it abandoned and removes it
// (remove_abandoned_files). On POSIX it is readable and writable by its owner alone; on
// Windows it takes the folder's access rules.
class PendingFile {
  public:
    // Creates the file in `folder`; is_open() tells whether that worked, errno why not.
    explicit PendingFile(const std::filesystem::path& folder);
    // Without commit() the file disappears.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool is_open() const { return file_ != nullptr; }
    std::FILE* file() const { return file_; }

    // Flushes the file to the disk, renames it over `target` in one step, writes the
    // folder's new entry to the disk (POSIX: fsync of the folder; Windows: the rename is
    // written through) and closes the file. False with errno set when the target was not
    // replaced; the file is then gone. True once the file is in place, even when a later
    // step failed: late_failure() then says which.
    bool commit(const std::filesystem::path& target);

    // After a commit that put the file in place: what failed afterwards ("its folder
    // could not be written to the disk", "closing it failed"), with the system's
    // reason; empty when nothing did.
    const std::string& late_failure() const { return late_failure_; }

  private:
    void abandon() noexcept;
    // Renames the named, complete file over `target`, then closes it: it stays locked
    // until it has its final name.
    bool rename_and_close(const std::filesystem::path& target);
    // The steps after the file is in place.
    void finish_in_place();

    std::filesystem::path folder_;
    std::FILE* file_ = nullptr;
    std::filesystem::path name_;   // empty while the file has no name
    int ticket_ = -1;              // its registration for removal at a termination signal
    bool pending_delete_ = false;  // Windows: the system deletes it unless committed
    std::string late_failure_;
};

// Writes a folder's entries to the disk: 0, or the errno of the failure. 0 also where
// folders cannot be synced, and on Windows, whose renames are written through.
int sync_folder(const std::filesystem::path& folder);

// Removes the file at `path` when no one holds it locked (Windows: has it open).
void remove_if_abandoned(const std::filesystem::path& path);

// Whether `name` is one of this program's hidden temporary or lock files.
bool is_own_hidden_file_name(const std::filesystem::path& name);

// Removes this program's hidden temporary and lock files in `folder` whose writers or
// holders are gone (killed, or cut off by a power loss): no one holds them locked, or on
// Windows open. Files of other users that this user may not open stay.
void remove_abandoned_files(const std::filesystem::path& folder);

// The characters that separate a path's components in user-typed text.
std::string_view path_separators();

// The line end of text files made for the user on this system.
std::string_view native_line_end();

}  // namespace quorb

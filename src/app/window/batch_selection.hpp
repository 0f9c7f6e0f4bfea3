#pragma once
// What the user chose when the choice is more than one file: files picked together in
// the file dialog, several files dropped at once, or the files of a dropped folder.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace quorb {

// Beyond this many files a folder is refused rather than queued: a drop of the home
// folder by mistake should not start reading a whole disk.
inline constexpr std::size_t kMaxBatchFiles = 10000;

// The regular files of a folder, once without and once with its sub-folders, each in
// path order. Links to folders are not followed and unreadable sub-folders are passed
// over, so a scan always ends.
struct FolderScan {
    std::vector<std::filesystem::path> top_level;
    std::vector<std::filesystem::path> with_subfolders;
    std::uint64_t top_level_bytes = 0;
    std::uint64_t with_subfolders_bytes = 0;
    bool too_many = false;  // more than kMaxBatchFiles with its sub-folders
};

FolderScan scan_folder(const std::filesystem::path& folder);

// The question asked before a folder's sub-folders are taken in.
QString subfolder_question(const QString& folder, const FolderScan& scan);

// "12.3 MB", "512 KB", "800 B": the size a question names.
QString size_text(std::uint64_t bytes);

// The file field's text for a choice of `count` files: "N 件のファイル".
QString batch_field_text(std::size_t count);

// The file field's tool tip: the files one per line, escaped (a tool tip would draw a
// name that looks like markup), cut after the first few dozen.
QString batch_tool_tip(const std::vector<std::filesystem::path>& files);

}  // namespace quorb

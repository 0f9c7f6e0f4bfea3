/*
 * Gathers the files of a batch and words the question, field text and tool tip about them. The
 * scan walks the folder tree once and fills both of its lists, so the question can give counts and
 * sizes for either answer without a second walk. The other functions format the figures or paths
 * they are given, and none keeps state between calls.
 */
#include "app/window/batch_selection.hpp"

#include <algorithm>
#include <system_error>

#include "app/window/window_text.hpp"
#include "desktop/plain_text.hpp"
#include "support/paths.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// A tool tip longer than this would not fit on the screen.
constexpr std::size_t kToolTipLines = 40;

std::uint64_t size_of(const fs::directory_entry& entry) {
    std::error_code ec;
    const std::uintmax_t size = entry.file_size(ec);
    // An unreadable size counts as 0: the file stays in the batch and only the shown total falls
    // short.
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

FolderScan scan_folder(const fs::path& folder) {
    FolderScan scan;
    std::error_code ec;
    // An error on opening the folder or on a later step ends the walk, and what was found up to
    // then is returned.
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // is_regular_file() follows links, so a link to a file passes it and is left out by the
        // second test.
        if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
        // Tested before adding, so exactly 10000 files still pass and the next one sets the flag;
        // lists and totals then cover only part of the folder.
        if (scan.with_subfolders.size() == kMaxBatchFiles) {
            scan.too_many = true;
            break;
        }
        const std::uint64_t size = size_of(*it);
        scan.with_subfolders.push_back(it->path());
        scan.with_subfolders_bytes += size;
        if (it.depth() == 0) {
            scan.top_level.push_back(it->path());
            scan.top_level_bytes += size;
        }
    }
    std::sort(scan.top_level.begin(), scan.top_level.end());
    std::sort(scan.with_subfolders.begin(), scan.with_subfolders.end());
    return scan;
}

QString size_text(std::uint64_t bytes) {
    // The units are decimal: 12345678 gives "12.3 MB", while 999999 stays below the limit and
    // integer division cuts it to "999 KB".
    if (bytes >= 1000 * 1000) return QStringLiteral("%1 MB").arg(bytes / 1e6, 0, 'f', 1);
    if (bytes >= 1000) return QStringLiteral("%1 KB").arg(bytes / 1000);
    return QStringLiteral("%1 B").arg(bytes);
}

QString subfolder_question(const QString& folder, const FolderScan& scan) {
    return QStringLiteral(
               "フォルダ「%1」にはサブフォルダがあります。\n"
               "サブフォルダのファイルも含めますか？\n\n"
               "はい: %2 件（%3）\nいいえ: このフォルダ直下の %4 件（%5）だけ")
        .arg(folder)
        .arg(scan.with_subfolders.size())
        .arg(size_text(scan.with_subfolders_bytes))
        .arg(scan.top_level.size())
        .arg(size_text(scan.top_level_bytes));
}

QString batch_field_text(std::size_t count) {
    return QStringLiteral("%1 件のファイル").arg(count);
}

QString batch_tool_tip(const std::vector<fs::path>& files) {
    QStringList lines;
    for (std::size_t i = 0; i < files.size() && i < kToolTipLines; ++i) {
        lines << visible_text(from_utf8(path_to_utf8(files[i]))).toHtmlEscaped();
    }
    // 45 files give 40 names and a line for the other 5; exactly 40 give no such line.
    if (files.size() > kToolTipLines) {
        lines << QStringLiteral("…ほか %1 件").arg(files.size() - kToolTipLines);
    }
    // Markup of our own around the escaped names, one per line.
    return QStringLiteral("<qt>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</qt>");
}

}  // namespace quorb

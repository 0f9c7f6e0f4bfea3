/*
 * Turns the chosen files into batch items, settling for each whether it may run, is skipped with a
 * note, or first needs the user's answer about an existing output. plan_batch hands a file to
 * plan_seal or plan_unseal, and both use stored_extension to tell containers from other files. It
 * then compares the output with those claimed by earlier items. An item that passes keeps its
 * default state, waiting, and a clash does not change that state.
 */
#include "app/window/batch_plan.hpp"

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "app/window/window_text.hpp"
#include "container/container_record.hpp"
#include "sealing/operations/output_naming.hpp"
#include "support/paths.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

QString name_of(const fs::path& path) {
    return from_utf8(path_to_utf8(path.filename()));
}

// The extension a container's record says it holds; nullopt when the file is no
// container of ours.
std::optional<std::string> stored_extension(const WindowOperations& operations,
                                            const fs::path& file) {
    // Without a metadata reader no file can be recognised as a container, the same answer as for a
    // record that fails to read.
    if (!operations.read_metadata) return std::nullopt;
    try {
        return ContainerRecord(operations.read_metadata(path_to_utf8(file))).extension();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString extension_text(const std::string& extension) {
    return extension.empty() ? QStringLiteral("拡張子なし")
                             : QStringLiteral(".") + from_utf8(extension);
}

void plan_seal(BatchItem& item, const WindowOperations& operations) {
    const std::string input = path_to_utf8(item.input);
    // The name is tested first, so records are read only for files named like containers. The name
    // alone does not skip a file: an ordinary image without a readable record goes on to be
    // sealed.
    if (is_container_name(input, LetterCase::ignored) && stored_extension(operations, item.input)) {
        item.state = ItemState::skipped;
        item.note = QStringLiteral("暗号化済みのコンテナです");
        return;
    }
    try {
        item.output = seal_output_path(input);
    } catch (const std::exception& e) {
        item.state = ItemState::skipped;
        item.note = from_utf8(e.what());
        return;
    }
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link at the output still counts as
    // existing. An output that is the input itself raises no clash.
    if (!fs::exists(fs::symlink_status(item.output, ec)) || same_file(item.output, item.input)) {
        return;
    }
    const auto stored = stored_extension(operations, item.output);
    const QString output = name_of(item.output);
    if (!stored) {
        item.state = ItemState::skipped;
        item.note = QStringLiteral("出力先 %1 が既にあり、コンテナではありません").arg(output);
        return;
    }
    // The stored extension is what tells the files apart: if the input ends in txt and the
    // existing container holds a pdf, replacing it would lose another file's content, so the item
    // is skipped.
    if (*stored != last_extension(input)) {
        item.state = ItemState::skipped;
        item.note = QStringLiteral("出力先 %1 は別のファイル（%2）のコンテナです")
                        .arg(output, extension_text(*stored));
        return;
    }
    item.clash = QStringLiteral(
                     "%1 には %2 を暗号化したコンテナが既にあります。\n"
                     "置き換えると、前に暗号化した内容は失われます（履歴は引き継がれます）。")
                     .arg(output, name_of(item.input));
}

void plan_unseal(BatchItem& item, const WindowOperations& operations, const Settings& config) {
    const std::string input = path_to_utf8(item.input);
    if (!is_container_name(input)) {
        item.state = ItemState::skipped;
        item.note = QStringLiteral("復号対象は .png ファイルのみです。");
        return;
    }
    const auto stored = stored_extension(operations, item.input);
    if (!stored) {
        item.state = ItemState::skipped;
        item.note = QStringLiteral("暗号化されたコンテナではありません");
        return;
    }
    item.output = path_from_utf8(unseal_output_name(input, *stored, config.output_suffix));
    std::error_code ec;
    // With overwrite_confirm off, an existing output leaves clash empty and no question is
    // prepared.
    if (config.overwrite_confirm && fs::exists(fs::symlink_status(item.output, ec))) {
        item.clash = QStringLiteral("%1 は既にあります。復号したファイルで上書きしますか？")
                         .arg(name_of(item.output));
    }
}

}  // namespace

std::vector<BatchItem> plan_batch(BatchAction action, const std::vector<fs::path>& files,
                                  const WindowOperations& operations, const Settings& config,
                                  const Cancellation& stop) {
    std::vector<BatchItem> items;
    items.reserve(files.size());
    std::set<fs::path> outputs;  // two items must not write one file
    for (const fs::path& file : files) {
        // Checked between files, so the result can be shorter than the list of files but holds no
        // half-planned item.
        if (stop.requested()) break;
        BatchItem item;
        item.input = file;
        if (action == BatchAction::seal) {
            plan_seal(item, operations);
        } else {
            plan_unseal(item, operations, config);
        }
        // The insert both tests and claims the output, so the first file in list order wins.
        // Skipped items claim nothing. Normalising makes a/./b and a/b equal, but it works on the
        // text of the path and does not resolve links.
        if (item.state == ItemState::waiting && !item.output.empty() &&
            !outputs.insert(item.output.lexically_normal()).second) {
            item.state = ItemState::skipped;
            // The item will not run, so the user must not be asked about its output.
            item.clash.clear();
            item.note = QStringLiteral("出力先 %1 には一覧の別のファイルが書き込みます")
                            .arg(name_of(item.output));
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace quorb

#include "app/window/failure_text.hpp"

namespace quorb {
namespace {

QString lead_for(ErrorKind kind, OperationKind operation) {
    switch (kind) {
        case ErrorKind::not_a_container:
            return QStringLiteral("このファイルは暗号化コンテナではないため、読み取れません。");
        case ErrorKind::file_access:
            return QStringLiteral("ファイルを読み取れませんでした。");
        case ErrorKind::local_output:
            return QStringLiteral(
                "ファイルを書き込めませんでした（空き容量と書き込み権限を確かめてください）。");
        case ErrorKind::no_history:
            return QStringLiteral("コンテナに履歴情報が見つかりません。");
        case ErrorKind::wrong_password:
        case ErrorKind::general:
            break;
    }
    switch (operation) {
        case OperationKind::seal:
            return QStringLiteral("暗号化を完了できませんでした。");
        case OperationKind::unseal:
            return QStringLiteral("復号を完了できませんでした。");
        case OperationKind::chain_check:
        case OperationKind::listing:
            break;
    }
    return QStringLiteral("処理を完了できませんでした。");
}

}  // namespace

QString failure_dialog_text(ErrorKind kind, OperationKind operation, const QString& message) {
    // Messages that are already in Japanese (most that users meet) stand alone; the
    // others, from the file system and the libraries, are kept as the details.
    const bool japanese = !message.isEmpty() && message.front().unicode() >= 0x3000;
    if (japanese) return message;
    return lead_for(kind, operation) + QStringLiteral("\n\n詳細: ") + message;
}

}  // namespace quorb

#pragma once
// What the history check finds and what it cannot, in the windows' words: the tool tip
// of the main window's check button and of the viewer's verdict line.
#include <QString>

namespace quorb {

inline QString history_check_help() {
    return QStringLiteral(
        "履歴の各記録が自分の内容のハッシュと一つ前の記録のハッシュを持ち、最も古い記録が"
        "履歴の始まりであるかを確かめます。\n"
        "ハッシュをそのままにして記録を書き換えたり、最新の記録以外を抜いたり差し込んだりすると"
        "見つかります。\n"
        "ハッシュに秘密は使われておらず、履歴はパスワードで守られていないため、次のことは"
        "見つかりません：\n"
        "・コンテナを持つ人が履歴全体を書き換えたり記録を足したりして、ハッシュを計算し直すこと\n"
        "・最新の記録を消すこと\n"
        "・一つの記録の隣り合う項目の間で文字を移すこと（ユーザー「ann」とメモ「a review」は、"
        "ユーザー「anna」とメモ「 review」と同じハッシュになります）");
}

}  // namespace quorb

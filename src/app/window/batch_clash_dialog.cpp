/*
 * Shows a modal question for one clash and turns the clicked button and the check box into a
 * ClashAnswer.
 */
#include "app/window/batch_clash_dialog.hpp"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include "desktop/plain_text.hpp"

namespace quorb {

ClashAnswer ask_about_clash(const QString& text, std::size_t remaining, QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("ファイルが既に存在します"), text,
                    QMessageBox::NoButton, parent);
    make_plain(box);
    QPushButton* replace = box.addButton(QStringLiteral("置き換える(&R)"), QMessageBox::YesRole);
    QPushButton* skip = box.addButton(QStringLiteral("スキップ(&S)"), QMessageBox::NoRole);
    QPushButton* cancel =
        box.addButton(QStringLiteral("一括処理をやめる"), QMessageBox::RejectRole);
    box.setDefaultButton(skip);  // nothing is replaced by a hasty Enter
    box.setEscapeButton(cancel);
    QCheckBox* to_all = nullptr;
    // With `remaining` at 1 no clash follows, so the check box is left out; with 4 it offers to
    // answer the other 3 the same way.
    if (remaining > 1) {
        to_all = new QCheckBox(
            QStringLiteral("残りの %1 件にも同じように答える(&A)").arg(remaining - 1), &box);
        box.setCheckBox(to_all);
    }
    box.exec();
    ClashAnswer answer;
    // No clicked button counts as cancelling. Skipping is the answer with both `cancel` and
    // `replace` false, and `to_all` may be set even on a cancelled one, so test `cancel` first.
    answer.cancel = box.clickedButton() == cancel || box.clickedButton() == nullptr;
    answer.replace = box.clickedButton() == replace;
    answer.to_all = to_all != nullptr && to_all->isChecked();
    return answer;
}

}  // namespace quorb

/*
 * Builds a modal box from a finished summary and returns once the user closes it. The headline and
 * list are shown as given, and two extra buttons copy that text or open the batch's folder while
 * the box stays up. The child widgets belong to the box, which lives on the stack, and go with it.
 */
#include "app/window/batch_summary_dialog.hpp"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

#include "app/window/batch_summary.hpp"
#include "app/window/window_style.hpp"

namespace quorb {

void show_batch_summary(const BatchSummary& summary, QWidget* parent) {
    QDialog box(parent);
    box.setObjectName(QStringLiteral("batch_summary"));
    box.setWindowTitle(QStringLiteral("完了"));
    box.resize(560, 380);
    auto* layout = new QVBoxLayout(&box);

    auto* headline = new QLabel(summary.headline, &box);
    headline->setTextFormat(Qt::PlainText);
    set_named_style(*headline, "Field.TLabel");
    layout->addWidget(headline);
    if (!summary.deletion.isEmpty()) {
        auto* deletion = new QLabel(summary.deletion, &box);
        deletion->setTextFormat(Qt::PlainText);
        deletion->setWordWrap(true);
        layout->addWidget(deletion);
    }

    auto* list = new QPlainTextEdit(&box);
    list->setObjectName(QStringLiteral("batch_summary_list"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setPlainText(summary.list);
    // Columns as wide as the longest name, and the state's word, need.
    int widest = 0;
    for (const QString& line : summary.list.split(QLatin1Char('\n'))) {
        widest = std::max(widest, list->fontMetrics().horizontalAdvance(line.section('\t', 0, 0)));
    }
    // Capped so that one long name can't push the states far to the right: a widest name of 200
    // pixels gives a tab distance of 216, one of 500 gives 336.
    list->setTabStopDistance(std::min(widest, 320) + 16);
    layout->addWidget(list, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &box);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("閉じる"));
    QPushButton* copy =
        buttons->addButton(QStringLiteral("一覧をコピー(&C)"), QDialogButtonBox::ActionRole);
    QPushButton* open =
        buttons->addButton(QStringLiteral("フォルダを開く(&F)"), QDialogButtonBox::ActionRole);
    // The folder is empty when the files share none, for instance with inputs on two Windows
    // drives.
    open->setEnabled(!summary.folder.isEmpty());
    // Both handlers hold a reference to the caller's summary, which works because exec() below
    // keeps this call from returning while they can run.
    QObject::connect(copy, &QPushButton::clicked, &box, [&summary] {
        QApplication::clipboard()->setText(summary.headline + QLatin1Char('\n') + summary.list);
    });
    QObject::connect(open, &QPushButton::clicked, &box, [&summary] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(summary.folder));
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    // Buttons in a Qt dialog are auto-default, so Enter could otherwise copy the list or open the
    // folder unasked.
    for (QPushButton* push : {copy, open}) push->setAutoDefault(false);
    layout->addWidget(buttons);
    box.exec();
}

}  // namespace quorb

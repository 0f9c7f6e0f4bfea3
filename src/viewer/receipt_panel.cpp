/*
 * Builds the receipt rows and ties them to one stored history. show_history keeps a copy of the
 * facts, writes the receipt made from them and shows the finding it was handed; check_pasted later
 * holds the same facts against the pasted text. Both report through say, so a newer message
 * replaces the one before it. Empty facts_.hashes mean there is nothing to check, which is the
 * state clear restores and the constructor starts in.
 */
#include "viewer/receipt_panel.hpp"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <exception>

namespace quorb {
namespace {

const char* const kGood = "#1a7f37";
const char* const kBad = "#b42318";
const char* const kQuiet = "#667085";

QString u(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

QString this_pc_receipt_line(const ReceiptFinding& finding) {
    // The unknown case has its own wording, and say picks the quiet colour by the opening words of
    // this line, so the two texts must change together.
    if (finding.kind == ReceiptFinding::Kind::unknown) {
        return QStringLiteral("受領証：この PC はこの履歴をまだ見ていません");
    }
    return QStringLiteral("受領証：") + u(finding_words(finding, ReceiptSource::this_pc));
}

// The widgets are children of panel_, so Qt deletes them with it. The connections also end with
// panel_, not with this object, which must therefore live as long as the widgets can send signals.
ReceiptPanel::ReceiptPanel(QWidget* panel) : panel_(panel) {
    panel_->setObjectName(QStringLiteral("receipt_panel"));
    auto* grid = new QGridLayout(panel_);
    grid->setContentsMargins(0, 0, 0, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    auto* receipt_label = new QLabel(QStringLiteral("この履歴の受領証"), panel_);
    receipt_label->setTextFormat(Qt::PlainText);
    receipt_ = new QLineEdit(panel_);
    receipt_->setObjectName(QStringLiteral("receipt_text"));
    receipt_->setReadOnly(true);
    receipt_->setAccessibleName(QStringLiteral("この履歴の受領証"));
    receipt_->setToolTip(
        QStringLiteral("ファイルを渡す相手にこの文字列を送ると、受け取った側で履歴が削られていない"
                       "か照合できます"));
    copy_ = new QPushButton(QStringLiteral("コピー"), panel_);
    copy_->setObjectName(QStringLiteral("copy_receipt_button"));

    auto* pasted_label = new QLabel(QStringLiteral("受け取った受領証"), panel_);
    pasted_label->setTextFormat(Qt::PlainText);
    pasted_ = new QLineEdit(panel_);
    pasted_->setObjectName(QStringLiteral("pasted_receipt"));
    pasted_->setAccessibleName(QStringLiteral("受け取った受領証"));
    pasted_->setPlaceholderText(QStringLiteral("QUORB-R1 で始まる受領証を貼り付け"));
    pasted_->setClearButtonEnabled(true);
    check_ = new QPushButton(QStringLiteral("照合"), panel_);
    check_->setObjectName(QStringLiteral("check_receipt_button"));

    verdict_ = new QLabel(panel_);
    verdict_->setObjectName(QStringLiteral("receipt_verdict"));
    verdict_->setTextFormat(Qt::PlainText);
    verdict_->setWordWrap(true);
    verdict_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    grid->addWidget(receipt_label, 0, 0);
    grid->addWidget(receipt_, 0, 1);
    grid->addWidget(copy_, 0, 2);
    grid->addWidget(pasted_label, 1, 0);
    grid->addWidget(pasted_, 1, 1);
    grid->addWidget(check_, 1, 2);
    grid->addWidget(verdict_, 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    QObject::connect(copy_, &QPushButton::clicked, panel_, [this] { copy_receipt(); });
    QObject::connect(check_, &QPushButton::clicked, panel_, [this] { check_pasted(); });
    QObject::connect(pasted_, &QLineEdit::returnPressed, panel_, [this] { check_pasted(); });
    // Comes last because clear uses receipt_ and verdict_, which must exist by then.
    clear();
}

void ReceiptPanel::show_history(const HistoryFacts& facts, const ReceiptFinding& this_pc,
                                std::int64_t now_utc_seconds) {
    // Copied because check_pasted needs the facts on a later click, when the caller's own may be
    // gone.
    facts_ = facts;
    const bool any = !facts.hashes.empty();
    receipt_->setText(
        any ? u(quorb::receipt_text(receipt_of(facts, now_utc_seconds, facts.identity.size())))
            : QString());
    receipt_->setCursorPosition(0);  // the prefix and the count first
    copy_->setEnabled(any);
    check_->setEnabled(any);
    if (any) {
        say(this_pc_receipt_line(this_pc), is_warning(this_pc));
    } else {
        say(QStringLiteral("受領証：記録のない履歴です"), false);
    }
    panel_->show();
}

// The pasted text is left in its field, so it can be checked against the next history shown.
void ReceiptPanel::clear() {
    facts_ = {};
    receipt_->clear();
    verdict_->clear();
    panel_->hide();
}

void ReceiptPanel::check_pasted() {
    // Return in the pasted field arrives here even while the check button is disabled.
    if (facts_.hashes.empty()) return;
    try {
        const Receipt pasted = parse_receipt_text(pasted_->text().toStdString());
        ReceiptFinding finding = check_history(facts_, {pasted});
        // With the pasted receipt as the only one compared, unknown means that it belongs to
        // another history, not that this PC has yet to see this one. The kind is changed before
        // both the words and the colour are chosen from it.
        if (finding.kind == ReceiptFinding::Kind::unknown) {
            finding.kind = ReceiptFinding::Kind::other_history;
        }
        say(QStringLiteral("受領証の照合：") + u(finding_words(finding, ReceiptSource::pasted)),
            is_warning(finding));
    } catch (const std::exception& e) {
        // A text that cannot be parsed ends as a warning line; an exception must not leave a slot
        // and pass through Qt's event loop.
        say(QStringLiteral("受領証の照合：") + u(e.what()), true);
    }
}

void ReceiptPanel::copy_receipt() const {
    // With no receipt shown, the clipboard keeps what it holds.
    if (!receipt_->text().isEmpty()) QGuiApplication::clipboard()->setText(receipt_->text());
}

QString ReceiptPanel::receipt_text() const {
    return receipt_->text();
}

QString ReceiptPanel::verdict() const {
    return verdict_->text();
}

void ReceiptPanel::say(const QString& words, bool warning) {
    verdict_->setText(words);
    // A warning outranks the quiet colour. Lines from check_pasted begin with 受領証の照合, so they
    // never match this prefix and come out as bad or good only.
    const bool unknown = words.startsWith(QStringLiteral("受領証：この PC はこの履歴"));
    verdict_->setStyleSheet(QStringLiteral("color: %1;")
                                .arg(warning   ? kBad
                                     : unknown ? kQuiet
                                               : kGood));
}

}  // namespace quorb

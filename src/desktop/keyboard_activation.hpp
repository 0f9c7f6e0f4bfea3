#pragma once
// Keyboard use of the windows' buttons: Enter or Return on a focused button clicks it
// (outside dialogs Qt only does this for Space), and Alt+letter shortcuts click them.
#include <QKeySequence>
#include <QObject>

class QAbstractButton;
class QWidget;

namespace quorb {

class EnterClicksButton : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs `filter` on every button inside `window`.
void let_enter_click_buttons(QWidget& window, EnterClicksButton& filter);

// Clicks `button` when `keys` is pressed anywhere in its window; the tool tip names
// the keys, since the button's label stays as it is.
void add_button_shortcut(QAbstractButton& button, const QKeySequence& keys);

}  // namespace quorb
